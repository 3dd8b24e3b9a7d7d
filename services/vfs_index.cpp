// Search folders, the folder scan, ".saf" archive headers and the file index built from them.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/log.h"
#include "services/small.h"
#include "services/vfs.h"
#include "services/vfs_local.h"

GrowArray *file_index;
const char **data_names;

static char *search_folders[2];
static int search_folder_count;
static int search_folders_built;
static int home_folder_known;  // search folder 0 is the home folder, not the data folder
static int index_folder_count;  // search folders when the index was built: owners of containers

struct SeenFolder {
  dev_t device;
  ino_t inode;
};
static GrowArray *open_folders;  // the folders being listed, outermost first

char *path_join(const char *a, const char *b) {
  if (!a || !b) return nullptr;
  size_t la = strlen(a), lb = strlen(b);
  char *out = (char *)malloc(la + lb + 1);
  if (!out) return nullptr;
  size_t n = 0;
  for (const char *part : {a, b}) {
    for (const char *p = part; *p; p++) {
      char c = *p == '\\' ? '/' : *p;
      if (c == '/' && n > 0 && out[n - 1] == '/') continue;
      out[n++] = c;
    }
  }
  out[n] = 0;
  return out;
}

// The home folder: $XDG_DATA_HOME/Kestrax/, else $HOME/.local/share/Kestrax/. Relative values are
// not used (the XDG rules ignore them), so the folder is always an absolute path.
static char *find_home_folder() {
  const char *xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return path_join(xdg, "/Kestrax/");
  const char *home = getenv("HOME");
  if (home && home[0] == '/') return path_join(home, "/.local/share/Kestrax/");
  return nullptr;
}

// The data folder: ZR_HOME, else the folder of the running executable. An empty ZR_HOME counts as
// unset: joined with "/" it would make the whole file system the data folder.
static char *find_data_folder() {
  const char *zr_home = getenv("ZR_HOME");
  if (zr_home && *zr_home) return path_join(zr_home, "/");
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  if (n <= 0 || n >= (ssize_t)sizeof exe) return nullptr;  // unreadable, or possibly cut
  exe[n] = 0;
  char *slash = strrchr(exe, '/');
  if (!slash) return nullptr;
  slash[1] = 0;
  return path_join(exe, "");
}

const char *search_folder(int index) {
  if (!search_folders_built) {
    search_folders_built = 1;
    char *home = find_home_folder();
    home_folder_known = home != nullptr;
    for (char *folder : {home, find_data_folder()})
      if (folder) search_folders[search_folder_count++] = folder;
  }
  if (index < 0 || index >= search_folder_count) return nullptr;
  return search_folders[index];
}

const char *vfs_home_folder() {
  search_folder(0);
  return home_folder_known ? search_folders[0] : nullptr;
}

static int search_folders_total() {
  search_folder(0);
  return search_folder_count;
}

// Pushes folder onto open_folders: 1; 0 when it is already being listed further out (a link or
// bind mount back to a folder above it); -1 when it cannot be identified or remembered.
static int enter_folder(const char *folder) {
  struct stat st;
  if (stat(folder, &st) != 0) return -1;
  if (!open_folders) open_folders = grow_array_create(sizeof(SeenFolder), 16);
  if (!open_folders) return -1;
  for (int i = 0; i < open_folders->count; i++) {
    const SeenFolder &seen = grow_array_get<SeenFolder>(open_folders, i);
    if (seen.device == st.st_dev && seen.inode == st.st_ino) return 0;
  }
  SeenFolder seen = {st.st_dev, st.st_ino};
  return grow_array_append(open_folders, &seen) ? 1 : -1;
}

int scan_folder(const char *folder, int prefix_length, int source) {
  int entered = enter_folder(folder);
  if (entered <= 0) return entered == 0;
  DIR *dir = opendir(folder);
  if (!dir) {
    open_folders->count--;
    return 0;
  }
  size_t folder_length = strlen(folder);
  while (folder_length > 0 && folder[folder_length - 1] == '/') folder_length--;
  int ok = 1;
  while (struct dirent *item = readdir(dir)) {
    if (!strcmp(item->d_name, ".") || !strcmp(item->d_name, "..")) continue;
    size_t name_length = strlen(item->d_name);
    char *path = (char *)malloc(folder_length + 1 + name_length + 1);
    if (!path) {
      ok = 0;
      continue;
    }
    memcpy(path, folder, folder_length);
    path[folder_length] = '/';
    memcpy(path + folder_length + 1, item->d_name, name_length + 1);
    struct stat st;
    if (stat(path, &st) != 0) {
      free(path);  // a dangling link, or gone since the listing
    } else if (S_ISDIR(st.st_mode)) {
      if (!scan_folder(path, prefix_length, source)) ok = 0;
      free(path);
    } else if (!S_ISREG(st.st_mode) || st.st_size > INT_MAX) {
      free(path);  // a pipe or device would block the reader; sizes are ints
    } else if (vfs_temporary_stem_length(item->d_name, nullptr, nullptr)) {
      free(path);  // a save under way, or one cut short: never data
    } else {
      VfsIndexEntry entry = {path, path + prefix_length, 0, (int)st.st_size, source};
      if (!grow_array_append(file_index, &entry)) {
        free(path);
        ok = 0;
      }
    }
  }
  closedir(dir);
  open_folders->count--;
  return ok;
}

static int index_entry_compare(const void *a, const void *b) {
  const VfsIndexEntry *x = (const VfsIndexEntry *)a, *y = (const VfsIndexEntry *)b;
  int order = strcmp(x->name, y->name);
  if (order) return order;
  return (x->source > y->source) - (x->source < y->source);
}

static int is_archive_name(const char *name) {
  size_t n = strlen(name);
  return n > 4 && strcmp(name + n - 4, ".saf") == 0;
}

enum { kHeaderLineSize = 1024 };

// Reads one header line with its line feed into buffer (kHeaderLineSize bytes) and ends it with a
// zero; returns its length, or -1 when no line feed comes within kHeaderLineSize - 1 bytes.
static int read_header_line(FILE *f, char *buffer) {
  int n = 0;
  while (n < kHeaderLineSize - 1) {
    int c = getc(f);
    if (c == EOF) return -1;
    buffer[n++] = (char)c;
    if (c == '\n') {
      buffer[n] = 0;
      return n;
    }
  }
  return -1;
}

// The member name of a header line: the text between the separator and the line feed (cut at a
// zero byte, when *cut is set), with runs of '/' collapsed. Newly allocated, or null when memory
// runs out.
static char *member_name(const char *start, const char *line_feed, int *cut) {
  char *name = (char *)malloc((size_t)(line_feed - start) + 1);
  if (!name) return nullptr;
  *cut = memchr(start, 0, (size_t)(line_feed - start)) != nullptr;
  size_t n = 0;
  for (const char *p = start; p < line_feed && *p; p++) {
    if (*p == '/' && n > 0 && name[n - 1] == '/') continue;
    name[n++] = *p;
  }
  name[n] = 0;
  return name;
}

// A member name the index may hold: one that stays inside the data folders, with no drive letter
// ("C:...") and no zero byte cutting it short (whatever followed the zero would be lost).
static int member_name_ok(const char *name, int cut) {
  if (cut || !vfs_name_stays_inside(name)) return 0;
  return !(((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':');
}

// Drops the members marked with a null name (they still took their place in the archive) and
// says so once for the archive.
static void drop_bad_members(const char *path, int first, int bad, const char *example) {
  if (bad == 0) return;
  log_printf("Archive '%.900s': ignoring %d member%s with a name that is empty, absolute or "
             "climbs out with \"..\" (such as '%.200s')\n",
             path, bad, bad == 1 ? "" : "s", example);
  int kept = first;
  for (int i = first; i < file_index->count; i++) {
    VfsIndexEntry entry = grow_array_get<VfsIndexEntry>(file_index, i);
    if (entry.name) grow_array_get<VfsIndexEntry>(file_index, kept++) = entry;
  }
  file_index->count = kept;
}

// Reads the header of one archive and adds an entry per member with the given source. A header
// that cannot be read, a line that is neither a size nor "-", a size that is negative or does not
// fit, and members that run past the end of the file drop the whole archive with one log line:
// trusting such a size would shift every later offset or read past the archive.
static void read_archive(const char *path, int source) {
  FILE *f = vfs_open_regular(path, "rb");
  if (!f) return;
  struct stat st;
  long long file_size = fstat(fileno(f), &st) == 0 ? (long long)st.st_size : 0;
  int first = file_index->count;
  long long header_length = 0;
  char line[kHeaderLineSize];
  char reason[1100], example[kHeaderLineSize];
  reason[0] = example[0] = 0;
  int bad = 0;
  for (int line_number = 1;; line_number++) {
    int length = read_header_line(f, line);
    if (length < 0) {
      snprintf(reason, sizeof reason, "header line %d is too long or has no end", line_number);
      break;
    }
    header_length += length;
    if (length == 2 && line[0] == '-') break;
    char *end;
    errno = 0;
    long size = strtol(line, &end, 10);
    if (end == line) {
      snprintf(reason, sizeof reason, "header line %d is not a member size", line_number);
      break;
    }
    const char *line_feed = line + length - 1;
    int cut;
    char *name = member_name(end == line_feed ? line_feed : end + 1, line_feed, &cut);
    if (!name) {
      snprintf(reason, sizeof reason, "out of memory");
      break;
    }
    if (errno == ERANGE || size < 0 || size > INT_MAX) {
      snprintf(reason, sizeof reason, "member '%.900s' has a bad size", name);
      free(name);
      break;
    }
    if (!member_name_ok(name, cut)) {
      if (!bad++) snprintf(example, sizeof example, "%s", name);
      free(name);
      name = nullptr;  // keeps its place in the archive, dropped from the index below
    }
    VfsIndexEntry entry = {(char *)path, name, 0, (int)size, source};
    if (!grow_array_append(file_index, &entry)) {
      free(name);
      snprintf(reason, sizeof reason, "out of memory");
      break;
    }
  }
  fclose(f);

  long long offset = header_length;
  for (int i = first; !reason[0] && i < file_index->count; i++) {
    VfsIndexEntry &entry = grow_array_get<VfsIndexEntry>(file_index, i);
    if (offset + entry.size > file_size) {
      snprintf(reason, sizeof reason, "member '%.900s' runs past the end of the file",
               entry.name ? entry.name : example);
      break;
    }
    entry.offset = (int)offset;
    offset += entry.size;
  }
  if (!reason[0]) {
    drop_bad_members(path, first, bad, example);
    return;
  }
  log_printf("Ignoring archive '%.900s': %s\n", path, reason);
  for (int i = first; i < file_index->count; i++) free(grow_array_get<VfsIndexEntry>(file_index, i).name);
  file_index->count = first;
}

// The distinct names of the sorted index, null-terminated; 0 when the array cannot be allocated.
static int build_data_names() {
  data_names = (const char **)malloc(sizeof(char *) * ((size_t)file_index->count + 1));
  if (!data_names) return 0;
  int n = 0;
  for (int i = 0; i < file_index->count; i++) {
    const char *name = grow_array_get<VfsIndexEntry>(file_index, i).name;
    if (n == 0 || strcmp(data_names[n - 1], name) != 0) data_names[n++] = name;
  }
  data_names[n] = nullptr;
  return 1;
}

int file_index_build() {
  if (file_index) return data_names ? 1 : 0;
  file_index = grow_array_create(sizeof(VfsIndexEntry), 16);
  if (!file_index) return 0;
  index_folder_count = search_folders_total();
  for (int i = 0; i < index_folder_count; i++) {
    const char *folder = search_folder(i);
    scan_folder(folder, (int)strlen(folder), i);
  }
  heap_sort(file_index->data, file_index->count, sizeof(VfsIndexEntry), index_entry_compare);

  // Archives rank in the byte order of their names, after every loose file.
  int source = index_folder_count;
  int loose_count = file_index->count;
  for (int i = 0; i < loose_count; i++) {
    const VfsIndexEntry entry = grow_array_get<VfsIndexEntry>(file_index, i);
    if (!is_archive_name(entry.name)) continue;
    read_archive(entry.container, source);
    source++;
  }
  heap_sort(file_index->data, file_index->count, sizeof(VfsIndexEntry), index_entry_compare);
  return build_data_names();
}

const char *const *vfs_list_names() {
  file_index_build();
  return data_names;
}

void vfs_reset() {
  if (file_index) {
    for (int i = 0; i < file_index->count; i++) {
      VfsIndexEntry &entry = grow_array_get<VfsIndexEntry>(file_index, i);
      if (entry.source < index_folder_count)
        free(entry.container);  // a loose file; its name lies inside
      else
        free(entry.name);  // an archive member shares its archive's path
    }
    grow_array_free(file_index);
    file_index = nullptr;
  }
  free(data_names);
  data_names = nullptr;
  grow_array_free(open_folders);
  open_folders = nullptr;
  for (int i = 0; i < search_folder_count; i++) free(search_folders[i]);
  search_folder_count = 0;
  search_folders_built = 0;
  home_folder_known = 0;
  index_folder_count = 0;
}
