// The ground queries, deformation and shading on fields whose answers are known in closed form:
// planes, a single raised vertex, flat ground under the default sun.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "terrain/terrain.h"
#include "terrain_fixtures.h"

namespace {

Terrain field;  // static: the record holds a 4 MiB scratch image

class Grid : public ::testing::Test {
 protected:
  void SetUp() override {
    lighting_read("/nonexistent/lighting");  // the defaults, sun normalised
    ASSERT_TRUE(terrain_create_flat(&field, 7, 2.0f));
    saved = track_terrain;
    track_terrain = &field;
  }
  void TearDown() override {
    track_terrain = saved;
    terrain_free(&field);
  }
  // Every vertex at height f(x, z) (world feet).
  template <typename F>
  void shape(F f) {
    int n = field.vertex_count;
    for (int row = 0; row < n; row++)
      for (int col = 0; col < n; col++)
        field.heights[row * n + col] = f(col * field.spacing, row * field.spacing);
  }
  float &at(int col, int row) { return field.heights[row * field.vertex_count + col]; }
  Terrain *saved;
};

float plane(float x, float z) { return 0.25f * x - 0.5f * z + 3.0f; }

TEST_F(Grid, PlaneHeightsAndNormalsAreExactInBothTriangles) {
  shape(plane);
  // Points in even and odd cells, on both sides of their diagonals and on vertices and edges.
  const float points[][2] = {{1.0f, 0.5f}, {0.5f, 1.5f}, {3.1f, 0.2f}, {2.2f, 3.9f},
                             {100.0f, 100.0f}, {37.7f, 201.3f}, {250.9f, 5.5f}, {511.9f, 511.9f}};
  for (const auto &p : points) {
    EXPECT_NEAR(terrain_height_at(&field, p[0], p[1]), plane(p[0], p[1]), 1e-3f)
        << p[0] << ", " << p[1];
    float normal[3];
    terrain_normal_at(&field, p[0], p[1], normal);
    // (-dh/dx, 1, -dh/dz) scaled by spacing^2: twice the area of a triangle.
    EXPECT_NEAR(normal[0], -0.25f * 4, 1e-3f);
    EXPECT_NEAR(normal[1], 4.0f, 1e-3f);
    EXPECT_NEAR(normal[2], 0.5f * 4, 1e-3f);
  }
}

TEST_F(Grid, ParityRulePicksTheTriangle) {
  // One raised vertex (10, 10): cells (10, 10) (even) and (9, 10) (odd) share it, and the two
  // triangles of each cell give different heights at the same point.
  at(10, 10) = 8.0f;
  struct Case {
    float s, t;
    int col, row;
    float height;
  };
  const Case cases[] = {
      {0.75f, 0.25f, 10, 10, 2.0f},  // even, t <= s: (0,0) (1,0) (1,1)
      {0.25f, 0.75f, 10, 10, 2.0f},  // even, t > s: (0,0) (0,1) (1,1)
      {0.5f, 0.5f, 10, 10, 4.0f},    // on the even diagonal: both triangles agree
      {0.8f, 0.5f, 9, 10, 4.0f},     // odd, s + t > 1: (1,0) (0,1) (1,1)
      {0.4f, 0.2f, 9, 10, 3.2f},     // odd, s + t <= 1: (0,0) (1,0) (0,1)
      {0.5f, 0.5f, 9, 10, 4.0f},     // on the odd diagonal
  };
  for (const Case &c : cases) {
    float x = (c.col + c.s) * field.spacing, z = (c.row + c.t) * field.spacing;
    EXPECT_NEAR(terrain_height_at(&field, x, z), c.height, 1e-4f) << c.col << " " << c.s << " " << c.t;
  }
  // Approaching the even diagonal from either side gives the same height.
  float below = terrain_height_at(&field, 10.5f * 2 + 1e-3f, 10.5f * 2 - 1e-3f);
  float above = terrain_height_at(&field, 10.5f * 2 - 1e-3f, 10.5f * 2 + 1e-3f);
  EXPECT_NEAR(below, above, 1e-2f);
  // Normals point up with the triangle's doubled area as length, on the bump and beside it.
  float normal[3];
  terrain_normal_at(&field, 10.75f * 2, 10.25f * 2, normal);
  EXPECT_GT(normal[1], 0);
  EXPECT_NEAR(normal[0], 8.0f * 2, 1e-3f);  // falls 8 ft toward +x over one cell
  terrain_normal_at(&field, 50, 50, normal);
  EXPECT_FLOAT_EQ(normal[1], 4.0f);
}

TEST_F(Grid, OutsideAndBrokenPositionsUseTheBorder) {
  shape(plane);
  float extent = field.extent;
  EXPECT_NEAR(terrain_height_at(&field, -30, 40), plane(0, 40), 1e-3f);
  EXPECT_NEAR(terrain_height_at(&field, extent + 30, 40), plane(extent, 40), 1e-3f);
  EXPECT_NEAR(terrain_height_at(&field, 40, -1e30f), plane(40, 0), 1e-3f);
  EXPECT_NEAR(terrain_height_at(&field, 1e30f, 1e30f), plane(extent, extent), 1e-3f);
  float h = terrain_height_at(&field, NAN, 40);
  EXPECT_TRUE(isfinite(h));
  float normal[3];
  terrain_normal_at(&field, NAN, INFINITY, normal);
  EXPECT_TRUE(isfinite(normal[0]) && isfinite(normal[1]) && isfinite(normal[2]));
  EXPECT_EQ(terrain_tile_at(&field, NAN, -5), 0);
  field.tile_map[(1 << 7) * (1 << 7) - 1] = 0;  // the last tile
  EXPECT_EQ(terrain_tile_at(&field, 1e20f, 1e20f), field.tile_map[(1 << 14) - 1]);
}

float determinant(const float m[9]) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

TEST_F(Grid, OrientationStandsOnTheGround) {
  shape(plane);
  float r[9];
  terrain_aligned_orientation(r, 100, 100, 3.25f);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; i++) EXPECT_EQ(r[i], identity[i]);
  // Upright: up is y and the first axis is the heading's.
  terrain_aligned_orientation(r, 100, 100, -7.0f);
  EXPECT_NEAR(r[1], 0, 1e-6f);
  EXPECT_NEAR(r[4], 1, 1e-6f);
  EXPECT_NEAR(r[7], 0, 1e-6f);
  EXPECT_NEAR(r[0], cosf(-7.0f), 1e-5f);
  EXPECT_NEAR(r[6], -sinf(-7.0f), 1e-5f);
  // On the slope: a rotation whose up column is the plane's unit normal.
  for (float yaw : {0.0f, 1.0f, -2.5f, 3.0f}) {
    terrain_aligned_orientation(r, 100, 100, yaw);
    EXPECT_NEAR(determinant(r), 1.0f, 1e-4f);
    float len = sqrtf(0.25f * 0.25f + 1 + 0.5f * 0.5f);
    EXPECT_NEAR(r[1], -0.25f / len, 1e-4f);
    EXPECT_NEAR(r[4], 1 / len, 1e-4f);
    EXPECT_NEAR(r[7], 0.5f / len, 1e-4f);
    for (int c = 0; c < 3; c++) {
      float dot = r[c] * r[1] + r[3 + c] * r[4] + r[6 + c] * r[7];
      EXPECT_NEAR(dot, c == 1 ? 1.0f : 0.0f, 1e-4f);
    }
  }
}

TEST_F(Grid, DeformationMovesExactlyTheAmount) {
  int n = field.vertex_count;
  std::vector<float> before(field.heights, field.heights + n * n);
  terrain_deform(&field, 100.3f, 77.7f, 0.5f);
  double moved = 0;
  int changed = 0;
  for (int i = 0; i < n * n; i++) {
    moved += field.heights[i] - before[i];
    changed += field.heights[i] != before[i];
  }
  EXPECT_NEAR(moved, 0.5, 1e-5);
  EXPECT_LE(changed, 16);
  EXPECT_EQ(field.modified, 1);
  EXPECT_GT(field.max_height, 0.0f);
  // Digging takes the same amount out.
  terrain_deform(&field, 100.3f, 77.7f, -0.5f);
  moved = 0;
  for (int i = 0; i < n * n; i++) moved += field.heights[i] - before[i];
  EXPECT_NEAR(moved, 0.0, 1e-5);
}

TEST_F(Grid, DeformationOfNothingOrNowhereChangesNothing) {
  int n = field.vertex_count;
  std::vector<float> heights(field.heights, field.heights + n * n);
  std::vector<uint8_t> shading(field.shading, field.shading + n * n * 3);
  terrain_deform(&field, 50, 50, 0.0f);
  terrain_deform(&field, NAN, 50, 1.0f);
  terrain_deform(&field, 50, INFINITY, 1.0f);
  EXPECT_EQ(memcmp(heights.data(), field.heights, n * n * sizeof(float)), 0);
  EXPECT_EQ(memcmp(shading.data(), field.shading, n * n * 3), 0);
  EXPECT_EQ(field.modified, 0);
  // Far outside the field no height moves (only the border's shading may darken).
  terrain_deform(&field, -1e9f, 1e9f, 1.0f);
  EXPECT_EQ(memcmp(heights.data(), field.heights, n * n * sizeof(float)), 0);
}

TEST_F(Grid, LockedGroundOnlyDarkens) {
  int n = field.vertex_count;
  field.edit_lock = 1;
  std::vector<float> heights(field.heights, field.heights + n * n);
  int sum_before = 0, sum_after = 0;
  for (int i = 0; i < n * n * 3; i++) sum_before += field.shading[i];
  terrain_deform(&field, 60.2f, 60.9f, 1.0f);
  for (int i = 0; i < n * n * 3; i++) sum_after += field.shading[i];
  EXPECT_EQ(memcmp(heights.data(), field.heights, n * n * sizeof(float)), 0);
  EXPECT_EQ(field.modified, 0);
  EXPECT_EQ(field.max_height, 0.0f);
  EXPECT_LT(sum_after, sum_before);
}

TEST_F(Grid, PaintedShadingKeepsItsOffsetThroughDeformation) {
  int n = field.vertex_count;
  // Paint vertex (48, 50) 20 brighter than its light; a 6 ft heap next to it changes that
  // light, but the paint stays 20 above whatever the light now is.
  uint8_t *p = field.shading + (50 * n + 48) * 3;
  for (int k = 0; k < 3; k++) p[k] = (uint8_t)(p[k] + 20);
  terrain_deform(&field, 50.5f * 2, 50.5f * 2, 6.0f);
  uint8_t now[3];
  terrain_shade_cell(&field, 48, 50, now);
  EXPECT_NE(now[0], 137);  // the heap did change the light here
  for (int k = 0; k < 3; k++) EXPECT_EQ(p[k], now[k] + 20);
}

TEST_F(Grid, ShadingFollowsTheSunTheShadowAndTheSlope) {
  uint8_t rgb[3];
  terrain_shade_cell(&field, 20, 20, rgb);
  EXPECT_EQ(rgb[0], 137);  // flat ground, default sun (1, 1, 1) normalised
  EXPECT_EQ(rgb[2], 137);
  field.shadow_amount[20 * field.vertex_count + 20] = 255;
  terrain_shade_cell(&field, 20, 20, rgb);
  EXPECT_EQ(rgb[1], 63);  // ambient only
  shape([](float x, float z) { return 2 * x + 2 * z; });  // faces away from the sun
  terrain_shade_cell(&field, 30, 30, rgb);
  EXPECT_EQ(rgb[0], 63);
  // Corners and beyond: clamped, all stored equal to computed.
  terrain_reshade_rect(&field, -5, -5, 1000, 1000);
  for (int col : {0, 64, 256}) {
    terrain_shade_cell(&field, col, 256, rgb);
    EXPECT_EQ(memcmp(rgb, field.shading + (256 * field.vertex_count + col) * 3, 3), 0);
  }
}

TEST_F(Grid, ShadingAdjustmentReachesItsTarget) {
  int n = field.vertex_count;
  uint8_t *p = field.shading + (10 * n + 10) * 3;
  const int none[3] = {0, 0, 0}, target[3] = {-30, 10, 200};
  terrain_adjust_cell_shading(&field, 10, 10, 1.0f, none);
  EXPECT_EQ(p[0], 137);
  terrain_adjust_cell_shading(&field, 10, 10, 1.0f, target);
  EXPECT_EQ(p[0], 107);
  EXPECT_EQ(p[1], 147);
  EXPECT_EQ(p[2], 255);  // saturates
  // Small weights move by whole steps toward the target, never past it or away from it.
  for (int tick = 0; tick < 200; tick++) {
    shading_dither_tick = tick;
    const int down[3] = {-40, -40, -40};
    int before = p[0];
    terrain_adjust_cell_shading(&field, 10, 10, 0.05f, down);
    EXPECT_LE(p[0], before);
    EXPECT_GE(p[0], 137 - 40);
  }
  EXPECT_LT(p[0], 107);  // it got somewhere
  shading_dither_tick = 0;
}

TEST_F(Grid, EditsMarkTheGroundTexturesOver) {
  // Method 1: the far patch (128 x 128 cells) under a change is marked.
  memset(field.far_patch_dirty, 0, 1);
  terrain_mark_textures_dirty(&field, 130, 5, 131, 6);
  EXPECT_EQ(field.far_patch_dirty[0], 1 << 1);
  terrain_mark_textures_dirty(&field, -50, 200, -10, 9000);  // clamped into the field
  EXPECT_EQ(field.far_patch_dirty[0], (1 << 1) | (1 << 2));
}

}  // namespace
