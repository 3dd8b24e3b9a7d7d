// Loading the whole track folder in its fixed order (ground, gates with their start-gate
// statues, clod billboards, flaggers, the track's billboards and statues, lighting, map, statue
// grid, editor state), the digest over the files that define the track's shape, the "flaggers"
// file, and unloading it all again.
//
// "flaggers": the starter "[ x y z ] [ x y z ] size aspect slide_time" and five texture names,
// the finish "[ x y z ] size aspect" and four names, then course flaggers "[ x y z ] size aspect
// g0 g1 g2 g3 texture down_texture" until the file ends. The points' y are heights above the
// ground. A record that does not match ends the reading; what was read stays.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/quit.h"
#include "platform/window.h"
#include "services/load_failures.h"
#include "services/ripemd160.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "shapes/shape.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"
#include "terrain/track.h"
#include "terrain/track_local.h"

const char *track_long_name;
TrackDigest track_digest;
GrowArray *billboard_list;
GrowArray *billboard_draw_order;
GrowArray *statue_list;
GrowArray *course_flagger_list;
int first_track_billboard, first_track_statue;
StarterFlagger starter_flagger = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
FinishFlagger finish_flagger = {-1, {0, 0, 0, 0}};
unsigned track_map_texture;
GrowArray *statue_grid[kStatueGridCells];
GrowArray *statue_grid_merge[2];
TrackLoadHooks track_load_hooks;

// Files read in blocks of this many bytes for the digest.
static const int kDigestBlock = 1024;

char *track_folder_path(const char *file) {
  if (!track_dir) return nullptr;
  size_t d = strlen(track_dir), f = strlen(file);
  char *path = (char *)checked_alloc(d + f + 3);
  path[0] = '@';
  memcpy(path + 1, track_dir, d);
  path[d + 1] = '/';
  memcpy(path + d + 2, file, f + 1);
  return path;
}

int track_name_ok(const char *name) {
  if (!name) return 1;
  const char *p = name;
  if (*p == '!') p++;
  if (*p == '@') p++;
  return vfs_name_stays_inside(p);
}

int track_numbers_finite(const float *v, int count) {
  for (int i = 0; i < count; i++)
    if (!vfs_float_ok(v[i])) return 0;
  return 1;
}

int track_point_on_field(float x, float z) {
  if (!track_terrain || !track_terrain->heights) return 1;
  float e = track_terrain->extent;
  return x >= 0 && x <= e && z >= 0 && z <= e;
}

void track_entry_refused(const char *file, int line, const char *what, const char *why) {
  char text[1200], shown[kMessageLogLineSize];
  snprintf(text, sizeof text, "%.900s line %d: ignoring %.100s: %s", file, line, what, why);
  snprintf(shown, sizeof shown, "%.40s line %d: ignoring %.30s: %s", message_file_name(file), line,
           what, why);
  message_log_print_apart(shown, text);
}

int track_file_quitting(const char *file, int line) {
  if (!quit_signal_received) return 0;
  log_printf("%.900s line %d: quitting, the rest left out\n", file, line);
  return 1;
}

const char *track_name_plain(const char *name, char *out, int size) {
  int full = name[0] == '!', data = name[full] == '@', prefix = full + data;
  if (size <= prefix) return nullptr;
  memcpy(out, name, (size_t)prefix);
  return vfs_name_plain(name + prefix, out + prefix, size - prefix) ? out : nullptr;
}

const char *track_name_to_load(const char *name, char *out, int size) {
  name = name ? track_name_checked(name) : nullptr;
  return name ? track_name_plain(name, out, size) : nullptr;
}

const char *track_name_checked(const char *name) {
  if (track_name_ok(name)) return name;
  char line[1024];
  snprintf(line, sizeof line, "Warning: ignoring file name '%.900s'", name);
  message_log_print(line);
  return nullptr;
}

static GrowArray *new_list(int element_size) {
  GrowArray *list = grow_array_create(element_size, 16);
  if (!list) out_of_memory();
  return list;
}

static void create_lists() {
  billboard_list = new_list(sizeof(Billboard));
  billboard_draw_order = new_list(sizeof(int));
  statue_list = new_list(sizeof(Statue));
  course_flagger_list = new_list(sizeof(CourseFlagger));
  for (GrowArray *&cell : statue_grid) cell = new_list(sizeof(int));
}

static void free_list(GrowArray **list) {
  grow_array_free(*list);
  *list = nullptr;
}

static void reset_flaggers() {
  starter_flagger = StarterFlagger{-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
  finish_flagger = FinishFlagger{-1, {0, 0, 0, 0}};
}

// Everything of the lists, with the statues' shapes; the lists are gone afterwards.
static void free_lists() {
  for (GrowArray *&cell : statue_grid) free_list(&cell);
  if (statue_list) {
    for (int i = 0; i < statue_list->count; i++) free(grow_array_get<Statue>(statue_list, i).shape);
  }
  free_list(&statue_list);
  free_list(&billboard_list);
  free_list(&billboard_draw_order);
  free_list(&course_flagger_list);
  first_track_billboard = first_track_statue = 0;
  reset_flaggers();
  track_map_texture = 0;
}

// No file that defines a track's shape is larger than the largest height field with room for
// its header; a track file past that is refused before it is read through.
static const long long kTrackFileMaxBytes = 2LL * 8193 * 8193 + (1 << 20);

// Adds the file's bytes (none when it cannot be opened). 0 when it holds more than max_bytes:
// reading stops there.
static int digest_file(Ripemd160 *digest, const char *path,
                       long long max_bytes = kTrackFileMaxBytes) {
  VfsFile *file = vfs_open(path, "rb");
  if (!file) return 1;
  unsigned char block[kDigestBlock];
  long long total = 0;
  int n;
  while (total <= max_bytes && (n = vfs_read(file, block, kDigestBlock)) > 0) {
    ripemd160_update(digest, block, n);
    total += n;
  }
  vfs_close(file);
  return total <= max_bytes;
}

static int digest_track_file(Ripemd160 *digest, const char *file,
                             long long max_bytes = kTrackFileMaxBytes) {
  char *path = track_folder_path(file);
  int ok = digest_file(digest, path, max_bytes);
  free(path);
  if (!ok) {
    char text[200];
    snprintf(text, sizeof text, "Can't load track: '%s' is too large", file);
    message_log_print(text);
  }
  return ok;
}

// The ground's files, digested once the ground has loaded, so that a height field whose header
// the ground refuses is never read through, and one holding more than its samples is refused
// after them: its samples and a generous header are all it may hold.
static int digest_ground(Ripemd160 *digest) {
  long long n = track_terrain->vertex_count;
  static const char *const kGroundFiles[5] = {"terrain.hf", "terrain.png", "texturelist",
                                              "tilemap", "tileinfo"};
  for (const char *file : kGroundFiles) {
    long long most = strcmp(file, "terrain.hf") == 0 ? 2 * n * n + (1 << 20) : kTrackFileMaxBytes;
    if (!digest_track_file(digest, file, most)) return 0;
  }
  return 1;
}

// The statues' shape files, each distinct name once, in statue order.
static void digest_shapes(Ripemd160 *digest) {
  GrowArray *seen = new_list(sizeof(const char *));
  for (int i = 0; i < statue_list->count; i++) {
    const char *name = get_shape_name(grow_array_get<Statue>(statue_list, i).shape);
    if (!name) continue;
    int known = 0;
    for (int j = 0; j < seen->count && !known; j++)
      known = !strcmp(grow_array_get<const char *>(seen, j), name);
    if (known) continue;
    if (!grow_array_append(seen, &name)) out_of_memory();
    digest_file(digest, name);  // a shape past the bound adds only its first bytes
  }
  grow_array_free(seen);
}

static void log_texture_memory(const char *after) {
  if (debug_level)
    log_printf("%lu bytes texture memory used after %s\n", (unsigned long)texture_memory_bytes,
               after);
}

// One reading step of a track file: path built, read, freed.
static void read_track_file(const char *file, int (*read)(const char *path)) {
  char *path = track_folder_path(file);
  read(path);
  free(path);
}

static void draw_loading_screen_frame() {
  if (!track_load_hooks.loading_screen || !game_window) return;
  FrameInfo *frame = frame_begin(game_window);
  if (!frame) return;
  track_load_hooks.loading_screen(track_load_hooks.user, frame->width, frame->height,
                                  "Loading track...");
  frame_end(game_window);
}

// The ground; 0 when it fails to load.
static int load_ground() {
  int method = track_load_hooks.rendering_method
                   ? track_load_hooks.rendering_method(track_load_hooks.user)
                   : kRenderingSoftware;
  if (method < kRenderingSoftware || method > kRenderingFramebuffer) method = kRenderingSoftware;
  char *folder = track_folder_path("");
  folder[strlen(folder) - 1] = 0;  // "@" + track_dir
  if (debug_level) log_printf("Loading '%s'\n", folder);
  int ok = terrain_load(track_terrain, folder, method);
  free(folder);
  if (ok) log_texture_memory("hf creation");
  return ok;
}

static int load_track() {
  if (billboard_list || statue_list) track_unload();
  if (!track_dir || !*track_dir || !track_name_ok(track_dir) || track_dir[0] == '@') {
    log_printf("No track folder to load\n");
    track_dir = nullptr;
    track_long_name = nullptr;
    return 0;
  }
  const char *installed =
      track_load_hooks.long_name ? track_load_hooks.long_name(track_load_hooks.user, track_dir)
                                 : nullptr;
  track_long_name = installed ? installed : track_dir;
  Ripemd160 digest;
  ripemd160_init(&digest);
  create_lists();
  draw_loading_screen_frame();
  int ground = load_ground();
  // The digest's files in their order; the statues' shapes follow once the statues are read.
  if (!ground || !digest_ground(&digest) || !digest_track_file(&digest, "timing_gates") ||
      !digest_track_file(&digest, "statues")) {
    // Nothing of a track that failed stays behind.
    if (ground) terrain_free(track_terrain);
    free_lists();
    track_long_name = nullptr;
    track_dir = nullptr;
    return 0;
  }
  read_track_file("timing_gates", timing_gates_load);
  for (int i = 0; i < kClodBillboards; i++) {
    int billboard = billboard_add(0, 0, 0, 1.0f, 1.0f, nullptr);
    if (track_load_hooks.clod_billboard)
      track_load_hooks.clod_billboard(track_load_hooks.user, i, billboard);
  }
  reset_flaggers();
  read_track_file("flaggers", flaggers_read);
  log_texture_memory("flagger creation");
  first_track_statue = statue_list->count;
  first_track_billboard = billboard_list->count;
  read_track_file("billboards", billboards_read);
  log_texture_memory("billboard creation");
  read_track_file("statues", statues_read);
  log_texture_memory("statue creation");
  char *path = track_folder_path("lighting");
  lighting_load(path);
  free(path);
  path = track_folder_path("map.png");
  track_map_texture = texture_get(path);
  free(path);
  statue_grid_rebuild();
  if (track_load_hooks.editor_open)
    track_load_hooks.editor_open(track_load_hooks.user, track_terrain);
  digest_shapes(&digest);
  ripemd160_final(&digest);
  memcpy(track_digest.bytes, digest.digest, sizeof track_digest.bytes);
  return 1;
}

int track_load() {
  // One load for the texture and model managers: a file that fails to read is read once,
  // whatever names the track's files give it, and is read again by the next load.
  load_failures_begin();
  int loaded = load_track();
  load_failures_end();
  return loaded;
}

void track_unload() {
  log_printf("Deallocating track\n");
  // Only a track that loaded has editor state.
  if (statue_list && track_load_hooks.editor_close)
    track_load_hooks.editor_close(track_load_hooks.user);
  timing_gates_free();
  free_lists();
  grow_array_free(light_flare_list);
  light_flare_list = nullptr;
  terrain_free(track_terrain);
  log_printf("Finished deallocating track\n");
}

// ---- Flaggers ----------------------------------------------------------------------------------

static unsigned named_texture(const char *name) {
  char plain[kTrackNameSize + 2];
  name = track_name_to_load(name, plain, sizeof plain);
  return name ? texture_get(name) : 0;
}

static unsigned billboard_texture(int billboard) {
  if (billboard < 0 || billboard >= billboard_list->count) return 0;
  return grow_array_get<Billboard>(billboard_list, billboard).texture;
}

static int clamp_gate(int gate) {
  if (gate < -1) return -1;
  return gate > timing_gate_count - 1 ? timing_gate_count - 1 : gate;
}

// The starter: its billboard comes with the first name, which is also texture 1. 1 when the
// whole record was read.
static int read_starter(VfsFile *file, const char *path) {
  StarterFlagger &s = starter_flagger;
  float v[9];  // start, end, size, aspect, slide time
  int line = vfs_line_number(file);
  if (vfs_scanf(file, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4],
                &v[5], &v[6], &v[7], &v[8]) != 9)
    return 0;
  // The finish and course flaggers follow the starter, so a starter that cannot be used ends
  // the file.
  if (!track_numbers_finite(v, 9)) {
    track_entry_refused(path, line, "the flaggers", "a number of the starter is not finite");
    return 0;
  }
  memcpy(s.start, v, sizeof s.start);
  memcpy(s.end, v + 3, sizeof s.end);
  float size = v[6], aspect = v[7];
  s.slide_time = v[8];
  char name[kTrackNameSize];
  for (int i = 0; i < 5; i++) {
    if (vfs_scanf(file, " %1023s ", name) != 1) return 0;
    if (i == 0) {
      s.billboard = billboard_add(s.start[0], s.start[1], s.start[2], size, aspect, name);
      s.textures[0] = billboard_texture(s.billboard);
    } else {
      s.textures[i] = named_texture(name);
    }
  }
  return 1;
}

static int read_finish(VfsFile *file, const char *path) {
  FinishFlagger &f = finish_flagger;
  float p[5];  // position, size, aspect
  int line = vfs_line_number(file);
  if (vfs_scanf(file, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &p[3], &p[4]) != 5) return 0;
  if (!track_numbers_finite(p, 5)) {
    track_entry_refused(path, line, "the finish and course flaggers", "a number is not finite");
    return 0;
  }
  float size = p[3], aspect = p[4];
  char name[kTrackNameSize];
  for (int i = 0; i < 4; i++) {
    if (vfs_scanf(file, " %1023s ", name) != 1) return 0;
    if (i == 0) {
      f.billboard = billboard_add(p[0], p[1], p[2], size, aspect, name);
      f.textures[0] = billboard_texture(f.billboard);
    } else {
      f.textures[i] = named_texture(name);
    }
  }
  return 1;
}

// One course flagger; 0 at a record that does not match (nothing of it is made).
static int read_course_flagger(VfsFile *file, const char *path) {
  float p[5];  // position, size, aspect
  int gates[4];
  char name[kTrackNameSize], down[kTrackNameSize];
  int line = vfs_line_number(file);
  if (vfs_scanf(file, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &p[3], &p[4],
                &gates[0], &gates[1], &gates[2], &gates[3]) != 9 ||
      vfs_scanf(file, " %1023s ", name) != 1 || vfs_scanf(file, " %1023s ", down) != 1)
    return 0;
  if (!track_numbers_finite(p, 5)) {
    track_entry_refused(path, line, "course flagger", "a number is not finite");
    return 1;  // the next one may be fine
  }
  float size = p[3], aspect = p[4];
  CourseFlagger c;
  memset(&c, 0, sizeof c);
  c.billboard = billboard_add(p[0], p[1], p[2], size, aspect, name);
  c.texture = billboard_texture(c.billboard);
  c.down_texture = named_texture(down);
  for (int i = 0; i < 4; i++) c.gates[i] = clamp_gate(gates[i]);
  if (!grow_array_append(course_flagger_list, &c)) out_of_memory();
  return 1;
}

int flaggers_read(const char *path) {
  if (!billboard_list || !course_flagger_list) return 0;
  VfsFile *file = vfs_open(path, "rb");
  if (!file) return 0;
  if (read_starter(file, path) && read_finish(file, path)) {
    while (!track_file_quitting(path, vfs_line_number(file)) && read_course_flagger(file, path)) {
    }
  }
  vfs_close(file);
  return 1;
}
