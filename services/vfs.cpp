// VfsFile: opening plain paths and data names, reading through the one-byte pushback, writing,
// seeking and renaming.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/small.h"
#include "services/vfs.h"
#include "services/vfs_local.h"

void create_folders_along(const char *path) {
  size_t n = strlen(path);
  char *prefix = (char *)malloc(n + 1);
  if (!prefix) return;
  memcpy(prefix, path, n + 1);
  for (size_t i = 1; i < n; i++) {
    if (prefix[i] != '/' || prefix[i - 1] == '/') continue;  // a run of '/' counts as one
    prefix[i] = 0;
    mkdir(prefix, 0777);  // an existing folder fails harmlessly
    prefix[i] = '/';
  }
  free(prefix);
}

static int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Case-insensitive (ASCII letters only) comparison of the first n bytes, n < 0 for whole texts.
static int equal_ignoring_case(const char *a, const char *b, long n) {
  for (long i = 0; n < 0 || i < n; i++) {
    if (ascii_lower((unsigned char)a[i]) != ascii_lower((unsigned char)b[i])) return 0;
    if (!a[i]) return 1;
  }
  return 1;
}

// 1 when the index holds a height field right inside the folder named by the n characters at
// top (letter case aside), as the track list tells a track's folder.
static int holds_a_track(const char *top, size_t n) {
  for (int i = 0; file_index && i < file_index->count; i++) {
    const char *name = grow_array_get<VfsIndexEntry>(file_index, i).name;
    if (equal_ignoring_case(name, top, (long)n) && name[n] == '/' &&
        (equal_ignoring_case(name + n + 1, "terrain.hf", -1) ||
         equal_ignoring_case(name + n + 1, "terrain.hf.gz", -1)))
      return 1;
  }
  return 0;
}

// The caller can only say that its file did not open; the player is told which link stopped it,
// or he cannot tell a refused link from a full disk.
static unsigned refused_links;

unsigned vfs_refused_link_count() { return refused_links; }

static void say_link_refused(const char *name, size_t link_length) {
  refused_links++;
  char line[1024];
  int n = link_length < 400 ? (int)link_length : 400;
  snprintf(line, sizeof line,
           "Can't write '%.400s': '%.*s' is a link, which the game never writes through", name, n,
           name);
  message_log_print(line);
}

int home_folder_enter(const char *name, int create, const char **leaf) {
  const char *home = vfs_home_folder();
  if (!home || !vfs_name_stays_inside(name)) {
    errno = EINVAL;
    return -1;
  }
  file_index_build();  // which folders at the top are tracks
  if (create) create_folders_along(home);
  int folder = open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char *part = name;
  int top = 1;
  for (const char *slash; folder >= 0 && (slash = strchr(part, '/')); part = slash + 1) {
    size_t n = (size_t)(slash - part);
    if (n == 0) continue;  // a run of '/'
    char below[NAME_MAX + 1];
    if (n > NAME_MAX) {
      close(folder);
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(below, part, n);
    below[n] = 0;
    // The folders at the top (demos, setups, a folder of tracks) are the player's, who may keep
    // them on another disk behind a link. A track's own folder and everything below the top
    // may have come out of an archive, links and all, and no link there is followed.
    int follow = top && !holds_a_track(part, n);
    top = 0;
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int next = openat(folder, below, flags);
    if (next < 0 && errno == ENOENT && create &&
        (mkdirat(folder, below, 0777) == 0 || errno == EEXIST))
      next = openat(folder, below, flags);
    int error = errno;
    struct stat st;
    if (next < 0 && !follow && fstatat(folder, below, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      say_link_refused(name, (size_t)(slash - name));
      error = ELOOP;
    }
    close(folder);
    errno = error;
    folder = next;
  }
  if (folder >= 0 && !*part) {
    close(folder);
    errno = EISDIR;
    return -1;
  }
  *leaf = part;
  return folder;
}

char *home_relative_name(const char *path) {
  const char *home = vfs_home_folder();
  char *normal = path_join(path, "");
  if (!home || !normal) {
    free(normal);
    return nullptr;
  }
  size_t n = strlen(home);
  char *rest = strncmp(normal, home, n) == 0 ? strdup(normal + n) : nullptr;
  free(normal);
  return rest;
}

// The value of the digits from p to end (at most 10 of them, at least one), or -1.
static long long digits_value(const char *p, const char *end) {
  if (p == end || end - p > 10) return -1;
  long long value = 0;
  for (; p < end; p++) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
  }
  return value;
}

size_t vfs_temporary_stem_length(const char *item, long *writer, unsigned *serial) {
  size_t n = strlen(item);
  if (n < 4 || strcmp(item + n - 4, ".new") != 0) return 0;
  const char *end = item + n - 4, *dash = end;
  while (dash > item && dash[-1] != '-') dash--;
  if (dash == item) return 0;
  const char *dot = --dash;
  while (dot > item && dot[-1] != '.') dot--;
  if (dot == item) return 0;
  long long serial_value = digits_value(dash + 1, end), writer_value = digits_value(dot, dash);
  if (serial_value < 0 || serial_value > UINT_MAX || writer_value <= 0 || writer_value > LONG_MAX)
    return 0;
  // ".<8 hex digits>." before the writer's id.
  if (dot - item < 10) return 0;
  const char *hash = dot - 10;
  if (hash[0] != '.') return 0;
  for (int i = 1; i <= 8; i++)
    if (!((hash[i] >= '0' && hash[i] <= '9') || (hash[i] >= 'a' && hash[i] <= 'f'))) return 0;
  if (writer) *writer = (long)writer_value;
  if (serial) *serial = (unsigned)serial_value;
  return (size_t)(dot - item);
}

int create_file_at(int folder, const char *leaf, int fresh, int read_too) {
  if (fresh && unlinkat(folder, leaf, 0) != 0 && errno != ENOENT) return -1;
  int flags = (read_too ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  return openat(folder, leaf, flags, 0666);
}

int rename_at_without_replacing(int from, const char *from_leaf, int to, const char *to_leaf) {
  if (renameat2(from, from_leaf, to, to_leaf, RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  if (linkat(from, from_leaf, to, to_leaf, 0) == 0) {
    unlinkat(from, from_leaf, 0);
    return 1;
  }
  // Nor hard links (a FAT stick): a look first, and the plain rename.
  struct stat st;
  if (errno == EEXIST || fstatat(to, to_leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  return renameat(from, from_leaf, to, to_leaf) == 0;
}

int vfs_name_stays_inside(const char *name) {
  if (!name || !name[0] || name[0] == '/' || name[0] == '\\') return 0;
  const char *part = name;
  for (const char *p = name;; p++) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return 0;
      if (*p == 0) return 1;
      part = p + 1;
    }
  }
}

int vfs_name_plain(const char *name, char *out, int size) {
  if (!vfs_name_stays_inside(name) || size < 1) return 0;
  int length = 0;
  for (const char *part = name; *part;) {
    const char *end = part;
    while (*end && *end != '/' && *end != '\\') end++;
    int n = (int)(end - part);
    if (n > 0 && !(n == 1 && part[0] == '.')) {
      if (length + (length > 0) + n >= size) return 0;
      if (length > 0) out[length++] = '/';
      memcpy(out + length, part, (size_t)n);
      length += n;
    }
    part = *end ? end + 1 : end;
  }
  out[length] = 0;
  return length > 0;
}

static int mode_reads(const char *mode) { return strchr(mode, 'r') && !strchr(mode, '+'); }

static VfsFile *new_file(FILE *stream, const char *name) {
  VfsFile *file = (VfsFile *)calloc(1, sizeof(VfsFile));
  if (!file) return nullptr;
  file->name = strdup(name);
  if (!file->name) {
    free(file);
    return nullptr;
  }
  file->file = stream;
  file->length = kVfsUnlimited;
  file->pushback = -1;
  return file;
}

// The open(2) flags of a stdio mode: 'r', 'w' or 'a', each with an optional '+'.
static int open_flags(const char *mode) {
  int plus = strchr(mode, '+') != nullptr;
  if (mode[0] == 'r') return plus ? O_RDWR : O_RDONLY;
  int flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
  return mode[0] == 'a' ? flags | O_APPEND : flags;
}

FILE *vfs_open_regular(const char *path, const char *mode) {
  // A FIFO opened without O_NONBLOCK waits for a writer for ever, and a device reads without
  // end: the open must not block, and only a regular file goes on to be read or written.
  int fd = open(path, open_flags(mode) | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Emptied only now, so a "w" mode never truncates what turned out not to be a plain file.
  if (mode[0] == 'w' && ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  FILE *f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

// Starts the gzip reader on a file whose stream stands at the member's first byte.
static VfsFile *start_compressed(VfsFile *file, unsigned compressed_size) {
  file->compressed = 1;
  file->compressed_size = compressed_size;
  if (gzip_start(file)) return file;
  vfs_close(file);
  return nullptr;
}

VfsFile *vfs_file_from_descriptor(int fd, const char *mode, const char *name) {
  FILE *f = fdopen(fd, mode);
  if (!f) {
    close(fd);
    return nullptr;
  }
  VfsFile *file = new_file(f, name);
  if (!file) fclose(f);
  return file;
}

static VfsFile *open_home_for_writing(const char *name, const char *mode, const char *full_name);

// Opens a path as it stands; reading falls back to path + ".gz", decompressed. Writing first
// creates the folders along the path; a path inside the home folder is written as data names
// are.
static VfsFile *open_path(const char *path, const char *mode, const char *name) {
  int reads = mode_reads(mode);
  size_t length = strlen(path);
  if (!reads) {
    char *inside = home_relative_name(path);
    if (inside) {
      VfsFile *file = open_home_for_writing(inside, mode, name);
      free(inside);
      return file;
    }
  }
  if (!reads && length < 1024) create_folders_along(path);
  FILE *f = vfs_open_regular(path, mode);
  if (f) {
    VfsFile *file = new_file(f, name);
    if (!file) fclose(f);
    return file;
  }
  if (!reads || length >= 1020) return nullptr;
  char gz_path[1024];
  snprintf(gz_path, sizeof gz_path, "%s.gz", path);
  f = vfs_open_regular(gz_path, mode);
  if (!f) return nullptr;
  VfsFile *file = new_file(f, name);
  if (!file) {
    fclose(f);
    return nullptr;
  }
  return start_compressed(file, 0xffffffffu);
}

// folder + name cut to kVfsNameCut characters, newly allocated.
static char *folder_path(const char *folder, const char *name) {
  char *path = path_join(folder, name);
  if (path && strlen(path) > kVfsNameCut) path[kVfsNameCut] = 0;
  return path;
}

static VfsFile *open_index_entry(const VfsIndexEntry &entry, int compressed, const char *name) {
  FILE *f = vfs_open_regular(entry.container, "rb");
  if (!f) return nullptr;
  VfsFile *file = new_file(f, name);
  if (!file) {
    fclose(f);
    return nullptr;
  }
  if (fseek(f, entry.offset, SEEK_SET) != 0) {
    vfs_close(file);
    return nullptr;
  }
  file->base_offset = entry.offset;
  if (compressed) return start_compressed(file, (unsigned)entry.size);
  file->length = (unsigned)entry.size;
  return file;
}

static VfsFile *open_data_for_reading(const char *name, const char *mode, const char *full_name) {
  for (int i = 0; search_folder(i); i++) {
    char *path = folder_path(search_folder(i), name);
    if (!path) return nullptr;
    VfsFile *file = open_path(path, mode, full_name);
    free(path);
    if (file) return file;
  }
  if (!file_index) return nullptr;
  long n = (long)strlen(name);
  for (int i = 0; i < file_index->count; i++) {
    const VfsIndexEntry &entry = grow_array_get<VfsIndexEntry>(file_index, i);
    if (equal_ignoring_case(entry.name, name, -1)) return open_index_entry(entry, 0, full_name);
    if (equal_ignoring_case(entry.name, name, n) && equal_ignoring_case(entry.name + n, ".gz", -1))
      return open_index_entry(entry, 1, full_name);
  }
  return nullptr;
}

// name (relative, as path_join leaves it) in the home folder, for writing.
static VfsFile *open_home_for_writing(const char *name, const char *mode, const char *full_name) {
  const char *leaf;
  int folder = home_folder_enter(name, 1, &leaf);
  if (folder < 0) return nullptr;
  int fd;
  if (mode[0] == 'w') {
    fd = create_file_at(folder, leaf, 1, strchr(mode, '+') != nullptr);
  } else {
    fd = openat(folder, leaf, open_flags(mode) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd);
      fd = -1;
    }
    int status = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  close(folder);
  return fd >= 0 ? vfs_file_from_descriptor(fd, mode, full_name) : nullptr;
}

// Data names are written in the home folder only: a data folder is the game's installation, and
// a file written there would stand in for the archive's for every user.
static VfsFile *open_data_for_writing(const char *name, const char *mode, const char *full_name) {
  if (!vfs_name_stays_inside(name)) return nullptr;  // would reach outside the search folder
  char *path = path_join(vfs_home_folder(), name);
  if (!path) return nullptr;
  VfsFile *file = open_home_for_writing(path + strlen(vfs_home_folder()), mode, full_name);
  free(path);
  return file;
}

VfsFile *vfs_open(const char *name, const char *mode) {
  if (!name || !mode) return nullptr;
  file_index_build();
  if (name[0] != '@') return open_path(name, mode, name);
  if (mode_reads(mode)) return open_data_for_reading(name + 1, mode, name);
  return open_data_for_writing(name + 1, mode, name);
}

VfsFile *vfs_open_stream(const char *name) {
  if (!name) return nullptr;
  if (name[0] == '@') return vfs_open(name, "wb");
  // Not vfs_open_regular: the regular-file rule keeps the game from reading or overwriting
  // what is not a plain file in its own folders, and a capture is aimed by the user, often
  // at a pipe into an encoder.
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
    int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  return vfs_file_from_descriptor(fd, "wb", name);
}

void vfs_close(VfsFile *file) {
  if (!file) return;
  if (file->gzip_started) inflateEnd(&file->inflate);
  if (file->file) fclose(file->file);
  free(file->name);
  free(file);
}

int vfs_close_written(VfsFile *file) {
  if (!file) return 0;
  FILE *stream = file->file;
  int written = stream && fflush(stream) == 0 && !ferror(stream);
  file->file = nullptr;
  if (stream) written = fclose(stream) == 0 && written;
  vfs_close(file);
  return written;
}

// One byte of the data, the pushback first; -1 at the end.
static int read_byte(VfsFile *file) {
  if (file->pushback >= 0) {
    int c = file->pushback;
    file->pushback = -1;
    return c;
  }
  int c;
  if (file->compressed) {
    unsigned char byte;
    if (gzip_read(file, &byte, 1) != 1) return -1;
    c = byte;
  } else {
    if (file->position >= file->length) return -1;
    c = getc(file->file);
    if (c == EOF) return -1;
  }
  file->position++;
  if (c == '\n') file->line_feeds++;
  return c;
}

int vfs_getc(VfsFile *file) { return read_byte(file); }

char *vfs_gets(VfsFile *file, char *buffer, int size) {
  if (size < 1) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = read_byte(file);
    if (c < 0) break;
    buffer[n++] = (char)c;
    if (c == '\n') break;
  }
  buffer[n] = 0;
  if (n == 0 && size > 1) return nullptr;
  return buffer;
}

int vfs_read(VfsFile *file, void *buffer, int count) {
  if (count <= 0) return 0;
  unsigned char *out = (unsigned char *)buffer;
  int n = 0;
  if (file->pushback >= 0) {
    out[n++] = (unsigned char)file->pushback;
    file->pushback = -1;
  }
  int got;
  if (file->compressed) {
    got = gzip_read(file, out + n, count - n);
  } else {
    unsigned left = file->length - file->position;
    size_t want = (size_t)(count - n) < left ? (size_t)(count - n) : left;
    got = (int)fread(out + n, 1, want, file->file);
  }
  for (int i = 0; i < got; i++) file->line_feeds += out[n + i] == '\n';
  file->position += (unsigned)got;
  return n + got;
}

int vfs_putc(VfsFile *file, int byte) { return putc(byte, file->file) != EOF; }

int vfs_puts(VfsFile *file, const char *text) { return fputs(text, file->file) >= 0; }

int vfs_write(VfsFile *file, const void *data, int count) {
  if (count <= 0) return 0;
  return (int)fwrite(data, 1, (size_t)count, file->file);
}

int vfs_printf(VfsFile *file, const char *pattern, ...) {
  va_list args;
  va_start(args, pattern);
  int n = vfprintf(file->file, pattern, args);
  va_end(args);
  return n;
}

int vfs_flush(VfsFile *file) { return fflush(file->file) == 0 && !ferror(file->file); }

int vfs_seek(VfsFile *file, int offset) {
  if (file->compressed || offset < 0 || (unsigned)offset >= file->length) return 0;
  file->pushback = -1;
  if (fseek(file->file, (long)file->base_offset + offset, SEEK_SET) != 0) return 0;
  file->position = (unsigned)offset;
  file->line_feeds = offset == 0 ? 0 : -1;
  return 1;
}

int vfs_line_number(const VfsFile *file) {
  if (file->line_feeds < 0) return 0;
  return 1 + file->line_feeds - (file->pushback == '\n' ? 1 : 0);
}

// Where a rename finds name: the folder (AT_FDCWD for a plain path, else an open folder of the
// home folder, entered as writing does) and the name in it, which points into *path (the full
// path, cut like every data path; freed by the caller). 0 when an "@" name has no home folder,
// would reach outside it or a folder along it is not there to enter.
static int rename_place(const char *name, char **path, int *folder, const char **leaf) {
  *folder = AT_FDCWD;
  const char *home = vfs_home_folder();
  if (name[0] != '@') {
    *path = strdup(name);
    if (*path && strlen(*path) > kVfsNameCut) (*path)[kVfsNameCut] = 0;
    *leaf = *path;
  } else if (home && vfs_name_stays_inside(name + 1)) {
    *path = folder_path(home, name + 1);
    if (*path && strlen(*path) > strlen(home))
      *folder = home_folder_enter(*path + strlen(home), 0, leaf);
    else
      *folder = -1;
  } else {
    *path = nullptr;
  }
  return *path && *folder != -1;
}

int vfs_rename(const char *old_name, const char *new_name) {
  char *from = nullptr, *to = nullptr;
  int from_folder, to_folder;
  const char *from_leaf, *to_leaf;
  int ok = rename_place(old_name, &from, &from_folder, &from_leaf) &&
           rename_place(new_name, &to, &to_folder, &to_leaf) &&
           // An existing file of the new name is kept, not replaced: a demo saved under a name
           // already taken must not wipe the older one.
           rename_at_without_replacing(from_folder, from_leaf, to_folder, to_leaf);
  if (from && from_folder >= 0) close(from_folder);
  if (to && to_folder >= 0) close(to_folder);
  free(from);
  free(to);
  return ok;
}

int vfs_file_id(const VfsFile *file, VfsFileId *id) {
  struct stat st;
  if (!file || !file->file || fstat(fileno(file->file), &st) != 0) return 0;
  id->device = (unsigned long long)st.st_dev;
  id->inode = (unsigned long long)st.st_ino;
  id->offset = file->base_offset;
  id->compressed = file->compressed;
  return 1;
}

int vfs_name_id(const char *name, VfsFileId *id) {
  VfsFile *file = vfs_open(name, "rb");
  int ok = vfs_file_id(file, id);
  vfs_close(file);
  return ok;
}

int vfs_file_id_equal(const VfsFileId *a, const VfsFileId *b) {
  return a->device == b->device && a->inode == b->inode && a->offset == b->offset &&
         a->compressed == b->compressed;
}
