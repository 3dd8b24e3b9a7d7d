// The terrain record and the questions the game asks of the ground: height, normal, the
// orientation of something standing on it, the tile under a point, and deformation by clods.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "services/small.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

static Terrain the_terrain;
Terrain *track_terrain = &the_terrain;
const char *track_dir;

// The Compatibility preset's values, until the front end derives them from the settings.
int ground_texture_size = 64;
float terrain_lod_tolerance = 0.125f / 70.0f;
int ground_texture_lowest_level = 1;
int mmx_available;

void terrain_reset(Terrain *t) {
  t->heights = nullptr;
  t->lod_metric = nullptr;
  t->lod_metric_next = nullptr;
  t->low_detail_textures = nullptr;
  t->shading = nullptr;
  t->shadow_amount = nullptr;
  t->tile_map = nullptr;
  t->node_active = nullptr;
  t->low_detail_dirty = nullptr;
  t->far_patch_dirty = nullptr;
  t->far_patches = nullptr;
  t->decal_list = nullptr;
  memset(&t->decal_buckets, 0, sizeof(t->decal_buckets));
  t->decal_query[0] = t->decal_query[1] = nullptr;
  memset(t->near_ring, 0, sizeof(t->near_ring));
  memset(t->near_state, 0, sizeof(t->near_state));
  memset(t->near_stamp, 0, sizeof(t->near_stamp));
  memset(t->tile_textures, 0, sizeof(t->tile_textures));
  memset(t->tile_images, 0, sizeof(t->tile_images));
  t->viewer_cell[0] = t->viewer_cell[1] = -1000000;
  t->frame_stamp = 0;
  t->modified = 0;
  t->edit_lock = 0;
  t->rendering_method = kRenderingNone;
  t->framebuffer = 0;
  t->texture_size = 128;
  t->tile_count = 0;
  t->size_exponent = 0;
  t->vertex_count = 0;
  t->low_detail_per_side = 0;
}

static int node_count(int k) { return (int)(((1LL << (2 * (k + 1))) - 1) / 3); }

// Grid geometry and the buffers every loaded terrain has, zeroed; the metric builder at its
// start. k and spacing are already checked.
static void allocate_grid(Terrain *t, int k, float spacing) {
  int n = (1 << (k + 1)) + 1;
  long vertices = (long)n * n;
  long tiles = 1L << (2 * k);
  int nodes = node_count(k);
  t->size_exponent = k;
  t->vertex_count = n;
  t->spacing = spacing;
  t->tile_size = 2 * spacing;
  t->extent = (float)(n - 1) * spacing;
  t->lod_tolerance = terrain_lod_tolerance;
  t->height_generation = 1;
  t->metric_generation = 0;
  t->metric_budget = 0;
  t->metric_level = k;
  t->metric_column = t->metric_row = 0;
  t->metric_triangle = t->metric_triangle_row = 0;
  t->metric_error = 0;
  t->node_active = (uint8_t *)checked_alloc((nodes + 7) / 8);
  memset(t->node_active, 0, (nodes + 7) / 8);
  t->heights = (float *)checked_alloc(vertices * sizeof(float));
  memset(t->heights, 0, vertices * sizeof(float));
  t->lod_metric = (float *)checked_alloc((long)nodes * sizeof(float));
  t->lod_metric_next = (float *)checked_alloc((long)nodes * sizeof(float));
  memset(t->lod_metric, 0, (long)nodes * sizeof(float));
  memset(t->lod_metric_next, 0, (long)nodes * sizeof(float));
  t->shading = (uint8_t *)checked_alloc(vertices * 3);
  memset(t->shading, 128, vertices * 3);
  t->shadow_amount = (uint8_t *)checked_alloc(vertices);
  memset(t->shadow_amount, 0, vertices);
  t->tile_map = (uint8_t *)checked_alloc(tiles);
  memset(t->tile_map, 0, tiles);
  int patches = 1 << (k - 6);
  t->far_patches = (unsigned *)checked_alloc(sizeof(unsigned) * patches * patches);
  memset(t->far_patches, 0, sizeof(unsigned) * patches * patches);
  t->far_patch_dirty = (uint8_t *)checked_alloc((patches * patches + 7) / 8);
  memset(t->far_patch_dirty, 0, (patches * patches + 7) / 8);
}

// Called by the loader with the header's values; 0 for a size the rest of the ground code
// cannot work with.
int terrain_grid_begin(Terrain *t, int k, float spacing) {
  if (k < kMinSizeExponent || k > kMaxSizeExponent || !(spacing > 0) || !isfinite(spacing))
    return 0;
  allocate_grid(t, k, spacing);
  return 1;
}

int terrain_create_flat(Terrain *t, int k, float spacing) {
  terrain_free(t);
  if (!terrain_grid_begin(t, k, spacing)) return 0;
  t->min_height = t->max_height = 0;
  tiles_reset(t);
  t->tile_count = 1;
  t->tile_relations[0] = 0;
  terrain_reshade_rect(t, 0, 0, t->vertex_count - 1, t->vertex_count - 1);
  return 1;
}

// The triangle of the cell under world (x, z): the cell's first vertex, the fractions (s, t)
// inside it and which of its two triangles holds the point.
enum { kEvenLow, kEvenHigh, kOddLow, kOddHigh };

struct CellTriangle {
  int col, row;
  float s, t;
  int which;
};

static CellTriangle triangle_under(const Terrain *terrain, float x, float z) {
  float inv = 1.0f / terrain->spacing;
  // Two cells beyond the border every vertex of the cell is clamped to the same border vertex
  // along that axis, so limiting there changes no height and keeps NaN out of the conversion.
  float hi = (float)terrain->vertex_count + 1.0f;
  float fx = grid_limit(x * inv, -2.0f, hi);
  float fz = grid_limit(z * inv, -2.0f, hi);
  CellTriangle c;
  c.col = (int)floorf(fx);
  c.row = (int)floorf(fz);
  c.s = fx - (float)c.col;
  c.t = fz - (float)c.row;
  if (((c.col + c.row) & 1) == 0)
    c.which = c.t <= c.s ? kEvenLow : kEvenHigh;
  else
    c.which = c.s + c.t <= 1.0f ? kOddLow : kOddHigh;
  return c;
}

// The triangle's vertices as offsets from the cell's first vertex.
static const int kTriangleVertex[4][3][2] = {
    {{0, 0}, {1, 0}, {1, 1}},  // even cell, t <= s
    {{0, 0}, {0, 1}, {1, 1}},  // even cell, t > s
    {{0, 0}, {1, 0}, {0, 1}},  // odd cell, s + t <= 1
    {{1, 0}, {0, 1}, {1, 1}},  // odd cell, s + t > 1
};

float terrain_height_at(const Terrain *terrain, float x, float z) {
  CellTriangle c = triangle_under(terrain, x, z);
  float h00 = vertex_height(terrain, c.col, c.row);
  float h10 = vertex_height(terrain, c.col + 1, c.row);
  float h01 = vertex_height(terrain, c.col, c.row + 1);
  float h11 = vertex_height(terrain, c.col + 1, c.row + 1);
  switch (c.which) {
    case kEvenLow: return h00 + c.s * (h10 - h00) + c.t * (h11 - h10);
    case kEvenHigh: return h00 + c.t * (h01 - h00) + c.s * (h11 - h01);
    case kOddLow: return h00 + c.s * (h10 - h00) + c.t * (h01 - h00);
    default: return h11 + (1.0f - c.s) * (h01 - h11) + (1.0f - c.t) * (h10 - h11);
  }
}

void terrain_normal_at(const Terrain *terrain, float x, float z, float normal[3]) {
  CellTriangle c = triangle_under(terrain, x, z);
  float p[3][3];
  for (int i = 0; i < 3; i++) {
    int col = c.col + kTriangleVertex[c.which][i][0];
    int row = c.row + kTriangleVertex[c.which][i][1];
    p[i][0] = (float)col * terrain->spacing;
    p[i][1] = vertex_height(terrain, col, row);
    p[i][2] = (float)row * terrain->spacing;
  }
  float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
  normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
  normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
  if (normal[1] < 0) {
    normal[0] = -normal[0];
    normal[1] = -normal[1];
    normal[2] = -normal[2];
  }
}

static void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Scales v to unit length; 0 (v untouched) when it has no usable length.
static int normalise(float v[3]) {
  float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > 0) || !isfinite(len)) return 0;
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
  return 1;
}

void terrain_aligned_orientation(float rotation[9], float x, float z, float yaw) {
  if (yaw >= 3.25f) {
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(rotation, kIdentity, sizeof(kIdentity));
    return;
  }
  float first[3] = {cosf(yaw), 0, -sinf(yaw)};
  float third[3];
  float up[3] = {0, 1, 0};
  const Terrain *t = track_terrain;
  if (!(yaw <= -6.283185307179586f) && t->heights) {
    float h0 = terrain_height_at(t, x, z);
    float hx = terrain_height_at(t, x + 1, z);
    float hz = terrain_height_at(t, x, z + 1);
    float dx = (x + 1.0f) - x, dz = (z + 1.0f) - z;  // in float: 0 far from the origin
    up[0] = -(hx - h0) * dz;
    up[1] = dx * dz;
    up[2] = -(hz - h0) * dx;
    // Far from the origin x + 1 may equal x; a vertical up is then the only sensible answer.
    if (!normalise(up)) up[0] = 0, up[1] = 1, up[2] = 0;
  }
  cross(first, up, third);
  normalise(third);
  cross(up, third, first);
  normalise(up);
  for (int r = 0; r < 3; r++) {
    rotation[r * 3 + 0] = first[r];
    rotation[r * 3 + 1] = up[r];
    rotation[r * 3 + 2] = third[r];
  }
}

int terrain_tile_at(const Terrain *terrain, float x, float z) {
  int side = 1 << terrain->size_exponent;
  float scale = (1.0f / terrain->spacing) * 0.5f;
  float fc = grid_limit(x * scale, 0.0f, (float)(side - 1));
  float fr = grid_limit(z * scale, 0.0f, (float)(side - 1));
  return terrain->tile_map[(int)fr * side + (int)fc];
}

void terrain_deform(Terrain *t, float x, float z, float amount) {
  if (amount == 0 || !t->heights) return;
  if (!isfinite(x) || !isfinite(z) || !isfinite(amount)) return;
  int n = t->vertex_count;
  float inv = 1.0f / t->spacing;
  // Beyond 3 grid units outside, every affected vertex is outside the field either way.
  float fx = grid_limit(x * inv, -3.0f, (float)n + 2.0f);
  float fz = grid_limit(z * inv, -3.0f, (float)n + 2.0f);
  int col0 = (int)floorf(fx) - 1, row0 = (int)floorf(fz) - 1;
  float weight[4][4], sum = 0;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      float dx = (float)(col0 + c) - fx, dz = (float)(row0 + r) - fz;
      float d = sqrtf(dx * dx + dz * dz);
      float u = d * 0.5f;
      weight[r][c] = d < 2.0f ? 1.0f - 3.0f * u * u + 2.0f * u * u * u : 0.0f;
      sum += weight[r][c];
    }
  }
  static const int kEarth[3] = {-32, -64, -64};
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      int col = col0 + c, row = row0 + r;
      float w = weight[r][c] / sum;
      int offsets[9][3];
      for (int i = 0; i < 9; i++) {
        int nc = clamp_index(col + i % 3 - 1, n), nr = clamp_index(row + i / 3 - 1, n);
        uint8_t now[3];
        terrain_shade_cell(t, nc, nr, now);
        const uint8_t *stored = t->shading + ((long)nr * n + nc) * 3;
        for (int k = 0; k < 3; k++) offsets[i][k] = (int)stored[k] - (int)now[k];
      }
      float h = vertex_height(t, col, row) + amount * w;
      if (col >= 0 && col < n && row >= 0 && row < n && !t->edit_lock) {
        t->heights[(long)row * n + col] = h;
        t->modified = 1;
        if (h > t->max_height) t->max_height = h;
        if (h < t->min_height) t->min_height = h;
      }
      for (int i = 0; i < 9; i++)
        terrain_adjust_cell_shading(t, col + i % 3 - 1, row + i / 3 - 1, 1.0f, offsets[i]);
      terrain_adjust_cell_shading(t, col, row, w / 16.0f, kEarth);
    }
  }
}

void terrain_frame_update(Terrain *t) {
  if (!t->heights) return;
  terrain_build_lod_metric(t, 1000);
  if (t->rendering_method == kRenderingCopy || t->rendering_method == kRenderingFramebuffer)
    ground_refresh_low_detail(t, 1);
}

void terrain_full_update(Terrain *t) {
  if (!t->heights) return;
  terrain_build_lod_metric(t, 2147483647);
  if (t->rendering_method == kRenderingCopy || t->rendering_method == kRenderingFramebuffer)
    ground_refresh_low_detail(t, 1);
  t->viewer_cell[0] = t->viewer_cell[1] = -1000000;
}
