// Loading, saving and freeing the terrain record: "terrain.hf" with its raw samples or
// "terrain.png", the shading images, "shadows.pgm", the tile tables and "tilemap".
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/image.h"
#include "services/replacing_file.h"
#include "services/ripemd160.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

// folder + "/" + name, cut at the buffer's end (names come from our own code).
static void track_path(char *out, int size, const char *folder, const char *name) {
  snprintf(out, size, "%s/%s", folder, name);
}

static void say(const char *format, ...) KX_PRINTF(1, 2);
static void say(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  message_log_print(text);
}

VfsFile *track_file_open(const char *folder, const char *name, const char *mode, int report) {
  char path[2048];
  track_path(path, sizeof(path), folder, name);
  VfsFile *file = vfs_open(path, mode);
  if (!file && report) {
    char text[2100], shown[kMessageLogLineSize];
    snprintf(text, sizeof text, "Can't open '%.2048s'", path);
    snprintf(shown, sizeof shown, "Can't open '%.100s'", message_file_name(path));
    message_log_print_apart(shown, text);
  }
  return file;
}

// The header "k spacing min max". Values the grid code cannot work with are refused
// here with the same messages as an unreadable header.
static int read_header(VfsFile *hf, int *k, float *spacing, float *lo, float *hi) {
  int got = vfs_scanf(hf, "%d %f %f %f ", k, spacing, lo, hi);
  if (got < 4) {
    message_log_print("Bad height field parameters");
    message_log_print("Error reading heights");
    return 0;
  }
  // Each number may be finite while what the grid derives from them is not: the field's extent,
  // the reciprocal spacing of every query or the height range times the largest sample, the first
  // product of every height (all of them would come out non-finite).
  int size_ok = *k >= kMinSizeExponent && *k <= kMaxSizeExponent;
  float extent = size_ok ? *spacing * (float)(1 << (*k + 1)) : 0;
  if (!size_ok || !(*spacing > 0) || !isfinite(extent) || !isfinite(1.0f / *spacing) ||
      !isfinite(*lo) || !isfinite(*hi) || *hi < *lo || !isfinite((*hi - *lo) * 65535.0f)) {
    log_printf("terrain.hf: size %d, spacing %g, heights %g to %g cannot be used (size %d..%d, "
               "a spacing and extent above 0 and finite, a finite height range)\n",
               *k, *spacing, *lo, *hi, kMinSizeExponent, kMaxSizeExponent);
    message_log_print("Bad height field parameters");
    message_log_print("Error reading heights");
    return 0;
  }
  return 1;
}

static void set_height(Terrain *t, long i, unsigned v, float lo, float hi, Ripemd160 *digest) {
  t->heights[i] = lo + (hi - lo) * (float)v * 1.5259021896696422e-05f;
  uint8_t bytes[2] = {(uint8_t)(v & 255), (uint8_t)(v >> 8)};
  ripemd160_update(digest, bytes, 2);
}

// Raw samples after ':': n x n little-endian 16-bit values. A short block fails the load
// rather than leaving heights unread.
static int read_raw_heights(Terrain *t, VfsFile *hf, float lo, float hi, Ripemd160 *digest) {
  long total = (long)t->vertex_count * t->vertex_count, done = 0;
  uint8_t block[8192];
  while (done < total) {
    long want = total - done > 4096 ? 4096 : total - done;
    if (vfs_read(hf, block, (int)want * 2) != want * 2) {
      log_printf("terrain.hf: %ld of %ld height samples\n", done, total);
      message_log_print("Error reading heights");
      return 0;
    }
    for (long i = 0; i < want; i++)
      set_height(t, done + i, block[2 * i] | (block[2 * i + 1] << 8), lo, hi, digest);
    done += want;
  }
  return 1;
}

// Samples from "terrain.png", its last row and column repeated where it is small. Without a
// readable image the ground is flat at the minimum height; an image that is there but cannot be
// read says so instead of quietly flattening the track.
static void read_png_heights(Terrain *t, const char *folder, float lo, float hi,
                             Ripemd160 *digest) {
  char path[2048];
  track_path(path, sizeof(path), folder, "terrain.png");
  unsigned short *samples = nullptr;
  int w = 0, h = 0;
  int n = t->vertex_count;
  if (!image_read_png_gray16(path, &samples, &w, &h)) {
    samples = nullptr;
    VfsFile *probe = vfs_open(path, "rb");
    if (probe) {
      vfs_close(probe);
      char text[2200], shown[kMessageLogLineSize];
      snprintf(text, sizeof text, "Can't read '%.2048s': the ground is left flat", path);
      snprintf(shown, sizeof shown, "Can't read '%.60s': the ground is left flat",
               message_file_name(path));
      message_log_print_apart(shown, text);
    }
  }
  for (int row = 0; row < n; row++) {
    for (int col = 0; col < n; col++) {
      unsigned v = 0;
      if (samples) v = samples[(long)(row < h ? row : h - 1) * w + (col < w ? col : w - 1)];
      set_height(t, (long)row * n + col, v, lo, hi, digest);
    }
  }
  free(samples);
}

// Header, grid, heights and the level-of-detail metric.
static int load_heights(Terrain *t, const char *folder) {
  VfsFile *hf = track_file_open(folder, "terrain.hf", "rb", 1);
  if (!hf) return 0;
  int k;
  float spacing, lo, hi;
  if (!read_header(hf, &k, &spacing, &lo, &hi) || !terrain_grid_begin(t, k, spacing)) {
    vfs_close(hf);
    return 0;
  }
  t->min_height = lo;
  t->max_height = hi;
  Ripemd160 digest;
  ripemd160_init(&digest);
  int ok = 1;
  if (vfs_getc(hf) == ':')
    ok = read_raw_heights(t, hf, lo, hi, &digest);
  else
    read_png_heights(t, folder, lo, hi, &digest);
  if (ok && debug_level == 2) {
    char hex[41];
    ripemd160_final(&digest);
    digest_to_hex(digest.digest, hex);
    log_printf("Height field digest %s\n", hex);
  }
  if (ok) terrain_build_lod_metric(t, 2147483647);
  vfs_close(hf);
  return ok;
}

// "shadingx2.ppm" as stored, else "shading.ppm" halved.
static int load_shading(Terrain *t, const char *folder) {
  int halve = 0;
  VfsFile *file = track_file_open(folder, "shadingx2.ppm", "rb", 0);
  if (!file) {
    file = track_file_open(folder, "shading.ppm", "rb", 1);
    if (!file) return 0;
    halve = 1;
  }
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  int ok = image_read_rgb_file(file, &pixels, &w, &h);
  vfs_close(file);
  if (!ok) {
    message_log_print("Error reading shading");
    return 0;
  }
  int n = t->vertex_count;
  if (w != n || h != n) {
    say("Bad shading dimensions (%dx%d)", w, h);
    free(pixels);
    return 0;
  }
  long bytes = (long)n * n * 3;
  for (long i = 0; i < bytes; i++) t->shading[i] = halve ? pixels[i] >> 1 : pixels[i];
  free(pixels);
  return 1;
}

// "tileinfo", else the legacy "texturelist". A table without tiles is refused: the tile
// map could not point anywhere.
static int load_tiles(Terrain *t, const char *folder) {
  VfsFile *file = track_file_open(folder, "tileinfo", "rb", 0);
  const char *which = "tileinfo";
  if (file) {
    tileinfo_parse(t, file);
  } else {
    file = track_file_open(folder, "texturelist", "rb", 1);
    if (!file) return 0;
    which = "texturelist";
    texturelist_parse(t, file);
  }
  vfs_close(file);
  if (t->tile_count < 1) {
    log_printf("%s defines no tiles\n", which);
    say("Error reading %s", which);
    return 0;
  }
  return 1;
}

static int load_tile_map(Terrain *t, const char *folder) {
  VfsFile *file = track_file_open(folder, "tilemap", "rb", 1);
  if (!file) return 0;
  int ok = tile_map_read(t, file);
  vfs_close(file);
  if (!ok) message_log_print("Error reading tilemap");
  return ok;
}

// Rendering methods 2 and 3 only: the low-detail shading blocks.
static void load_low_detail(Terrain *t) {
  int cells = 1 << (t->size_exponent + 1);
  int b = ((cells / 64) + 6) / 7;
  t->low_detail_per_side = b;
  t->low_detail_textures = (unsigned *)checked_alloc(sizeof(unsigned) * b * b);
  memset(t->low_detail_textures, 0, sizeof(unsigned) * b * b);
  t->low_detail_dirty = (uint8_t *)checked_alloc((b * b + 7) / 8);
  ground_build_low_detail(t);
  memset(t->low_detail_dirty, 0, (b * b + 7) / 8);
  t->low_detail_next = 0;
  if (debug_level) {
    log_printf("%dx%d low detail textures needed for %dx%d field\n", b, b, cells, cells);
    log_printf("%lu bytes texture memory used after low detail ground textures\n",
               (unsigned long)texture_memory_bytes);
  }
}

// "shadows.pgm" (255 = lit in the file), inverted into shadow amounts.
static int load_shadows(Terrain *t, const char *folder) {
  VfsFile *file = track_file_open(folder, "shadows.pgm", "rb", 0);
  if (!file) return 1;
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  int ok = image_read_pgm(file, &pixels, &w, &h);
  vfs_close(file);
  if (!ok) {
    message_log_print("Error reading shadows");
    return 0;
  }
  int n = t->vertex_count;
  if (w != n || h != n) {
    log_printf("Bad shadow dimensions (%dx%d)\n", w, h);
    free(pixels);
    return 0;
  }
  for (long i = 0; i < (long)n * n; i++) t->shadow_amount[i] = (uint8_t)(255 - pixels[i]);
  free(pixels);
  return 1;
}

// The texture objects composition writes into, and every far patch to compose.
static void load_placeholders(Terrain *t, int with_gl) {
  static const int kBrightness[kNearLevels] = {255, 212, 170, 127, 85, 42};
  int patches = 1 << (t->size_exponent - 6);
  if (with_gl) {
    for (int level = 0; level < kNearLevels; level++)
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
          t->near_ring[level][i][j] = ground_create_placeholder(t, 64 >> level, kBrightness[level]);
    for (int i = 0; i < patches * patches; i++) t->far_patches[i] = ground_create_placeholder(t, 16, 0);
  }
  for (int i = 0; i < patches * patches; i++) bit_set(t->far_patch_dirty, i);
}

static int load_steps(Terrain *t, const char *folder, int method, int with_gl) {
  if (!load_heights(t, folder)) return 0;
  if (with_gl) {
    terrain_gl_choose_method(t, method);
  } else {
    t->texture_size = ground_texture_size < 256 ? ground_texture_size : 256;
  }
  if (!load_shading(t, folder)) return 0;
  if (debug_level)
    log_printf("%lu bytes texture memory used before ground tiles loaded\n",
               (unsigned long)texture_memory_bytes);
  if (!load_tiles(t, folder)) return 0;
  if (debug_level)
    log_printf("%lu bytes texture memory used after ground tiles loaded\n",
               (unsigned long)texture_memory_bytes);
  if (!load_tile_map(t, folder)) return 0;
  if (with_gl && (t->rendering_method == kRenderingCopy ||
                  t->rendering_method == kRenderingFramebuffer))
    load_low_detail(t);
  if (!load_shadows(t, folder)) return 0;
  load_placeholders(t, with_gl);
  decals_load(t, folder);
  return 1;
}

// Loading over a loaded record releases it first (the record is static, so its pointers are
// either null or its own).
int terrain_load(Terrain *t, const char *folder, int method) {
  terrain_free(t);
  if (load_steps(t, folder, method, 1)) return 1;
  terrain_free(t);
  return 0;
}

int terrain_load_grid(Terrain *t, const char *folder) {
  terrain_free(t);
  if (load_steps(t, folder, 0, 0)) return 1;
  terrain_free(t);
  return 0;
}

void terrain_free(Terrain *t) {
  terrain_gl_release(t);
  grow_array_free(t->decal_list);
  grow_array_free(t->decal_query[0]);
  grow_array_free(t->decal_query[1]);
  for (GrowArray *cell : t->decal_buckets.cells) grow_array_free(cell);
  free(t->heights);
  free(t->lod_metric);
  free(t->lod_metric_next);
  free(t->low_detail_textures);
  free(t->shading);
  free(t->shadow_amount);
  free(t->tile_map);
  free(t->node_active);
  free(t->low_detail_dirty);
  free(t->far_patch_dirty);
  free(t->far_patches);
  terrain_reset(t);
}

// ---- Saving -----------------------------------------------------------------------------------

// A track file is written beside its final name and renamed over it once written whole, so a
// save that fails part-way leaves the old file.
static int open_for_saving(const char *folder, const char *name, ReplacingFile *out) {
  char path[2048];
  track_path(path, sizeof(path), folder, name);
  if (saving_file_open(path, out)) return 1;
  say("Can't open '%s'", name);
  return 0;
}

static int finish_saving(ReplacingFile *out, int ok, const char *name) {
  if (!ok) {
    replacing_file_abandon(out);
    return 0;
  }
  if (replacing_file_commit(out)) return 1;
  say("Error writing '%s'", name);
  return 0;
}

static int write_all(VfsFile *file, const void *bytes, long count, const char *name) {
  const uint8_t *p = (const uint8_t *)bytes;
  while (count > 0) {
    int chunk = count > (1 << 20) ? (1 << 20) : (int)count;
    if (vfs_write(file, p, chunk) != chunk) {
      say("Error writing '%s'", name);
      return 0;
    }
    p += chunk;
    count -= chunk;
  }
  return 1;
}

static int save_height_field(Terrain *t, const char *folder) {
  int n = t->vertex_count;
  long total = (long)n * n;
  float lo = t->heights[0], hi = t->heights[0];
  for (long i = 1; i < total; i++) {
    if (t->heights[i] < lo) lo = t->heights[i];
    if (t->heights[i] > hi) hi = t->heights[i];
  }
  t->min_height = lo;
  t->max_height = hi;
  unsigned short *samples = (unsigned short *)checked_alloc(total * sizeof(unsigned short));
  float scale = hi > lo ? 1.0f / (hi - lo) : 0.0f;
  for (long i = 0; i < total; i++) {
    float v = (t->heights[i] - lo) * scale * 65535.0f + 0.5f;
    // Rounding can never carry the top sample past 65535, but a NaN height must not reach the
    // conversion.
    samples[i] = !(v >= 0) ? 0 : (v >= 65535.0f ? 65535 : (unsigned short)(int)v);
  }
  // Both files are written beside their final names; the header that gives the picture's range
  // is put in place only once the picture is whole, and the picture right after it.
  ReplacingFile hf, png;
  if (!open_for_saving(folder, "terrain.hf", &hf)) {
    free(samples);
    return 0;
  }
  if (!open_for_saving(folder, "terrain.png", &png)) {
    replacing_file_abandon(&hf);
    free(samples);
    return 0;
  }
  int ok = image_write_png_gray16_to(png.file, samples, n, n) && replacing_file_close(&png);
  free(samples);
  if (!ok) say("Error writing '%s'", "terrain.png");
  vfs_printf(hf.file, "%d %f %f %f\n", t->size_exponent, t->spacing, lo, hi);
  ok = finish_saving(&hf, ok, "terrain.hf");
  if (!ok) {
    replacing_file_abandon(&png);
  } else if (!replacing_file_commit(&png)) {
    say("Error writing '%s'", "terrain.png");
    ok = 0;
  }
  return ok;
}

static int save_shading(const Terrain *t, const char *folder, const char *name, int doubled) {
  ReplacingFile out;
  if (!open_for_saving(folder, name, &out)) return 0;
  VfsFile *file = out.file;
  int n = t->vertex_count;
  vfs_printf(file, "P6\n%d %d\n255\n", n, n);
  long bytes = (long)n * n * 3;
  int ok = 1;
  if (doubled) {
    uint8_t row[3 * 8193];
    for (int r = 0; r < n && ok; r++) {
      const uint8_t *src = t->shading + (long)r * n * 3;
      for (int i = 0; i < n * 3; i++) row[i] = src[i] >= 128 ? 255 : (uint8_t)(src[i] * 2);
      ok = write_all(file, row, (long)n * 3, name);
    }
  } else {
    ok = write_all(file, t->shading, bytes, name);
  }
  return finish_saving(&out, ok, name);
}

int terrain_save_to(Terrain *t, const char *folder) {
  if (!t->heights) return 0;
  if (!save_height_field(t, folder)) return 0;
  if (!save_shading(t, folder, "shading.ppm", 1)) return 0;
  if (!save_shading(t, folder, "shadingx2.ppm", 0)) return 0;
  ReplacingFile tiles;
  if (!open_for_saving(folder, "tilemap", &tiles)) return 0;
  int ok = tile_map_write(t, tiles.file);
  if (!ok) say("Error writing '%s'", "tilemap");
  if (!finish_saving(&tiles, ok, "tilemap")) return 0;
  if (t->decal_list && !decals_save(t, folder)) return 0;
  return 1;
}

int terrain_save(Terrain *t) {
  if (!track_dir) return 0;
  char folder[1100];
  snprintf(folder, sizeof(folder), "@%s", track_dir);
  return terrain_save_to(t, folder);
}
