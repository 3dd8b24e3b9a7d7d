// Whole-file replacement in the home folder: write beside, then rename over.
#include "services/replacing_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/ripemd160.h"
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
  if (!home || !vfs_name_stays_inside(name)) {
    errno = home ? EINVAL : ENOENT;
    return nullptr;
  }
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

// Room a temporary name takes past its stem's kept part: "." and 8 hex digits, ".", a process id
// and a serial of up to 10 digits each, "-" and ".new".
enum { kTemporaryTail = 35 };

// The longest name the file system of folder takes, at most NAME_MAX.
static int name_max_of(int folder) {
  long limit = fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 && limit < NAME_MAX ? (int)limit : NAME_MAX;
}

int temporary_stem(const char *leaf, int name_max, char *out, size_t size) {
  size_t n = strlen(leaf);
  size_t keep = name_max > kTemporaryTail ? (size_t)(name_max - kTemporaryTail) : 0;
  if (n > keep) {
    n = keep;
    while (n > 0 && ((unsigned char)leaf[n] & 0xc0) == 0x80) n--;  // never half a UTF-8 letter
  }
  Ripemd160 digest;
  ripemd160_update(ripemd160_init(&digest), leaf, (long)strlen(leaf));
  ripemd160_final(&digest);
  int length = snprintf(out, size, "%.*s.%02x%02x%02x%02x.", (int)n, leaf, digest.digest[0],
                        digest.digest[1], digest.digest[2], digest.digest[3]);
  return length > 0 && (size_t)length < size ? length : 0;
}

// Whether this process may still be writing the temporary file item (its process id and a
// serial it has handed out): where the file system's locks belong to a process rather than to
// an open file (flock over NFS), its own lock would not keep its own file from it.
static int maybe_own(const char *item) {
  unsigned serial = 0;
  long writer = 0;
  vfs_temporary_stem_length(item, &writer, &serial);
  return writer == (long)getpid() && serial < temporary_serial;
}

// The same file that st described, by device and inode.
static int same_file(const struct stat *a, const struct stat *b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

// Removes item from folder when it is a regular file nobody holds the lock of: a writer locks its
// temporary file from its creation until its rename or removal, so a file whose lock this
// cleaner can take was left by a writer that ended (a crash, a kill) on whatever machine or in
// whatever process namespace it ran. The name is removed only while it still names the file
// locked here, never a link or what one leads to.
static void remove_if_unlocked(int folder, const char *item) {
  struct stat named, opened;
  if (fstatat(folder, item, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
  // The lock is taken through a descriptor opened for reading: a leftover cut short under a
  // tight umask may be readable only, and an open for writing would break a read lease another
  // program holds on it. Only where the file system's locks want a writable descriptor (flock
  // carried by byte-range locks, as over NFS) is the file opened for writing as well.
  int fd = -1, locked = 0;
  static const int kAccess[] = {O_RDONLY, O_RDWR};
  for (int access : kAccess) {
    fd = openat(folder, item, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    if (fstat(fd, &opened) != 0 || !same_file(&named, &opened)) break;
    locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (locked || errno != EBADF) break;
    close(fd);
    fd = -1;
  }
  if (locked && fstatat(folder, item, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(&named, &opened))
    unlinkat(folder, item, 0);
  if (fd >= 0) close(fd);
}

// Temporary files of the file leaf that writers left behind when they ended before their commit
// are removed, so that no folder fills up with them; one a writer still holds, such as another
// game's running beside this one, is left alone. Nothing else in the folder is looked at: only
// names of leaf's own temporary files, whose stem is stem.
static void remove_stale_temporaries(int folder, const char *stem) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) close(fd);
    return;
  }
  size_t stem_length = strlen(stem);
  while (struct dirent *item = readdir(dir)) {
    if (vfs_temporary_stem_length(item->d_name, nullptr, nullptr) == stem_length &&
        memcmp(item->d_name, stem, stem_length) == 0 && !maybe_own(item->d_name))
      remove_if_unlocked(folder, item->d_name);
  }
  closedir(dir);
}

// Serials tried for one temporary file: names taken (by another writer of the same process id
// in another namespace, a file of an earlier process that had this id, or a link) are passed
// over.
enum { kTemporaryTries = 64 };

// Creates and locks the temporary file leaf in folder: its descriptor, or -1 with errno set
// (EEXIST when another name should be tried: the name is taken, or a cleaner took the file
// away before it was locked).
static int create_locked(int folder, const char *leaf) {
  int fd = create_file_at(folder, leaf, 0, 0);
  if (fd < 0) return -1;
  // A file system without locks (ENOLCK, EOPNOTSUPP) gives a cleaner none either, and it
  // leaves the file alone; a lock a cleaner holds means it is removing the file.
  int locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  struct stat named, opened;
  if ((!locked && errno == EWOULDBLOCK) ||
      (locked && (fstat(fd, &opened) != 0 ||
                  fstatat(folder, leaf, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                  !same_file(&named, &opened)))) {
    close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

// Creates a temporary file of this writer's own beside final_path (owned from here on) in folder
// (owned too) and fills out. 1 on success; 0 with both released and errno set.
static int open_beside(int folder, char *final_path, ReplacingFile *out) {
  int error = errno;
  size_t size = final_path ? strlen(final_path) + kTemporaryTail + 1 : 0;
  char *temp_path = size ? (char *)malloc(size) : nullptr;
  int fd = -1, lock = -1;
  if (final_path && !temp_path) error = ENOMEM;
  if (folder >= 0 && temp_path && *leaf_of(final_path)) {
    const char *leaf = leaf_of(final_path);
    char stem[NAME_MAX + 1];
    error = ENAMETOOLONG;
    if (temporary_stem(leaf, name_max_of(folder), stem, sizeof stem)) {
      remove_stale_temporaries(folder, stem);
      for (int i = 0; fd < 0 && i < kTemporaryTries; i++) {
        snprintf(temp_path, size, "%.*s%s%ld-%u.new", (int)(leaf - final_path), final_path, stem,
                 (long)getpid(), temporary_serial++);
        fd = create_locked(folder, leaf_of(temp_path));
        error = errno;
        if (fd < 0 && errno != EEXIST) break;
      }
    }
    // The lock lasts while one descriptor of the file is open: this one, kept until the rename
    // or the removal, past the close of the file's own.
    if (fd >= 0 && (lock = fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0) error = errno;
  }
  VfsFile *file = nullptr;
  if (lock >= 0) {
    file = vfs_file_from_descriptor(fd, "wb", temp_path);  // closes fd when it fails
    if (!file) error = ENOMEM;
  }
  if (!file) {
    // Removed while still locked, so that no other writer's file can have taken the name.
    if (fd >= 0) unlinkat(folder, leaf_of(temp_path), 0);
    if (fd >= 0 && lock < 0) close(fd);
    if (lock >= 0) close(lock);
    if (folder >= 0) close(folder);
    free(temp_path);
    free(final_path);
    errno = error;
    return 0;
  }
  out->file = file;
  out->temp_path = temp_path;
  out->final_path = final_path;
  out->folder = folder;
  out->lock = lock;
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

// Gives back what an open file holds; the temporary file is removed first unless kept, while
// its lock is still held. errno is kept for the caller.
static void release(ReplacingFile *file, int remove_temp) {
  int error = errno;
  if (file->file || file->closed) {
    if (remove_temp) unlinkat(file->folder, leaf_of(file->temp_path), 0);
    close(file->lock);
    close(file->folder);
  }
  free(file->temp_path);
  free(file->final_path);
  *file = ReplacingFile{};
  errno = error;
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
  // follows one. The file is still locked, so no cleaner has taken it away.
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
