// Log file and ZEMT_OPTIONS settings of the platform layer.
#include "platform/log.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/clock.h"
#include "platform/log_local.h"

static FILE *log_file;
static int log_started;
static const char *last_error = "Unknown";
static int atexit_registered;
// One writer at a time: the audio and window threads log a few lines of their own.
static std::mutex log_mutex;

static int options_read;
static char *options_text;

// The copy of the descriptor ZEMT_LOGFILE names, taken when the program started (-1: none), and
// that descriptor's number.
static int start_copy = -1;
static int start_number = -1;

void log_format_stamp(char *buffer, int size, long long ms) {
  long long hundredths = ms / 10;
  long long seconds = hundredths / 100;
  snprintf(buffer, (size_t)size, "[%lld:%02d:%02d.%02d] ", seconds / 3600, (int)(seconds / 60 % 60),
           (int)(seconds % 60), (int)(hundredths % 100));
}

// Writes a complete line (stamp already in it) and flushes. Caller holds log_mutex.
static void write_line(const char *line, size_t length) {
  if (!log_file) return;
  fwrite(line, 1, length, log_file);
  fflush(log_file);
}

static void write_stamped(const char *text) {
  char line[4096];
  log_format_stamp(line, sizeof line, time_now_ms());
  size_t stamp = strlen(line);
  int n = snprintf(line + stamp, sizeof line - stamp, "%s", text);
  // A line cut at the buffer's end loses its line feed; without one the next line would run on.
  if (n >= (int)(sizeof line - stamp)) line[sizeof line - 2] = '\n';
  write_line(line, strlen(line));
}

// The home folder's "lastlog.txt": a new file in place of whatever stood under the name, a
// file, a link or a pipe, which is removed itself (a link's target and a file's other hard links
// keep their bytes), as the game's other files are written. The folder is the home folder, which
// may be the player's own link. -1 when the file cannot be made.
static int create_own_log(const char *path) {
  const char *slash = strrchr(path, '/');
  char *folder_path = slash ? strndup(path, (size_t)(slash - path) + 1) : strdup(".");
  int folder = folder_path ? open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  free(folder_path);
  if (folder < 0) return -1;
  const char *leaf = slash ? slash + 1 : path;
  int fd = -1;
  // Another game starting beside this one may make its own file between the two steps.
  for (int tries = 0; fd < 0 && tries < 3; tries++) {
    if (unlinkat(folder, leaf, 0) != 0 && errno != ENOENT) break;
    fd = openat(folder, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  close(folder);
  return fd;
}

// The regular file at path opened with flags, never through a link and never waiting on a pipe
// that took its place; -1 when something else stands there. *st gets its attributes.
static int open_regular_file(const char *path, int flags, struct stat *st) {
  int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// The descriptor a name of the process's own descriptors stands for: "/dev/stdout" 1,
// "/dev/stderr" 2, "/dev/fd/N" and "/proc/self/fd/N" N; -1 for every other name. Known by the
// name alone, so it holds where /dev has no such links.
static int own_descriptor_number(const char *path) {
  if (strcmp(path, "/dev/stdout") == 0) return 1;
  if (strcmp(path, "/dev/stderr") == 0) return 2;
  static const char *const kFolders[] = {"/dev/fd/", "/proc/self/fd/"};
  for (const char *folder : kFolders) {
    size_t length = strlen(folder);
    if (strncmp(path, folder, length) != 0) continue;
    const char *digit = path + length;
    if (!*digit) return -1;
    int number = 0;
    for (; *digit; digit++) {
      if (*digit < '0' || *digit > '9' || number > (INT_MAX - 9) / 10) return -1;
      number = number * 10 + (*digit - '0');
    }
    return number;
  }
  return -1;
}

// A descriptor the process was started with (standard output sent to a file, a pipe, a
// terminal or a service manager's socket) is written itself, through a copy: reopened by its
// path, a file would get an offset of its own and write over what the program writes beside
// the log, and a socket cannot be opened by a path at all. -1 when it is not open for writing.
static int share_own_descriptor(int number) {
  int status = fcntl(number, F_GETFL);
  if (status < 0 || ((status & O_ACCMODE) != O_WRONLY && (status & O_ACCMODE) != O_RDWR))
    return -1;
  return fcntl(number, F_DUPFD_CLOEXEC, 3);
}

// The name after the ">>" or ">" that asks to append or to start afresh; *append set.
static const char *strip_mode(const char *name, int *append) {
  *append = name[0] == '>' && name[1] == '>';
  return name + (*append ? 2 : name[0] == '>');
}

void log_keep_start_descriptor() {
  if (start_copy >= 0) close(start_copy);
  start_copy = start_number = -1;
  const char *env = getenv("ZEMT_LOGFILE");
  int append;
  int number = env ? own_descriptor_number(strip_mode(env, &append)) : -1;
  if (number < 0) return;
  start_copy = share_own_descriptor(number);
  if (start_copy >= 0) start_number = number;
}

// The copy of descriptor number kept from the start, handed over once; -1 when the program
// was not started with it open for writing. By the first line the low numbers may be the
// program's own (its display connection, a file it reads), which the log must never write.
static int take_start_descriptor(int number) {
  if (start_copy < 0 || start_number != number) return -1;
  int fd = start_copy;
  start_copy = start_number = -1;
  return fd;
}

// A log file that ZEMT_LOGFILE names is the user's own choice, and so are the folders on its
// way. What stands at the name itself is another matter: a link there can lead into any file,
// so a file is never written through one. A regular file is appended to (">>"), or given a new
// file in its place (">" or neither), so that its other hard links keep their bytes; a pipe or a
// terminal, also one a link leads to, is written as it stands. -1 for anything else, or when
// nothing can be opened.
static int open_named_log(const char *path, int append) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno != ENOENT) return -1;
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (S_ISREG(st.st_mode) && append) return open_regular_file(path, O_WRONLY | O_APPEND, &st);
  if (S_ISREG(st.st_mode)) {
    if (unlink(path) == 0)
      return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A file in a folder the user may not change (a log kept in a system folder) is emptied in
    // place, where no other name of it would be cut.
    int fd = open_regular_file(path, O_WRONLY, &st);
    if (fd >= 0 && (st.st_nlink != 1 || ftruncate(fd, 0) != 0)) {
      close(fd);
      return -1;
    }
    return fd;
  }
  if (!S_ISLNK(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return -1;
  // Waits for a reader at a pipe, as the user who named one asked.
  int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))) {
    close(fd);
    return -1;
  }
  return fd;
}

// Opens the log: the name the environment gives (named set), else the home folder's own.
static void open_log(const char *name, int named) {
  int append;
  name = strip_mode(name, &append);
  // The process's own descriptor is written as whoever set it up left it: never emptied, and
  // never switched to appending, which "a" would do to the descriptor the shell shares.
  int own = named ? own_descriptor_number(name) : -1;
  int fd = own >= 0 ? take_start_descriptor(own) : named ? open_named_log(name, append)
                                                         : create_own_log(name);
  if (fd < 0) return;  // logging stays off for the run, silently
  log_file = fdopen(fd, append && own < 0 ? "a" : "w");
  if (!log_file) {
    close(fd);
    return;
  }
  if (!atexit_registered) {
    atexit(log_close);
    atexit_registered = 1;
  }
  char text[1200];
  snprintf(text, sizeof text, "Logfile \"%.1000s\" opened\n", name);
  write_stamped(text);
  write_stamped("ZEMT 0.31\n");
}

int log_printf(const char *format, ...) {
  std::lock_guard<std::mutex> lock(log_mutex);
  char text[4096];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 0;
  if (n >= (int)sizeof text) text[sizeof text - 2] = '\n';  // cut: still a whole line

  if (!log_started) {
    log_started = 1;
    const char *env = getenv("ZEMT_LOGFILE");
    static const char kOffer[] = "ZEMT_LOGFILE=";
    if (strncmp(text, kOffer, sizeof kOffer - 1) == 0) {
      const char *offered = text + sizeof kOffer - 1;
      open_log(env ? env : offered, env != nullptr);
      return 0;  // the offer itself is not a log line
    }
    if (env) open_log(env, 1);
  }
  if (!log_file) return 0;
  write_stamped(text);
  return n;
}

void log_error(const char *text) {
  log_printf("Error: %s\n", text);
  last_error = text;
}

const char *last_error_text() { return last_error; }

void log_close() {
  std::lock_guard<std::mutex> lock(log_mutex);
  if (log_file) fclose(log_file);
  log_file = nullptr;
}

void log_reset() {
  log_close();
  std::lock_guard<std::mutex> lock(log_mutex);
  if (start_copy >= 0) close(start_copy);
  start_copy = start_number = -1;
  log_started = 0;
  last_error = "Unknown";
  free(options_text);
  options_text = nullptr;
  options_read = 0;
}

// Finds "[name:" in ZEMT_OPTIONS; returns the text after the colon, or null.
static const char *find_option(const char *name) {
  if (!options_read) {
    options_read = 1;
    const char *env = getenv("ZEMT_OPTIONS");
    options_text = strdup(env ? env : "");
  }
  if (!options_text) return nullptr;
  char key[64];
  snprintf(key, sizeof key, "[%.60s:", name);
  const char *hit = strstr(options_text, key);
  return hit ? hit + strlen(key) : nullptr;
}

int option_bool(const char *name, int fallback) {
  const char *value = find_option(name);
  if (!value) return fallback;
  if (!strncmp(value, "yes]", 4) || !strncmp(value, "on]", 3)) return 1;
  if (!strncmp(value, "no]", 3) || !strncmp(value, "off]", 4)) return 0;
  log_printf("unrecognized setting for %s\n", name);
  return fallback;
}

struct OptionRange {
  const char *name;
  int low, high;
};

// A zero or absurd size here would divide by zero or starve the mixer.
static const OptionRange kOptionRanges[] = {
    {"sound-channels", 1, 256},
    {"sound-rate", 4000, 192000},
    {"sound-mixahead", 1, 2000},
};

int option_int(const char *name, int fallback) {
  const char *value = find_option(name);
  if (!value) return fallback;
  const char *p = value;
  int negative = 0;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (*p < '0' || *p > '9') {
    log_printf("unrecognized setting for %s\n", name);
    return fallback;
  }
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 1000000000) v = v * 10 + (*p - '0');
    p++;
  }
  if (negative) v = -v;
  for (const OptionRange &range : kOptionRanges) {
    if (strcmp(range.name, name) != 0) continue;
    if (v < range.low || v > range.high) {
      long long clamped = v < range.low ? range.low : range.high;
      log_printf("setting for %s out of range, using %lld\n", name, clamped);
      v = clamped;
    }
  }
  return (int)v;
}
