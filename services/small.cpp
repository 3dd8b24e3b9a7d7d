// Heap sort, message log, checked allocation, string pool and texture variant lists.
#include "services/small.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "platform/fatal.h"
#include "platform/log.h"
#include "services/vfs.h"

// Small helpers that keep their state in globals and need no set-up call: the string pool and the
// variant lists are created on first use. Sorting handles elements as raw bytes, so they must
// survive being moved bytewise. A failed allocation here mostly ends in out_of_memory, which does
// not return, so the code after it needs no null check. The variant lists build on the rest:
// scratch space comes from checked_alloc and the stored strings from the pool.
static void swap_bytes(char *a, char *b, int size) {
  for (int i = 0; i < size; i++) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// Requires both subtrees of p to be heaps already; sinks the element at p until neither child is
// greater.
static void sift_down(char *base, int p, int heap_size, int size,
                      int (*compare)(const void *, const void *)) {
  int c = 2 * p + 1;
  while (c < heap_size) {
    // The bound is tested first because the last parent may have only a left child.
    if (c + 1 < heap_size && compare(base + (long)(c + 1) * size, base + (long)c * size) > 0) c++;
    if (compare(base + (long)c * size, base + (long)p * size) <= 0) break;
    swap_bytes(base + (long)c * size, base + (long)p * size, size);
    p = c;
    c = 2 * p + 1;
  }
}

void heap_sort(void *base, int count, int size, int (*compare)(const void *, const void *)) {
  char *bytes = (char *)base;
  // Starts at the last parent: for count 5 that is p = 1, with children 3 and 4. Counts 0 and 1
  // give -1 and skip both loops.
  for (int p = count / 2 - 1; p >= 0; p--) sift_down(bytes, p, count, size, compare);
  // The root is the greatest of the first s + 1 elements, so it goes to slot s, outside the
  // shrinking heap.
  for (int s = count - 1; s > 0; s--) {
    swap_bytes(bytes, bytes + (long)s * size, size);
    sift_down(bytes, 0, s, size, compare);
  }
}

char message_log_lines[kMessageLogLines][kMessageLogLineSize];
int message_log_next;
int message_log_visible;
double message_log_expiry;
double game_clock;

void message_log_print(const char *text) { message_log_print_apart(text, text); }

void message_log_print_apart(const char *text, const char *log_text) {
  size_t length = strlen(log_text);
  // The text is passed as an argument, so percent signs in it are printed literally.
  log_printf(length && log_text[length - 1] == '\n' ? "%s" : "%s\n", log_text);
  char *line = message_log_lines[message_log_next];
  message_log_next = (message_log_next + 1) % kMessageLogLines;
  memset(line, 0, kMessageLogLineSize);
  strncpy(line, text, kMessageLogLineSize - 1);
  if (message_log_visible < kMessageLogShown) message_log_visible++;
  message_log_expiry = game_clock + 2.0;
}

const char *message_file_name(const char *name) {
  if (name[0] == '@') return name + 1;
  const char *slash = strrchr(name, '/');
  // A name ending in a slash is returned whole rather than as an empty string.
  return slash && slash[1] ? slash + 1 : name;
}

void out_of_memory() {
  close_outputs_for_exit();
  message_box("Error", "Out of virtual memory");
  exit(1);
}

void *checked_alloc(size_t size) {
  // malloc(0) may return null, which would look like exhausted memory.
  void *p = malloc(size ? size : 1);
  if (!p) out_of_memory();
  return p;
}

static GrowArray *string_pool;

const char *intern_string(const char *text) {
  if (!string_pool) {
    string_pool = grow_array_create(sizeof(char *), 16);
    if (!string_pool) out_of_memory();
  }
  for (int i = 0; i < string_pool->count; i++) {
    const char *pooled = grow_array_get<const char *>(string_pool, i);
    if (strcmp(pooled, text) == 0) return pooled;
  }
  char *copy = strdup(text);
  if (!copy) out_of_memory();
  grow_array_append(string_pool, &copy);  // unpooled when the pool cannot grow; still valid
  return copy;
}

GrowArray *rider_texture_paths, *rider_texture_labels;
GrowArray *head_texture_paths, *head_texture_labels;
GrowArray *bike_texture_paths, *bike_texture_labels;
GrowArray *wheel_texture_paths, *wheel_texture_labels;

static int ends_with(const char *text, size_t length, const char *suffix) {
  size_t n = strlen(suffix);
  return length >= n && memcmp(text + length - n, suffix, n) == 0;
}

static void append_or_die(GrowArray *array, const char *value) {
  if (!grow_array_append(array, &value)) out_of_memory();
}

void list_texture_variants(GrowArray **paths, GrowArray **labels, const char *prefix) {
  for (GrowArray **list : {paths, labels}) {
    if (!*list) *list = grow_array_create(sizeof(const char *), 16);
    if (!*list) out_of_memory();
    (*list)->count = 0;
  }
  // The null path at index 0 pairs with "default"; every later append is also made to both lists,
  // keeping the indices parallel.
  append_or_die(*paths, nullptr);
  append_or_die(*labels, intern_string("default"));

  size_t prefix_length = strlen(prefix);
  for (const char *const *names = vfs_list_names(); names && *names; names++) {
    const char *name = *names;
    size_t length = strlen(name);
    if (!ends_with(name, length, ".png") || ends_with(name, length, "_norm.png") ||
        ends_with(name, length, "_spec.png"))
      continue;
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    size_t base_length = strlen(base);
    // Without the length test, prefix "a.p" would match "a.png" and the label length 5 - 3 - 4
    // would wrap around.
    if (strncmp(base, prefix, prefix_length) != 0 || base_length < prefix_length + 4) continue;

    char *work = (char *)checked_alloc(length + 2);
    work[0] = '@';
    memcpy(work + 1, name, length + 1);
    append_or_die(*paths, intern_string(work));
    // For prefix "bike" and base name "bike_red.png" this is 12 - 4 - 4 = 4, giving "_red".
    size_t label_length = base_length - prefix_length - 4;
    // The buffer can be reused because the pool keeps its own copy of the path.
    memcpy(work, base + prefix_length, label_length);
    work[label_length] = 0;
    append_or_die(*labels, intern_string(work));
    free(work);
  }
}

locale_t c_number_locale() {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c_locale;
}
