// Whole-file replacement in the home folder: write beside, then rename over.
#include "services/replacing_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "services/vfs.h"
#include "services/vfs_local.h"

int replacing_file_open(const char *name, ReplacingFile *out) {
  *out = ReplacingFile{};
  if (!vfs_name_stays_inside(name)) return 0;
  for (int i = 0; search_folder(i); i++) {
    char *final_path = path_join(search_folder(i), name);
    if (!final_path) return 0;
    size_t size = strlen(final_path) + 5;
    char *temp_path = (char *)malloc(size);
    if (!temp_path) {
      free(final_path);
      return 0;
    }
    snprintf(temp_path, size, "%s.new", final_path);
    VfsFile *file = vfs_open(temp_path, "wb");
    if (file) {
      out->file = file;
      out->temp_path = temp_path;
      out->final_path = final_path;
      return 1;
    }
    free(temp_path);
    free(final_path);
  }
  return 0;
}

int replacing_file_commit(ReplacingFile *file) {
  if (!file->file) return 0;
  // Every byte must have reached the file before it replaces the old one.
  int written = vfs_close_written(file->file);
  // A plain path was written in place: there is nothing to rename.
  int ok = written;
  if (ok && file->temp_path)
    ok = file->keep_existing ? vfs_rename(file->temp_path, file->final_path)
                             : rename(file->temp_path, file->final_path) == 0;
  if (!ok && file->temp_path) remove(file->temp_path);
  free(file->temp_path);
  free(file->final_path);
  *file = ReplacingFile{};
  return ok;
}

void replacing_file_abandon(ReplacingFile *file) {
  if (file->file) {
    vfs_close(file->file);
    if (file->temp_path) remove(file->temp_path);
  }
  free(file->temp_path);
  free(file->final_path);
  *file = ReplacingFile{};
}

int saving_file_open(const char *name, ReplacingFile *out) {
  *out = ReplacingFile{};
  if (!name) return 0;
  if (name[0] == '@') return replacing_file_open(name + 1, out);
  size_t size = strlen(name) + 5;
  char *temp_path = (char *)malloc(size);
  char *final_path = strdup(name);
  if (!temp_path || !final_path) {
    free(temp_path);
    free(final_path);
    return 0;
  }
  snprintf(temp_path, size, "%s.new", name);
  out->file = vfs_open(temp_path, "wb");
  if (!out->file) {
    free(temp_path);
    free(final_path);
    return 0;
  }
  out->temp_path = temp_path;
  out->final_path = final_path;
  return 1;
}

int new_file_open(const char *path, ReplacingFile *out) {
  *out = ReplacingFile{};
  if (!path || !*path) return 0;
  size_t size = strlen(path) + 8;
  char *temp_path = (char *)malloc(size);
  char *final_path = strdup(path);
  if (!temp_path || !final_path) {
    free(temp_path);
    free(final_path);
    return 0;
  }
  snprintf(temp_path, size, "%s.XXXXXX", path);
  create_folders_along(path);
  // mkstemp creates the file exclusively; the stream reopens the file that is now ours alone.
  int fd = mkstemp(temp_path);
  if (fd >= 0) close(fd);
  out->file = fd >= 0 ? vfs_open(temp_path, "wb") : nullptr;
  if (!out->file) {
    if (fd >= 0) remove(temp_path);
    free(temp_path);
    free(final_path);
    return 0;
  }
  out->temp_path = temp_path;
  out->final_path = final_path;
  out->keep_existing = 1;
  return 1;
}
