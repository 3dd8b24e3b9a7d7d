// Baked ground shading: the light of one vertex from the sun and its neighbours, recomputing
// rectangles after edits, the dithered nudges deformation makes, and marking the ground textures
// that must be recomposed.
#include <math.h>
#include <string.h>

#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

int shading_dither_tick;

// The eight ring neighbours of a vertex in fan order.
static const int kRing[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};

static uint8_t shade_byte(float c) {
  float v = c * 0.5f * 255.0f;
  if (!(v >= 0)) return 0;  // also NaN
  if (v >= 255.0f) return 255;
  return (uint8_t)(int)v;
}

void terrain_shade_cell(const Terrain *t, int col, int row, uint8_t rgb[3]) {
  int n = t->vertex_count;
  col = clamp_index(col, n);
  row = clamp_index(row, n);
  float h0 = vertex_height(t, col, row);
  // Neighbour positions relative to the vertex. Heights come from clamped indices, positions
  // do not: at the border the ground continues flat at the border's height instead of folding
  // a neighbour onto the vertex (which would leave a triangle without a normal).
  float p[8][3];
  for (int i = 0; i < 8; i++) {
    p[i][0] = (float)kRing[i][0] * t->spacing;
    p[i][1] = vertex_height(t, col + kRing[i][0], row + kRing[i][1]) - h0;
    p[i][2] = (float)kRing[i][1] * t->spacing;
  }
  float sum[3] = {0, 0, 0};
  for (int i = 0; i < 8; i++) {
    const float *a = p[i], *b = p[(i + 1) & 7];
    float nx = a[1] * b[2] - a[2] * b[1];
    float ny = a[2] * b[0] - a[0] * b[2];
    float nz = a[0] * b[1] - a[1] * b[0];
    if (ny < 0) nx = -nx, ny = -ny, nz = -nz;
    float len = sqrtf(nx * nx + ny * ny + nz * nz);
    if (!(len > 0)) continue;
    sum[0] += nx / len;
    sum[1] += ny / len;
    sum[2] += nz / len;
  }
  float len = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  const Lighting &light = track_lighting;
  float d = 0;
  if (len > 0) {
    d = (sum[0] * light.sun_vector[0] + sum[1] * light.sun_vector[1] +
         sum[2] * light.sun_vector[2]) / len;
    if (!(d >= 0)) d = 0;
    if (d > 1) d = 1;
  }
  d = d * (1.0f - (float)t->shadow_amount[(long)row * n + col] * 0.003921569f);
  for (int k = 0; k < 3; k++) rgb[k] = shade_byte(light.sun_colour[k] * d + light.ambient[k]);
}

void terrain_reshade_rect(Terrain *t, int col0, int row0, int col1, int row1) {
  int n = t->vertex_count;
  col0 = clamp_index(col0, n);
  row0 = clamp_index(row0, n);
  col1 = clamp_index(col1, n);
  row1 = clamp_index(row1, n);
  for (int row = row0; row <= row1; row++)
    for (int col = col0; col <= col1; col++)
      terrain_shade_cell(t, col, row, t->shading + ((long)row * n + col) * 3);
  // A vertex's shading reaches into the cells on both of its sides.
  terrain_mark_textures_dirty(t, col0 - 1, row0 - 1, col1, row1);
}

void terrain_adjust_cell_shading(Terrain *t, int col, int row, float weight, const int target[3]) {
  int n = t->vertex_count;
  col = clamp_index(col, n);
  row = clamp_index(row, n);
  uint8_t computed[3];
  terrain_shade_cell(t, col, row, computed);
  uint8_t *stored = t->shading + ((long)row * n + col) * 3;
  uint32_t hash = (uint32_t)shading_dither_tick + (uint32_t)row + (uint32_t)col;
  hash = hash * 1103515245u + 12345u;
  float threshold = (float)((double)((hash >> 16) & 4095) * 0.0002442002442002442);
  for (int k = 0; k < 3; k++) {
    int offset = (int)stored[k] - (int)computed[k];
    float o = (float)(target[k] - offset) * weight;
    if (o != o) o = 0;                 // a NaN weight moves nothing
    if (o < -512.0f) o = -512.0f;      // any larger step saturates anyway
    if (o > 512.0f) o = 512.0f;
    float whole = floorf(o);
    int step = (int)whole + (o - whole > threshold ? 1 : 0);
    int v = (int)stored[k] + step;
    stored[k] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

static int clamp_range(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Near-ring entries of levels lowest..5 over cells (x0, z0)..(x1, z1) that are up to date
// become stale as of this frame.
void ground_mark_near_ring(Terrain *t, int x0, int z0, int x1, int z1) {
  int lowest = ground_texture_lowest_level < 0 ? 0 : ground_texture_lowest_level;
  for (int level = lowest; level < kNearLevels; level++) {
    int c0 = near_ring_origin(t, level, t->viewer_cell[0]);
    int r0 = near_ring_origin(t, level, t->viewer_cell[1]);
    for (int i = 0; i < 4; i++) {
      int zs = (r0 + i) << (level + 1), ze = (r0 + i + 1) << (level + 1);
      if (ze < z0 || zs > z1) continue;
      for (int j = 0; j < 4; j++) {
        int xs = (c0 + j) << (level + 1), xe = (c0 + j + 1) << (level + 1);
        if (xe < x0 || xs > x1) continue;
        if (t->near_stamp[level][i][j] == 0) t->near_stamp[level][i][j] = t->frame_stamp;
      }
    }
  }
}

void terrain_mark_textures_dirty(Terrain *t, int x0, int z0, int x1, int z1) {
  if (!t->heights) return;
  if (t->rendering_method == kRenderingCopy || t->rendering_method == kRenderingFramebuffer) {
    int b = t->low_detail_per_side;
    if (!t->low_detail_dirty || b < 1) return;
    for (int bz = clamp_range(z0 / 448, 0, b - 1); bz <= clamp_range(z1 / 448, 0, b - 1); bz++)
      for (int bx = clamp_range(x0 / 448, 0, b - 1); bx <= clamp_range(x1 / 448, 0, b - 1); bx++)
        bit_set(t->low_detail_dirty, bz * b + bx);
    return;
  }
  int patches = 1 << (t->size_exponent - 6);
  if (t->far_patch_dirty) {
    int px0 = clamp_range(floor_shift(x0, 7), 0, patches - 1);
    int px1 = clamp_range(floor_shift(x1, 7), 0, patches - 1);
    int pz0 = clamp_range(floor_shift(z0, 7), 0, patches - 1);
    int pz1 = clamp_range(floor_shift(z1, 7), 0, patches - 1);
    for (int pz = pz0; pz <= pz1; pz++)
      for (int px = px0; px <= px1; px++) bit_set(t->far_patch_dirty, pz * patches + px);
  }
  ground_mark_near_ring(t, x0, z0, x1, z1);
}
