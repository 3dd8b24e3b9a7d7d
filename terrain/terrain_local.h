// Internals shared by the terrain files: grid index helpers and the GL edge of loading.
#pragma once

#include <math.h>
#include <stdint.h>

#include "terrain/terrain.h"

// Clamps a vertex index into 0..n-1.
static inline int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// A grid coordinate (x / spacing) limited to lo..hi in float, so that NaN (which fails every
// comparison and becomes lo) and huge values never reach a float-to-int conversion.
static inline float grid_limit(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

static inline float vertex_height(const Terrain *t, int col, int row) {
  int n = t->vertex_count;
  return t->heights[clamp_index(row, n) * n + clamp_index(col, n)];
}

// v >> shift rounded toward minus infinity, also for negative v.
static inline int floor_shift(int v, int shift) {
  return v >= 0 ? v >> shift : -((-v + (1 << shift) - 1) >> shift);
}

// First texture column (or row) of the near-ring window of level L for a viewer in grid cell
// cell: clamp(((cell - 2^L) >> (L + 1)) - 1, 0, 2^(k-L) - 4), never below 0.
static inline int near_ring_origin(const Terrain *t, int level, int cell) {
  int v = floor_shift(cell - (1 << level), level + 1) - 1;
  int hi = (1 << (t->size_exponent - level)) - 4;
  if (v > hi) v = hi;
  return v < 0 ? 0 : v;
}

// Bit arrays of the record.
static inline void bit_set(uint8_t *bits, int i) { bits[i >> 3] |= (uint8_t)(1 << (i & 7)); }
static inline int bit_get(const uint8_t *bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// Puts the record back to its unloaded state (the first thing loading does); frees nothing.
void terrain_reset(Terrain *t);

// Sets the grid geometry for size exponent k and spacing and allocates the grid's buffers
// (heights 0, shading 128, no shadow, tile 0 everywhere); 0 for k outside
// kMinSizeExponent..kMaxSizeExponent or a spacing that is not above 0.
int terrain_grid_begin(Terrain *t, int k, float spacing);

// Resets the tile tables to no tiles with the default curves and roost slots.
void tiles_reset(Terrain *t);

// The GL edge of loading and freeing: the rendering method (framebuffer object for method 3),
// and deleting every texture and the framebuffer the record made.
void terrain_gl_choose_method(Terrain *t, int method);
void terrain_gl_release(Terrain *t);

// Sets the GL fog from fog_density and fog_colour.
void lighting_apply_fog();

// ---- Numbers from track files ------------------------------------------------------------------
// A number that is NaN or infinite never reaches the track: the entry holding it is refused with
// a message naming the file and the line. A number too large for a float counts as infinite
// (vfs_scanf reads it as the largest float).

// 1 when all count numbers are finite (vfs_float_ok).
int track_numbers_finite(const float *v, int count);

// 1 when (x, z) lies on the loaded ground (0..extent on both axes), or when no ground is loaded.
int track_point_on_field(float x, float z);

// The message for a refused entry: "<file> line <line>: ignoring <what>: <why>", whole in the
// log file; on screen the file goes by its data name or last path part, so the reason shows.
void track_entry_refused(const char *file, int line, const char *what, const char *why);

// 1 once the game is asked to quit (quit_signal_received): the rest of the track file from line
// on is left out, with a log line, so that the load ends at once and the shutdown follows.
int track_file_quitting(const char *file, int line);

// The spelling of a name that passed track_name_ok under which the caches are asked for its
// file: a leading "!" and "@" kept, the rest plain (vfs_name_plain: empty and "." parts left out,
// '\' as '/'), so that "@x", "@./x" and "@.//x" load one picture or model. out (size bytes)
// holds it; null when nothing is left of the name or it does not fit.
const char *track_name_plain(const char *name, char *out, int size);

// name when a track file may give it to the file layer (track_name_ok); otherwise null after
// "Warning: ignoring file name '%s'" in the message log, and the object goes on without it.
const char *track_name_checked(const char *name);

// A track object's picture or model name as the caches are asked for it: track_name_checked,
// then track_name_plain into out (size bytes). Null for a null name, or as those give.
const char *track_name_to_load(const char *name, char *out, int size);

// Near-ring entries of levels ground_texture_lowest_level..5 over cells (x0, z0)..(x1, z1)
// (inclusive) that are up to date become stale as of this frame_stamp.
void ground_mark_near_ring(Terrain *t, int x0, int z0, int x1, int z1);

// The level of an RGBA or RGB mip chain: *width and *height become that level's size.
const uint8_t *mip_chain_level(const uint8_t *pixels, int *width, int *height, int channels,
                               int level);

// What ground_raster_triangle samples: an RGBA picture level and the affine map from image
// pixels to its texels in 16.16 fixed point (u0, v0 at the centre of image pixel (0, 0), and the
// change per pixel along x and y).
struct DecalSampler {
  const uint8_t *texels;
  int width, height;
  long long u0, v0;
  int du_dx, dv_dx, du_dy, dv_dy;
};

// Blends the sampler over the pixels of the S x S RGB image whose centres lie inside the triangle
// (pixel coordinates): bilinear where a step is below one texel, else nearest, alpha 255 writing
// the colour and 0 leaving the pixel.
void ground_raster_triangle(uint8_t *image, int size, const float corners[3][2],
                            const DecalSampler *sampler);
