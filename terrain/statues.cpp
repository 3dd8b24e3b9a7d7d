// Statues, billboards and the statue grid: adding them with their models, textures, maps and
// shapes, the track folder's "statues" and "billboards" files, and the 8 x 8 cells through which
// the collision pass finds the statues near a bike.
//
// "statues": per statue "[ x y z ] angle model texture shape", y a height above the ground and
// "null" for a missing name. "billboards": per billboard "[ x y z ] size aspect texture", the
// texture name optionally led by "#rrggbb#" for a tint. Reading stops at the first entry that
// does not match.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "services/gl_caps.h"
#include "services/load_failures.h"
#include "services/model.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "shapes/shape.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"
#include "terrain/track.h"
#include "terrain/track_local.h"

static float ground_height(float x, float z) {
  return track_terrain && track_terrain->heights ? terrain_height_at(track_terrain, x, z) : 0;
}


// The word "null" in a track file stands for no name.
static const char *file_name(const char *word) { return strcmp(word, "null") ? word : nullptr; }

static void append_or_die(GrowArray *list, const void *element) {
  if (!grow_array_append(list, element)) out_of_memory();
}

// ---- Billboards ------------------------------------------------------------------------------

// The "#rrggbb#" tint at the start of name: 1 with colour set, else 0.
static int colour_prefix(const char *name, uint8_t colour[4]) {
  if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#') return 0;
  for (int i = 1; i < 7; i++)
    if (!isxdigit((unsigned char)name[i])) return 0;
  unsigned long v = strtoul(name + 1, nullptr, 16);
  colour[0] = (uint8_t)(v >> 16);
  colour[1] = (uint8_t)(v >> 8);
  colour[2] = (uint8_t)v;
  return 1;
}

int billboard_add(float x, float y_offset, float z, float size, float aspect,
                  const char *texture) {
  if (!billboard_list || !billboard_draw_order) return -1;
  Billboard b;
  memset(&b, 0, sizeof b);
  memset(b.colour, 255, sizeof b.colour);
  if (texture && colour_prefix(texture, b.colour)) texture += 8;
  char plain[kTrackNameSize + 2];
  texture = track_name_to_load(texture, plain, sizeof plain);
  b.texture = texture ? texture_get(texture) : 0;
  b.x = x;
  b.y = ground_height(x, z) + y_offset;
  b.z = z;
  b.size = size;
  b.y_offset = y_offset;
  b.aspect = aspect;
  const int zero[2] = {0, 0};
  append_or_die(billboard_draw_order, &zero[0]);
  append_or_die(billboard_draw_order, &zero[1]);
  append_or_die(billboard_list, &b);
  return billboard_list->count - 1;
}

int billboards_read(const char *path) {
  VfsFile *file = vfs_open(path, "rb");
  if (!file) return 0;
  // Many billboards may name one picture that does not load: it is read once.
  load_failures_begin();
  float v[5];  // x, y offset, z, size, aspect
  char name[kTrackNameSize];
  for (;;) {
    int line = vfs_line_number(file);
    if (track_file_quitting(path, line) ||
        vfs_scanf(file, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) != 6)
      break;
    if (track_numbers_finite(v, 5))
      billboard_add(v[0], v[1], v[2], v[3], v[4], name);
    else
      track_entry_refused(path, line, "billboard", "a number is not finite");
  }
  load_failures_end();
  vfs_close(file);
  return 1;
}

void billboard_write_line(VfsFile *file, float x, float y_offset, float z, float size,
                          float aspect, const uint8_t colour[4], const char *texture) {
  vfs_printf(file, "[%f %f %f] %f %f ", x, y_offset, z, size, aspect);
  if (colour[0] == 255 && colour[1] == 255 && colour[2] == 255)
    vfs_printf(file, "%s\n", texture);
  else
    vfs_printf(file, "#%02x%02x%02x#%s\n", colour[0], colour[1], colour[2], texture);
}

int billboards_save() {
  char *path = track_folder_path("billboards");
  ReplacingFile out;
  int opened = path && saving_file_open(path, &out);
  free(path);
  if (!opened) {
    message_log_print("Can't open 'billboards'\n");
    return 0;
  }
  VfsFile *file = out.file;
  int count = billboard_list ? billboard_list->count : 0;
  for (int i = first_track_billboard; i < count; i++) {
    const Billboard &b = grow_array_get<Billboard>(billboard_list, i);
    const char *name = texture_name(b.texture);
    if (name) billboard_write_line(file, b.x, b.y_offset, b.z, b.size, b.aspect, b.colour, name);
  }
  // Written beside and renamed over, so a save that fails leaves the old file.
  if (replacing_file_commit(&out)) return 1;
  message_log_print("Error writing 'billboards'\n");
  return 0;
}

// ---- Statues ------------------------------------------------------------------------------------

unsigned statue_try_texture_variant(const char *name, const char *suffix,
                                    const char *replacement) {
  if (!name || !suffix || !replacement) return 0;
  size_t n = strlen(name), s = strlen(suffix), r = strlen(replacement);
  if (s > n || strcmp(name + n - s, suffix) != 0) return 0;
  char *variant = (char *)checked_alloc(n - s + r + 1);
  memcpy(variant, name, n - s);
  memcpy(variant + n - s, replacement, r + 1);
  unsigned id = texture_get(variant);
  free(variant);
  return id;
}

static int ends_with(const char *name, const char *ending) {
  size_t n = strlen(name), e = strlen(ending);
  return n >= e && !strcmp(name + n - e, ending);
}

// The normal ("_norm") or specular ("_spec") map of a statue: beside its texture, else beside
// its model, as ".seq", ".png" or ".ppm", the first that loads.
static unsigned statue_map(const char *texture, const char *model, const char *kind) {
  static const char *const kEndings[3] = {".seq", ".png", ".ppm"};
  char replacement[64];
  int repeating = ends_with(texture, "-repeat.png") || ends_with(texture, "-repeat.ppm") ||
                  ends_with(texture, "-repeat.seq");
  const char *tail = strrchr(texture, repeating ? '-' : '.');
  for (int i = 0; tail && i < 3; i++) {
    snprintf(replacement, sizeof replacement, "%s%s%s", kind, repeating ? "-repeat" : "",
             kEndings[i]);
    unsigned id = statue_try_texture_variant(texture, tail, replacement);
    if (id) return id;
  }
  tail = strrchr(model, '.');
  for (int i = 0; tail && i < 3; i++) {
    snprintf(replacement, sizeof replacement, "%s%s", kind, kEndings[i]);
    unsigned id = statue_try_texture_variant(model, tail, replacement);
    if (id) return id;
  }
  return 0;
}

int statue_add(float x, float y_offset, float z, float angle, const char *model,
               const char *texture, const char *shape) {
  if (!statue_list) return -1;
  Statue s;
  memset(&s, 0, sizeof s);
  s.facing = angle < 3.25f ? 0 : powf(2, angle);
  // Asked for by their plain spellings, so that "@x" and "@./x" are one model and one picture.
  char plain_model[kTrackNameSize + 2], plain_texture[kTrackNameSize + 2];
  model = track_name_to_load(model, plain_model, sizeof plain_model);
  texture = track_name_to_load(texture, plain_texture, sizeof plain_texture);
  s.model = model ? model_get(model) : nullptr;
  if (s.model && texture) {
    s.texture = texture_get(texture);
    // The maps need texture units the shader path may lack.
    if (!(gl_ext_fragment_shader && gl_texture_units <= 1))
      s.normal_map = statue_map(texture, model, "_norm");
    if (!(gl_ext_fragment_shader && gl_texture_units <= 2))
      s.specular_map = statue_map(texture, model, "_spec");
  }
  if (shape) {
    const char *usable = track_name_checked(shape);
    s.shape = usable ? instance_shape(usable) : nullptr;
    if (!s.shape) {
      char line[1024];
      snprintf(line, sizeof line, "Warning: missing shape file %.900s", shape);
      message_log_print(line);
    }
  }
  s.x = x;
  s.z = z;
  s.y_offset = y_offset;
  s.angle = angle;
  statue_reseat(&s);
  append_or_die(statue_list, &s);
  return statue_list->count - 1;
}

int statues_read(const char *path) {
  VfsFile *file = vfs_open(path, "rb");
  if (!file) return 0;
  // Many statues may name one model or picture that does not load: it is read once.
  load_failures_begin();
  float v[4];  // x, y offset, z, angle
  char model[kTrackNameSize], texture[kTrackNameSize], shape[kTrackNameSize];
  for (;;) {
    int line = vfs_line_number(file);
    if (track_file_quitting(path, line) ||
        vfs_scanf(file, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3],
                  model, texture, shape) != 7)
      break;
    // The facing value 2^angle must stay finite too.
    float facing = v[3] < 3.25f ? 0 : powf(2, v[3]);
    if (!track_numbers_finite(v, 4) || !isfinite(facing)) {
      track_entry_refused(path, line, "statue", "a number is not finite");
      continue;
    }
    statue_add(v[0], v[1], v[2], v[3], file_name(model), file_name(texture), file_name(shape));
  }
  load_failures_end();
  vfs_close(file);
  return 1;
}

void statue_reseat(Statue *statue) {
  statue->y = ground_height(statue->x, statue->z) + statue->y_offset;
  terrain_aligned_orientation(statue->orientation, statue->x, statue->z, statue->angle);
}

void statue_write_line(VfsFile *file, float x, float y_offset, float z, float angle,
                       const char *model, const char *texture, const char *shape) {
  vfs_printf(file, "[%f %f %f] %f %s %s %s\n", x, y_offset, z, angle, model ? model : "null",
             texture ? texture : "null", shape ? shape : "null");
}

int statues_save() {
  char *path = track_folder_path("statues");
  ReplacingFile out;
  int opened = path && saving_file_open(path, &out);
  free(path);
  if (!opened) {
    message_log_print("Can't open 'statues'\n");
    return 0;
  }
  VfsFile *file = out.file;
  int count = statue_list ? statue_list->count : 0;
  for (int i = first_track_statue; i < count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    statue_write_line(file, s.x, s.y_offset, s.z, s.angle, s.model ? model_name(s.model) : nullptr,
                      s.texture ? texture_name(s.texture) : nullptr, get_shape_name(s.shape));
  }
  if (replacing_file_commit(&out)) return 1;
  message_log_print("Error writing 'statues'\n");
  return 0;
}

// ---- The statue grid ----------------------------------------------------------------------------

int statue_grid_cell(float v, float extent) {
  if (!(extent > 0)) return 0;
  // In this order of operations a cell boundary is met exactly.
  float c = floorf(((v / extent) - 0.125f) * 4.0f / 3.0f * 8.0f);
  if (!(c >= 0)) return 0;  // NaN too
  if (c > kStatueGridSide - 1) return kStatueGridSide - 1;
  return (int)c;
}

void statue_grid_insert(int statue) {
  if (!statue_list || statue < 0 || statue >= statue_list->count || !statue_grid[0]) return;
  const Statue &s = grow_array_get<Statue>(statue_list, statue);
  if (!s.shape) return;
  float r = get_shape_radius(s.shape), e = track_terrain ? track_terrain->extent : 0;
  int c0 = statue_grid_cell(s.x - r, e), c1 = statue_grid_cell(s.x + r, e);
  int r0 = statue_grid_cell(s.z - r, e), r1 = statue_grid_cell(s.z + r, e);
  for (int row = r0; row <= r1; row++)
    for (int column = c0; column <= c1; column++)
      append_or_die(statue_grid[row * kStatueGridSide + column], &statue);
}

void statue_grid_rebuild() {
  for (GrowArray *cell : statue_grid)
    if (cell) cell->count = 0;
  int count = statue_list ? statue_list->count : 0;
  for (int i = 0; i < count; i++) statue_grid_insert(i);
}
