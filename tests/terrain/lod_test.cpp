// The level-of-detail mesh without GL: the metric built in slices equals the one built at once,
// and the triangles terrain_draw hands to a sink tile the whole field without cracks for
// viewers anywhere, on bumpy and flat ground.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "terrain/terrain.h"

namespace {

const int kK = 7;  // 257 x 257 vertices, 128 x 128 tiles

// Hills and whoops, so the metric has something to measure.
void make_bumpy(Terrain *t) {
  ASSERT_TRUE(terrain_create_flat(t, kK, 2.0f));
  int n = t->vertex_count;
  float lo = 1e30f, hi = -1e30f;
  for (int row = 0; row < n; row++) {
    for (int col = 0; col < n; col++) {
      float h = 20 * sinf(col * 0.05f) * cosf(row * 0.03f) + 2 * sinf(col * 0.7f + row * 0.4f);
      t->heights[row * n + col] = h;
      lo = fminf(lo, h), hi = fmaxf(hi, h);
    }
  }
  t->min_height = lo, t->max_height = hi;
  t->height_generation++;
  ASSERT_EQ(terrain_build_lod_metric(t, 2147483647), 1);
}

int node_total() { return (int)(((1LL << (2 * (kK + 1))) - 1) / 3); }

TEST(LodMetric, SlicesGiveTheMetricOfOneBuildAndTheOldOneStaysUntilDone) {
  Terrain *t = track_terrain;
  make_bumpy(t);
  std::vector<float> whole(t->lod_metric, t->lod_metric + node_total());
  // Monotone up the tree: a parent never needs refining less than its children.
  for (int i = 1; i < node_total(); i++) EXPECT_GT(whole[i], 0) << i;
  EXPECT_GE(whole[0], whole[1]);

  // Change the heights slightly: a new build starts and is under way for many slices.
  t->heights[100 * t->vertex_count + 100] += 5;
  t->height_generation++;
  const float *before = t->lod_metric;
  int slices = 0;
  while (!terrain_build_lod_metric(t, 1000)) {
    slices++;
    EXPECT_LT(t->metric_generation, 0);
    EXPECT_EQ(t->lod_metric, before) << "the drawn metric stays until the new one is complete";
  }
  EXPECT_GT(slices, 100);
  EXPECT_EQ(t->metric_generation, t->height_generation);
  std::vector<float> sliced(t->lod_metric, t->lod_metric + node_total());

  terrain_create_flat(t, kK, 2.0f);
  make_bumpy(t);
  t->heights[100 * t->vertex_count + 100] += 5;
  t->height_generation++;
  ASSERT_EQ(terrain_build_lod_metric(t, 2147483647), 1);
  for (int i = 0; i < node_total(); i++) ASSERT_EQ(sliced[i], t->lod_metric[i]) << i;
  EXPECT_NE(sliced, whole);
  terrain_free(t);
}

// Every triangle of the fans, in grid units (column, row).
struct Mesh {
  std::vector<std::pair<int, int>> vertices;  // three per triangle
  std::set<std::pair<int, int>> points;
  int ring_vertices = 0;
};

void collect(void *user, int, int, int, int, unsigned, const float *positions, const float *,
             int count) {
  Mesh *mesh = (Mesh *)user;
  auto grid = [&](int i) {
    return std::make_pair((int)lroundf(positions[i * 3] / 2.0f),
                          (int)lroundf(positions[i * 3 + 2] / 2.0f));
  };
  for (int i = 0; i < count; i++) mesh->points.insert(grid(i));
  mesh->ring_vertices += count - 1;
  for (int i = 1; i + 1 < count; i++) {
    mesh->vertices.push_back(grid(0));
    mesh->vertices.push_back(grid(i));
    mesh->vertices.push_back(grid(i + 1));
  }
}

Mesh draw_mesh(Terrain *t, float x, float y, float z) {
  Mesh mesh;
  terrain_fan_sink = collect;
  terrain_fan_sink_user = &mesh;
  t->viewer_pos[0] = x, t->viewer_pos[1] = y, t->viewer_pos[2] = z;
  t->viewer_dir[0] = 0, t->viewer_dir[1] = -1, t->viewer_dir[2] = 0;  // sees every node
  terrain_draw(t);
  terrain_fan_sink = nullptr;
  return mesh;
}

long long gcd(long long a, long long b) { return b ? gcd(b, a % b) : (a < 0 ? -a : a); }

// The triangles cover the field once (their areas add up to it, all facing up) and no vertex
// lies inside another triangle's edge, where the neighbour's surface would crack open.
void expect_watertight(const Mesh &mesh, const char *where) {
  const int cells = 2 << kK;
  long long twice_area = 0;
  int cracks = 0;
  for (size_t i = 0; i < mesh.vertices.size(); i += 3) {
    const auto &a = mesh.vertices[i], &b = mesh.vertices[i + 1], &c = mesh.vertices[i + 2];
    long long cross = (long long)(b.first - a.first) * (c.second - a.second) -
                      (long long)(b.second - a.second) * (c.first - a.first);
    EXPECT_LE(cross, 0) << where << ": every fan winds the same way";
    twice_area += cross < 0 ? -cross : cross;
    const std::pair<int, int> *corner[3] = {&a, &b, &c};
    for (int e = 0; e < 3; e++) {
      const auto &p = *corner[e], &q = *corner[(e + 1) % 3];
      long long dx = q.first - p.first, dz = q.second - p.second;
      long long steps = gcd(dx, dz);
      for (long long s = 1; s < steps; s++)
        cracks += mesh.points.count({(int)(p.first + dx / steps * s),
                                     (int)(p.second + dz / steps * s)});
    }
  }
  EXPECT_EQ(twice_area, 2LL * cells * cells) << where;
  EXPECT_EQ(cracks, 0) << where;
}

TEST(LodMesh, FansTileTheFieldWithoutCracksWhereverTheViewerIs) {
  Terrain *t = track_terrain;
  make_bumpy(t);
  const float extent = t->extent;
  struct Viewer {
    const char *where;
    float x, z;
  } viewers[] = {{"centre", extent / 2, extent / 2}, {"corner", 0, 0},
                 {"far corner", extent - 1, extent - 1}, {"edge", extent / 3, 0.5f},
                 {"outside", -300, extent + 500}};
  for (const Viewer &v : viewers) {
    Mesh mesh = draw_mesh(t, v.x, 40, v.z);
    expect_watertight(mesh, v.where);
    EXPECT_EQ(t->drawn_vertex_count, mesh.ring_vertices) << v.where;
  }
  // Finer near the viewer than far away, and finer with a smaller tolerance.
  Mesh centre = draw_mesh(t, extent / 2, 40, extent / 2);
  t->lod_tolerance *= 0.25f;
  t->height_generation++;
  terrain_build_lod_metric(t, 2147483647);
  Mesh tight = draw_mesh(t, extent / 2, 40, extent / 2);
  expect_watertight(tight, "tight tolerance");
  EXPECT_GT(tight.vertices.size(), centre.vertices.size());
  terrain_free(t);
}

TEST(LodMesh, RefinementUsesTheHorizontalDistanceAndFlatGroundOnlyTheWindows) {
  Terrain *t = track_terrain;
  make_bumpy(t);
  int bytes = (node_total() + 7) / 8;
  draw_mesh(t, 100, 5, 120);
  std::vector<uint8_t> low(t->node_active, t->node_active + bytes);
  draw_mesh(t, 100, 5000, 120);
  EXPECT_EQ(std::vector<uint8_t>(t->node_active, t->node_active + bytes), low);

  // Flat: no error to refine for, so the forced windows and node sizes decide, still closed.
  ASSERT_TRUE(terrain_create_flat(t, kK, 2.0f));
  Mesh flat = draw_mesh(t, 100, 5, 120);
  expect_watertight(flat, "flat");
  Mesh bumpy;
  make_bumpy(t);
  bumpy = draw_mesh(t, 100, 5, 120);
  EXPECT_LT(flat.vertices.size(), bumpy.vertices.size());
  terrain_free(t);
}

// The far x edge of every node a fan was drawn for (ft).
void collect_node_ends(void *user, int level, int col, int, int, unsigned, const float *,
                       const float *, int) {
  float cells = (float)(2 << (kK - level));
  ((std::vector<float> *)user)->push_back((col + 1) * cells * 2.0f);
}

TEST(LodMesh, NodesWhollyBehindTheViewerAreNotDrawn) {
  Terrain *t = track_terrain;
  make_bumpy(t);
  std::vector<float> ends;
  terrain_fan_sink = collect_node_ends;
  terrain_fan_sink_user = &ends;
  float mid = t->extent / 2 + 1;
  t->viewer_pos[0] = mid, t->viewer_pos[1] = 10, t->viewer_pos[2] = mid;
  t->viewer_dir[0] = 1, t->viewer_dir[1] = 0, t->viewer_dir[2] = 0;  // looking along +x
  terrain_draw(t);
  terrain_fan_sink = nullptr;
  ASSERT_GT(ends.size(), 100u);
  int behind = 0, straddling = 0;
  for (float end : ends) behind += end < mid, straddling += end >= mid && end - mid < 8;
  EXPECT_EQ(behind, 0);
  EXPECT_GT(straddling, 0) << "a node across the viewer plane is drawn whole";
  terrain_free(t);
}

}  // namespace
