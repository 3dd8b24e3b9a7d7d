// Whole-file replacement in the home folder: write beside, then rename over.
#include "services/replacing_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "services/vfs.h"
#include "services/vfs_local.h"

// The last part of a path: the name inside its folder.
static const char *leaf_of(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The folder of a plain path outside the home folder (a tool's staging folder), made when
// missing and entered as the caller named it.
static int enter_plain_folder(const char *path) {
  create_folders_along(path);
  const char *slash = strrchr(path, '/');
  if (!slash) return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char *folder = strndup(path, (size_t)(slash - path) + 1);  // "/x" keeps its "/"
  int fd = folder ? open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  free(folder);
  return fd;
}

// The final path of the data name name in the home folder, newly allocated, and *folder entered
// for it (-1 when it cannot be); null when there is no home folder or name climbs out.
static char *enter_home(const char *name, int *folder) {
  *folder = -1;
  const char *home = vfs_home_folder();
  if (!home || !vfs_name_stays_inside(name)) return nullptr;
  char *final_path = path_join(home, name);
  const char *leaf;
  if (final_path) *folder = home_folder_enter(final_path + strlen(home), 1, &leaf);
  return final_path;
}

// The final path for the plain path path and *folder entered for it, as enter_home does for a
// path inside the home folder.
static char *enter_path(const char *path, int *folder) {
  char *inside = home_relative_name(path);
  if (inside) {
    char *final_path = enter_home(inside, folder);
    free(inside);
    return final_path;
  }
  char *final_path = strdup(path);
  *folder = final_path ? enter_plain_folder(path) : -1;
  return final_path;
}

unsigned temporary_serial;

// Temporary files that writers left behind when they ended before their commit (a crash, a
// kill) are removed, so that no folder fills up with them; one of a live writer, such as
// another game running beside this one, is left alone. Of this process's own id, only serials
// it has not used yet are an earlier process's; a process id that has come round again keeps
// its files until a later save.
static void remove_stale_temporaries(int folder) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) close(fd);
    return;
  }
  long self = (long)getpid();
  while (struct dirent *item = readdir(dir)) {
    unsigned serial = 0;
    long writer = vfs_temporary_writer(item->d_name, &serial);
    int stale = writer == self ? serial >= temporary_serial
                               : writer > 0 && kill((pid_t)writer, 0) != 0 && errno == ESRCH;
    if (stale) unlinkat(folder, item->d_name, 0);
  }
  closedir(dir);
}

// Serials tried for one temporary file: names taken (by a file of an earlier process that had
// this id, or a link) are passed over.
enum { kTemporaryTries = 64 };

// Creates a temporary file of this writer's own beside final_path (owned from here on) in folder
// (owned too) and fills out. 1 on success; 0 with both released.
static int open_beside(int folder, char *final_path, ReplacingFile *out) {
  size_t size = final_path ? strlen(final_path) + 32 : 0;
  char *temp_path = size ? (char *)malloc(size) : nullptr;
  int fd = -1;
  if (folder >= 0 && temp_path && *leaf_of(final_path)) {
    remove_stale_temporaries(folder);
    for (int i = 0; fd < 0 && i < kTemporaryTries; i++) {
      snprintf(temp_path, size, "%s.%ld-%u.new", final_path, (long)getpid(), temporary_serial++);
      fd = create_file_at(folder, leaf_of(temp_path), 0, 0);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  VfsFile *file = fd >= 0 ? vfs_file_from_descriptor(fd, "wb", temp_path) : nullptr;
  if (!file) {
    if (fd >= 0) unlinkat(folder, leaf_of(temp_path), 0);
    if (folder >= 0) close(folder);
    free(temp_path);
    free(final_path);
    return 0;
  }
  out->file = file;
  out->temp_path = temp_path;
  out->final_path = final_path;
  out->folder = folder;
  return 1;
}

int replacing_file_open(const char *name, ReplacingFile *out) {
  *out = ReplacingFile{};
  int folder;
  char *final_path = enter_home(name, &folder);
  return open_beside(folder, final_path, out);
}

int saving_file_open(const char *name, ReplacingFile *out) {
  *out = ReplacingFile{};
  if (!name) return 0;
  if (name[0] == '@') return replacing_file_open(name + 1, out);
  int folder;
  char *final_path = enter_path(name, &folder);
  return open_beside(folder, final_path, out);
}

// Gives back what an open file holds; the temporary file is removed first unless kept.
static void release(ReplacingFile *file, int remove_temp) {
  if (file->file || file->closed) {
    if (remove_temp) unlinkat(file->folder, leaf_of(file->temp_path), 0);
    close(file->folder);
  }
  free(file->temp_path);
  free(file->final_path);
  *file = ReplacingFile{};
}

int replacing_file_close(ReplacingFile *file) {
  if (!file->file) return file->closed;
  int written = vfs_close_written(file->file);
  file->file = nullptr;
  file->closed = 1;
  if (!written) release(file, 1);
  return written;
}

int replacing_file_commit(ReplacingFile *file) {
  if (!file->file && !file->closed) return 0;
  // Every byte must have reached the file before it replaces the old one.
  int ok = file->file ? vfs_close_written(file->file) : 1;
  file->file = nullptr;
  file->closed = 1;
  // In the folder entered at the open: rename replaces a link at the final name and never
  // follows one.
  const char *temp = leaf_of(file->temp_path), *final_name = leaf_of(file->final_path);
  if (ok) ok = renameat(file->folder, temp, file->folder, final_name) == 0;
  release(file, !ok);
  return ok;
}

void replacing_file_abandon(ReplacingFile *file) {
  if (file->file) {
    vfs_close(file->file);
    file->file = nullptr;
    file->closed = 1;
  }
  release(file, 1);
}
