// The start-up data check (log file name, base archive digest) and showing the home folder.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/log.h"
#include "services/ripemd160.h"
#include "services/vfs.h"
#include "services/vfs_local.h"

const char *base_archive_digest;

enum { kDigestedBytes = 1 << 20 };

// 1 when path opens and the digest of its first MiB equals base_archive_digest.
static int archive_matches(const char *path) {
  FILE *f = vfs_open_regular(path, "rb");  // a FIFO of that name must not hold up the start
  if (!f) return 0;
  Ripemd160 state;
  ripemd160_init(&state);
  unsigned char block[256];
  long total = 0;
  while (total < kDigestedBytes) {
    size_t n = fread(block, 1, sizeof block, f);
    if (n == 0) break;
    ripemd160_update(&state, block, (long)n);
    total += (long)n;
  }
  fclose(f);
  ripemd160_final(&state);
  return base_archive_digest && digest_equals_hex(base_archive_digest, state.digest);
}

int startup_check_data() {
  // The log goes to the home folder only: folder 0 is the data folder when there is no home.
  const char *home = vfs_home_folder();
  if (home) {
    create_folders_along(home);
    char offer[1024];
    snprintf(offer, sizeof offer, "ZEMT_LOGFILE=%slastlog.txt", home);
    log_printf("%s", offer);
  }
  for (int i = 0; search_folder(i); i++) {
    char *path = path_join(search_folder(i), "zzzz.saf");
    int ok = path && archive_matches(path);
    free(path);
    if (ok) return 1;
  }
  return 0;
}

void home_folder_open() {
  const char *home = vfs_home_folder();
  if (!home) return;
  create_folders_along(home);
  char *folder = strdup(home);
  if (!folder) return;
  size_t n = strlen(folder);
  while (n > 1 && folder[n - 1] == '/') folder[--n] = 0;
  fflush(nullptr);
  // The viewer is started by a child that exits at once, so the game never waits on it and no
  // zombie is left; the path is one argument, never seen by a shell.
  pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) {
      char *argv[] = {(char *)"xdg-open", folder, nullptr};
      execvp(argv[0], argv);
      _exit(127);
    }
    _exit(0);
  }
  if (child > 0) waitpid(child, nullptr, 0);
  free(folder);
}
