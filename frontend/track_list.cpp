// The track list and the demo list, built once at start-up from the data names.
#include "frontend/track_list.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "platform/log.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/vfs.h"
#include "ui/settings.h"

// Scans the data names in two separate passes, one for tracks and one for demos, and leaves each
// result in index-parallel global arrays sized for the worst case, where each name is a hit. Names
// are interned, which lets the track pass spot a repeated folder by pointer. build_track_list has
// to run before track_index_of or preselect_track can find anything, since both search the entries
// below track_count.
const char **track_folders;
const char **track_long_names;
int track_count;
const char **demo_files;
const char **demo_names;
int demo_count;
int demo_page;
ButtonWidget demo_rows[kDemoRows] = {
    make_button(nullptr), make_button(nullptr), make_button(nullptr), make_button(nullptr),
    make_button(nullptr), make_button(nullptr), make_button(nullptr), make_button(nullptr),
    make_button(nullptr), make_button(nullptr), make_button(nullptr), make_button(nullptr),
    make_button(nullptr), make_button(nullptr), make_button(nullptr), make_button(nullptr),
    make_button(nullptr), make_button(nullptr), make_button(nullptr), make_button(nullptr),
};

// The longest long name taken from a "desc" file.
enum { kLongNameMax = 255 };

// The length test comes first so that text + n - m cannot point before the start of text when end
// is the longer string.
static int ends_with(const char *text, const char *end) {
  size_t n = strlen(text), m = strlen(end);
  return n >= m && strcmp(text + n - m, end) == 0;
}

// The casts to unsigned char keep tolower defined for bytes above 127. "Ab" against "abc" matches
// for two letters, then gives 0 - 'c' = -99, so the shorter name sorts first.
int compare_track_names(const char *a, const char *b) {
  for (;; a++, b++) {
    int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
    if (ca != cb || !ca) return ca - cb;
  }
}

// The first line of the folder's "desc", or the folder's own name without one.
static const char *read_long_name(const char *folder) {
  char path[1100];
  // Listed names lack the "@" that the open call is given, so it is added here. The cap of 1000
  // leaves room for "@", "/desc" and the terminator.
  snprintf(path, sizeof path, "@%.1000s/desc", folder);
  VfsFile *file = vfs_open(path, "rb");
  if (!file) return intern_string(folder);
  char name[kLongNameMax + 1];
  int length = 0;
  // The length is tested before the read, which keeps one byte free for the terminator. A desc
  // that is empty or starts with a line break gives an empty long name, not the folder's name.
  for (int c; length < kLongNameMax && (c = vfs_getc(file)) != -1;) {
    if (c == '\r' || c == '\n' || c == 0) break;
    name[length++] = (char)c;
  }
  name[length] = 0;
  vfs_close(file);
  return intern_string(name);
}

// The folder part of a data name that names a track's height field, else null.
static const char *track_folder_of(const char *name) {
  // Both endings start with a slash, so strrchr below cannot return null. "a/b/terrain.hf.gz"
  // gives "a/b", while a bare "terrain.hf" is no track.
  if (!ends_with(name, "/terrain.hf") && !ends_with(name, "/terrain.hf.gz")) return nullptr;
  const char *slash = strrchr(name, '/');
  char folder[1024];
  snprintf(folder, sizeof folder, "%.*s", (int)(slash - name), name);
  return intern_string(folder);
}

int build_track_list() {
  const char *const *names = vfs_list_names();
  int capacity = 0;
  for (int i = 0; names && names[i]; i++) capacity++;
  // The number of names bounds the number of tracks, and the extra entry keeps the size above zero
  // when there are no names.
  track_folders = (const char **)checked_alloc(sizeof(char *) * (capacity + 1));
  track_long_names = (const char **)checked_alloc(sizeof(char *) * (capacity + 1));
  track_count = 0;
  for (int i = 0; names && names[i]; i++) {
    const char *folder = track_folder_of(names[i]);
    if (!folder) continue;
    // A folder with both forms of the height field is one track (interned: same pointer).
    int known = 0;
    for (int k = 0; k < track_count; k++) known |= track_folders[k] == folder;
    if (known) continue;
    track_folders[track_count] = folder;
    // Read only after the duplicate test, so desc is opened once per track.
    track_long_names[track_count] = read_long_name(folder);
    track_count++;
  }
  // Leaves before setting_track is touched, so the choice keeps its former items and selection.
  if (track_count == 0) {
    fprintf(stderr, "No tracks found\n");
    return 0;
  }
  // Each entry against every later one, swapping when the later sorts first (this exchange sort
  // is not stable: tracks whose long names compare equal may change places).
  for (int i = 0; i < track_count; i++)
    for (int j = i + 1; j < track_count; j++)
      if (compare_track_names(track_long_names[i], track_long_names[j]) > 0) {
        // Both arrays swap together, or a long name would end up beside another track's folder.
        // With b, C, a: the first pass swaps b and a, the second swaps C and b, giving a, b, C.
        const char *t = track_long_names[i];
        track_long_names[i] = track_long_names[j];
        track_long_names[j] = t;
        t = track_folders[i];
        track_folders[i] = track_folders[j];
        track_folders[j] = t;
      }
  for (int i = 0; i < track_count; i++)
    if (debug_level) log_printf("%s -> %s\n", track_folders[i], track_long_names[i]);
  setting_track.items = track_long_names;
  setting_track.count = track_count;
  // The selection may have been made for a longer list; an index past the end falls back to the
  // first track.
  if (setting_track.selected >= track_count) setting_track.selected = 0;
  return 1;
}

void build_demo_list() {
  const char *const *names = vfs_list_names();
  int capacity = 0;
  for (int i = 0; names && names[i]; i++) capacity++;
  demo_files = (const char **)checked_alloc(sizeof(char *) * (capacity + 1));
  demo_names = (const char **)checked_alloc(sizeof(char *) * (capacity + 1));
  demo_count = 0;
  for (int i = 0; names && names[i]; i++) {
    const char *name = names[i];
    // The "demos/" prefix also guarantees the slash that the next line steps past.
    if (strncmp(name, "demos/", 6) != 0 || !ends_with(name, ".zrdemo")) continue;
    const char *base = strrchr(name, '/') + 1;
    const char *dot = strrchr(base, '.');
    char display[1024];
    // Only the last extension is dropped: "demos/a.b.zrdemo" is shown as "a.b".
    snprintf(display, sizeof display, "%.*s", dot ? (int)(dot - base) : 1000, base);
    demo_files[demo_count] = intern_string(name);
    demo_names[demo_count] = intern_string(display);
    if (debug_level) log_printf("%s -> %s\n", demo_files[demo_count], demo_names[demo_count]);
    demo_count++;
  }
  // Rows past the last demo get a null label: with 3 demos, rows 3 to 19 are null.
  for (int row = 0; row < kDemoRows; row++)
    demo_rows[row].label = row < demo_count ? demo_names[row] : nullptr;
  demo_page = 0;
}

void preselect_track(const char *folder) {
  // The index refers to the sorted list, the same order as the choice's items, so it can be stored
  // unchanged.
  int track = track_index_of(folder);
  if (track >= 0) setting_track.selected = track;
}

int track_index_of(const char *folder) {
  for (int i = 0; folder && i < track_count; i++)
    if (strcmp(track_folders[i], folder) == 0) return i;
  return -1;
}
