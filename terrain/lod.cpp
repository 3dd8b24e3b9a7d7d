// The view-dependent level-of-detail mesh of the ground: a restricted quadtree over the height
// grid whose per-node error metric is built in resumable slices, refined every frame around the
// viewer and drawn back to front as triangle fans that drop the edge midpoints a coarser
// neighbour does not have, so the mesh never cracks.
//
// Node (l, col, row) has the index (4^l - 1)/3 + row 2^l + col and a half side of h = 2^(k-l)
// cells; its centre vertex is ((2col + 1)h, (2row + 1)h) and its ring the centre +-h.
#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "services/model.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

TerrainFanSink terrain_fan_sink;
void *terrain_fan_sink_user;

static inline int level_offset(int level) { return (int)(((1LL << (2 * level)) - 1) / 3); }
static inline int node_index(int level, int col, int row) {
  return level_offset(level) + (row << level) + col;
}

// ---- Metric -------------------------------------------------------------------------------------

static const int kChildOffset[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// The eight child-level nodes around a 2 x 2 children block, from its first child.
static const int kBlockNeighbour[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1},
                                          {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};

// One of a node's two triangles: its right-angle corner and the directions of its legs along x
// and z (in cells), the legs 2h long. The first corner of each triangle as the node splits it.
struct MetricTriangle {
  int x, z;    // right-angle corner (grid column, row)
  int sx, sz;  // +1 or -1
};

static MetricTriangle node_triangle(int level, int col, int row, int k, int which) {
  int h = 1 << (k - level);
  int xs = 2 * col * h, xe = xs + 2 * h, zs = 2 * row * h, ze = zs + 2 * h;
  // Equal parity splits along A-E into (B, A, E) and (C, E, A); else along B-C into (E, C, B)
  // and (A, B, C). The first corner of each is the right angle.
  if (((col ^ row) & 1) == 0)
    return which == 0 ? MetricTriangle{xs, zs, 1, 1} : MetricTriangle{xe, ze, -1, -1};
  return which == 0 ? MetricTriangle{xs, ze, 1, -1} : MetricTriangle{xe, zs, -1, 1};
}

// The largest error of triangle row v (samples u = 0..2h - v) against the triangle's plane.
static float triangle_row_error(const Terrain *t, const MetricTriangle &tri, int side, int v) {
  int n = t->vertex_count;
  const float *hs = t->heights;
  float h0 = hs[(long)tri.z * n + tri.x];
  float hx = hs[(long)tri.z * n + (tri.x + tri.sx * side)];
  float hz = hs[(long)(tri.z + tri.sz * side) * n + tri.x];
  float inv = 1.0f / (float)side;
  float gx = (hx - h0) * inv, gz = (hz - h0) * inv;
  int zrow = tri.z + tri.sz * v;
  const float *line = hs + (long)zrow * n;
  float base = h0 + gz * (float)v;
  float worst = 0;
  for (int u = 0; u <= side - v; u++) {
    float e = fabsf(line[tri.x + tri.sx * u] - (base + gx * (float)u));
    if (e > worst) worst = e;
  }
  return worst;
}

// The value of a measured node: its own error term and, above the finest level, its children's
// values and the reach of the child-level neighbours around its children block.
static float node_value(Terrain *t, int level, int col, int row, float error) {
  float tol = t->lod_tolerance;
  // "--detail" reaches here unclamped; a tolerance of 0 would make every value NaN and leave the
  // whole field coarse.
  if (!(tol > 1e-9f)) tol = 1e-9f;
  float scale = ldexpf(t->extent, -level);
  float r = scale * 0.7071067811865476f;
  float v = error / tol + r;
  v *= v;
  if (level == t->size_exponent) return v;
  const float *next = t->lod_metric_next;
  int side = 1 << (level + 1);
  for (const int *c : kChildOffset) {
    float child = next[node_index(level + 1, 2 * col + c[0], 2 * row + c[1])];
    if (child > v) v = child;
  }
  float m = 0;
  for (const int *d : kBlockNeighbour) {
    int nc = 2 * col + d[0], nr = 2 * row + d[1];
    if (nc < 0 || nc >= side || nr < 0 || nr >= side) continue;
    float value = next[node_index(level + 1, nc, nr)];
    if (value > m) m = value;
  }
  float reach = sqrtf(m) + scale * 3.1622776985168457f * 0.50048828125f;
  reach *= reach;
  return reach > v ? reach : v;
}

int terrain_build_lod_metric(Terrain *t, int budget) {
  if (!t->heights) return 1;
  if (t->metric_generation == t->height_generation) return 1;
  int k = t->size_exponent;
  if (t->metric_generation >= 0) {
    t->metric_generation = -t->height_generation;
    t->metric_level = k;
    t->metric_column = t->metric_row = 0;
    t->metric_triangle = t->metric_triangle_row = 0;
    t->metric_error = 0;
  }
  long long left = budget;
  while (t->metric_level >= 0) {
    int level = t->metric_level, col = t->metric_column, row = t->metric_row;
    int side = 2 << (k - level);
    while (t->metric_triangle < 2) {
      MetricTriangle tri = node_triangle(level, col, row, k, t->metric_triangle);
      if (t->metric_triangle_row == 0) left -= 10;
      while (t->metric_triangle_row <= side) {
        int v = t->metric_triangle_row;
        float e = triangle_row_error(t, tri, side, v);
        if (e > t->metric_error) t->metric_error = e;
        left -= side - v + 1;
        t->metric_triangle_row++;
        if (left < 0 && t->metric_triangle_row <= side) return 0;
      }
      t->metric_triangle++;
      t->metric_triangle_row = 0;
      if (left < 0 && t->metric_triangle < 2) return 0;
    }
    t->lod_metric_next[node_index(level, col, row)] = node_value(t, level, col, row, t->metric_error);
    t->metric_triangle = 0;
    t->metric_error = 0;
    if (++t->metric_column == (1 << level)) {
      t->metric_column = 0;
      if (++t->metric_row == (1 << level)) {
        t->metric_row = 0;
        t->metric_level--;
      }
    }
    if (left < 0 && t->metric_level >= 0) return 0;
  }
  float *swap = t->lod_metric;
  t->lod_metric = t->lod_metric_next;
  t->lod_metric_next = swap;
  t->metric_level = k;
  t->metric_column = t->metric_row = 0;
  t->metric_generation = -t->metric_generation;
  return 1;
}

// ---- Refinement ---------------------------------------------------------------------------------

void terrain_refine_node(Terrain *t, int level, int col, int row) {
  int h = 1 << (t->size_exponent - level);
  float cx = (float)((2 * col + 1) * h) * t->spacing;
  float cz = (float)((2 * row + 1) * h) * t->spacing;
  float dx = cx - t->viewer_pos[0], dz = cz - t->viewer_pos[2];
  int index = node_index(level, col, row);
  if (t->lod_metric[index] > dx * dx + dz * dz) bit_set(t->node_active, index);
  // A node the forced windows made active goes on too: the windows hold nodes at every level.
  if (!bit_get(t->node_active, index) || level == t->size_exponent) return;
  for (const int *c : kChildOffset) terrain_refine_node(t, level + 1, 2 * col + c[0], 2 * row + c[1]);
}

// Sets every node of level, columns c0..c1-1 and rows r0..r1-1, active.
static void activate_window(Terrain *t, int level, int c0, int c1, int r0, int r1) {
  for (int row = r0; row < r1; row++)
    for (int col = c0; col < c1; col++) bit_set(t->node_active, node_index(level, col, row));
}

// One axis of a forced window at level with the previous (finer) window's range: the 4 nodes
// around the viewer, clamped to the field without ever inverting, then widened by one node where
// the finer window reaches its edge, so the active set stays a restricted quadtree.
static void window_range(int cell, int level, int k, int prev_lo, int prev_hi, int *lo, int *hi) {
  int d = k - level;
  int nodes = 1 << level;
  int c = floor_shift(cell - (1 << d), d + 1) - 1;
  if (c > nodes - 4) c = nodes - 4;
  if (c < 0) c = 0;
  int e = c + 4 < nodes ? c + 4 : nodes;
  if (2 * c == prev_lo && c > 0) c--;
  if (2 * e == prev_hi && e < nodes) e++;
  *lo = c;
  *hi = e;
}

void terrain_force_active_nodes(Terrain *t) {
  int k = t->size_exponent;
  int nodes = level_offset(k + 1);
  memset(t->node_active, 0, (size_t)(nodes + 7) / 8);
  // Levels 0..k-6 and the first node of level k-5: bits 0..(4^(k-5) - 1)/3.
  int last = level_offset(k - 5);
  memset(t->node_active, 0xff, (size_t)((last + 1) >> 3));
  for (int i = (last + 1) & ~7; i <= last; i++) bit_set(t->node_active, i);
  int plo = -1, phi = -1, qlo = -1, qhi = -1;
  for (int level = k; level >= 1; level--) {
    int c0, c1, r0, r1;
    window_range(t->viewer_cell[0], level, k, plo, phi, &c0, &c1);
    window_range(t->viewer_cell[1], level, k, qlo, qhi, &r0, &r1);
    activate_window(t, level, c0, c1, r0, r1);
    plo = c0, phi = c1, qlo = r0, qhi = r1;
  }
}

// ---- Fans ---------------------------------------------------------------------------------------

// The ring in drawing order (dx, dz) for ring indices 0..7: odd ones corners, even ones edge
// midpoints.
static const int kRing[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                                {0, 1},  {1, 1},   {1, 0},  {1, -1}};

enum { kFanVertices = 10 };
static float fan_positions[kFanVertices][3];
static float fan_texcoords[kFanVertices][2];
static uint8_t fan_colours[kFanVertices][4];
static unsigned last_bound_texture;

// Fills the static fan arrays for the node's fan; returns the number of vertices (centre first).
static int build_fan(Terrain *t, int level, int col, int row, int first, int count,
                     int texture_level) {
  int k = t->size_exponent;
  int h = 1 << (k - level);
  int cx = (2 * col + 1) * h, cz = (2 * row + 1) * h;
  int side = 2 << texture_level;  // cells across one ground texture
  int x0 = cx & ~(side - 1), z0 = cz & ~(side - 1);
  float inv = 1.0f / (float)side;
  int nodes = 1 << level;
  int n = t->vertex_count;
  int used = 0;
  auto emit = [&](int x, int z) {
    float *p = fan_positions[used];
    p[0] = (float)x * t->spacing;
    p[1] = t->heights[(long)z * n + x];
    p[2] = (float)z * t->spacing;
    fan_texcoords[used][0] = (float)(x - x0) * inv;
    fan_texcoords[used][1] = (float)(z - z0) * inv;
    memset(fan_colours[used], 255, 4);
    used++;
  };
  emit(cx, cz);
  for (int i = 0; i < count && used < kFanVertices; i++) {
    const int *d = kRing[(first + i) & 7];
    if (d[0] == 0 || d[1] == 0) {
      // A coarser neighbour has no vertex at this midpoint.
      int nc = col + d[0], nr = row + d[1];
      int outside = nc < 0 || nc >= nodes || nr < 0 || nr >= nodes;
      if (!outside && !bit_get(t->node_active, node_index(level, nc, nr))) continue;
    }
    emit(cx + d[0] * h, cz + d[1] * h);
    t->drawn_vertex_count++;
  }
  return used;
}

static unsigned bound_texture_for_sink;

// Builds the fan; hands it to the sink when one is set (then 0), else returns its vertex count.
static int fan_for_gl(Terrain *t, int level, int col, int row, int first, int count,
                      int texture_level) {
  int used = build_fan(t, level, col, row, first, count, texture_level);
  if (!terrain_fan_sink) return used;
  terrain_fan_sink(terrain_fan_sink_user, level, col, row, texture_level, bound_texture_for_sink,
                   &fan_positions[0][0], &fan_texcoords[0][0], used);
  return 0;
}

void terrain_fan_immediate(Terrain *t, int level, int col, int row, int first, int count,
                           int texture_level) {
  int used = fan_for_gl(t, level, col, row, first, count, texture_level);
  if (!used) return;
  glColor4ub(255, 255, 255, 255);
  glBegin(GL_TRIANGLE_FAN);
  for (int i = 0; i < used; i++) {
    glTexCoord2fv(fan_texcoords[i]);
    glVertex3fv(fan_positions[i]);
  }
  glEnd();
}

void terrain_fan_arrays(Terrain *t, int level, int col, int row, int first, int count,
                        int texture_level) {
  int used = fan_for_gl(t, level, col, row, first, count, texture_level);
  if (!used) return;
  glColor4ub(255, 255, 255, 255);
  glDrawArrays(GL_TRIANGLE_FAN, 0, used);
}

// ---- Ground textures of the mesh ----------------------------------------------------------------

// The finest composed ground texture that covers the node: near-ring levels from the node's own
// size up, else the far patch (6).
int terrain_ground_texture_level(const Terrain *t, int level, int col, int row) {
  int k = t->size_exponent;
  int lowest = ground_texture_lowest_level < 0 ? 0 : ground_texture_lowest_level;
  int m = lowest > k - level ? lowest : k - level;
  int tile_col = col << (k - level), tile_row = row << (k - level);
  for (int L = m; L < kNearLevels; L++) {
    int c0 = near_ring_origin(t, L, t->viewer_cell[0]);
    int r0 = near_ring_origin(t, L, t->viewer_cell[1]);
    int j = (tile_col >> L) - c0, i = (tile_row >> L) - r0;
    if (i < 0 || i > 3 || j < 0 || j > 3) continue;
    if (t->near_state[L][i][j] == 1) return L;
  }
  return kNearLevels;
}

void terrain_bind_ground_texture(Terrain *t, int level, int col, int row, int texture_level) {
  int k = t->size_exponent;
  int tile_col = col << (k - level), tile_row = row << (k - level);
  unsigned texture = 0;
  if (texture_level < kNearLevels) {
    int c0 = near_ring_origin(t, texture_level, t->viewer_cell[0]);
    int r0 = near_ring_origin(t, texture_level, t->viewer_cell[1]);
    int i = (tile_row >> texture_level) - r0, j = (tile_col >> texture_level) - c0;
    if (i >= 0 && i <= 3 && j >= 0 && j <= 3) texture = t->near_ring[texture_level][i][j];
  } else if (t->far_patches) {
    int patches = 1 << (k - 6);
    texture = t->far_patches[(tile_row >> 6) * patches + (tile_col >> 6)];
  }
  bound_texture_for_sink = texture;
  if (texture == last_bound_texture) return;
  last_bound_texture = texture;
  if (!terrain_fan_sink) glBindTexture(GL_TEXTURE_2D, texture);
}

// ---- Drawing ------------------------------------------------------------------------------------

static void draw_fan(Terrain *t, int level, int col, int row, int first, int count) {
  int texture_level = terrain_ground_texture_level(t, level, col, row);
  terrain_bind_ground_texture(t, level, col, row, texture_level);
  if (no_vertex_arrays)
    terrain_fan_immediate(t, level, col, row, first, count, texture_level);
  else
    terrain_fan_arrays(t, level, col, row, first, count, texture_level);
}

// Child visiting orders by viewer quadrant (nearest child first) and the ring shift of each
// quadrant.
static const int kVisitOrder[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
static const int kRingShift[4] = {0, 6, 2, 4};

// The drawing order of a partly refined node by the mask of its active children (bit i = the
// i-th child in visiting order): a step is a child (0..3) or a partial fan (first, count) of the
// node itself, written for quadrant 0. Children are drawn farthest first.
struct RenderStep {
  int child;  // -1 for a fan
  int first, count;
};
static const RenderStep kMaskSteps[15][4] = {
    {},
    {{-1, 2, 7}, {0, 0, 0}, {-2, 0, 0}},
    {{-1, 3, 4}, {1, 0, 0}, {-1, 0, 4}, {-2, 0, 0}},
    {{-1, 2, 5}, {1, 0, 0}, {0, 0, 0}, {-2, 0, 0}},
    {{-1, 4, 4}, {2, 0, 0}, {-1, 7, 4}, {-2, 0, 0}},
    {{-1, 4, 5}, {2, 0, 0}, {0, 0, 0}, {-2, 0, 0}},
    {{-1, 4, 3}, {1, 0, 0}, {2, 0, 0}, {-1, 0, 3}},
    {{-1, 4, 3}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}},
    {{3, 0, 0}, {-1, 6, 7}, {-2, 0, 0}},
    {{3, 0, 0}, {-1, 6, 3}, {-1, 2, 3}, {0, 0, 0}},
    {{3, 0, 0}, {1, 0, 0}, {-1, 0, 5}, {-2, 0, 0}},
    {{3, 0, 0}, {1, 0, 0}, {-1, 2, 3}, {0, 0, 0}},
    {{3, 0, 0}, {2, 0, 0}, {-1, 6, 5}, {-2, 0, 0}},
    {{3, 0, 0}, {2, 0, 0}, {-1, 6, 3}, {0, 0, 0}},
    {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {-1, 0, 3}},
};

void terrain_render_node(Terrain *t, int level, int col, int row) {
  int k = t->size_exponent;
  int h = 1 << (k - level);
  int xs = 2 * col * h, zs = 2 * row * h;
  float cx = (float)((t->octant & 1) ? xs + 2 * h : xs) * t->spacing;
  float cy = (t->octant & 2) ? t->max_height : t->min_height;
  float cz = (float)((t->octant & 4) ? zs + 2 * h : zs) * t->spacing;
  const float *eye = t->viewer_pos, *dir = t->viewer_dir;
  if ((cx - eye[0]) * dir[0] + (cy - eye[1]) * dir[1] + (cz - eye[2]) * dir[2] < 0) return;
  if (level == k) {
    draw_fan(t, level, col, row, 1, 9);
    return;
  }
  int centre_col = xs + h, centre_row = zs + h;
  int q = (t->viewer_cell[0] >= centre_col ? 1 : 0) | (t->viewer_cell[1] >= centre_row ? 2 : 0);
  const int *order = kVisitOrder[q];
  int children[4][2], mask = 0;
  for (int i = 0; i < 4; i++) {
    children[i][0] = 2 * col + kChildOffset[order[i]][0];
    children[i][1] = 2 * row + kChildOffset[order[i]][1];
    if (bit_get(t->node_active, node_index(level + 1, children[i][0], children[i][1])))
      mask |= 1 << i;
  }
  if (mask == 0) {
    draw_fan(t, level, col, row, 1, 9);
    return;
  }
  if (mask == 15) {
    for (int i = 3; i >= 0; i--) terrain_render_node(t, level + 1, children[i][0], children[i][1]);
    return;
  }
  for (const RenderStep &step : kMaskSteps[mask]) {
    if (step.child == -2) break;
    if (step.child >= 0)
      terrain_render_node(t, level + 1, children[step.child][0], children[step.child][1]);
    else
      draw_fan(t, level, col, row, (step.first + kRingShift[q]) & 7, step.count);
  }
}

void terrain_draw(Terrain *t) {
  if (!t->heights || !t->node_active) return;
  int use_arrays = !no_vertex_arrays && !terrain_fan_sink;
  if (use_arrays) {
    glVertexPointer(3, GL_FLOAT, 0, fan_positions);
    glTexCoordPointer(2, GL_FLOAT, 0, fan_texcoords);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, fan_colours);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  last_bound_texture = ~0u;
  float limit = (float)(t->vertex_count + 1);
  t->viewer_cell[0] = (int)floorf(grid_limit(t->viewer_pos[0] / t->spacing, -limit, limit));
  t->viewer_cell[1] = (int)floorf(grid_limit(t->viewer_pos[2] / t->spacing, -limit, limit));
  t->drawn_vertex_count = 0;
  t->octant = (t->viewer_dir[0] >= 0 ? 1 : 0) | (t->viewer_dir[1] >= 0 ? 2 : 0) |
              (t->viewer_dir[2] >= 0 ? 4 : 0);
  terrain_force_active_nodes(t);
  terrain_refine_node(t, 0, 0, 0);
  terrain_render_node(t, 0, 0, 0);
  if (use_arrays) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
  }
  t->frame_stamp = t->frame_stamp >= 2147483647 ? 1 : t->frame_stamp + 1;
}
