// The cameras: their frames are rotations, they look where they should, and the ground height
// they keep above matches a plain reference.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>

#include "frontend/cameras.h"
#include "terrain/terrain.h"

namespace {

// Columns of a row-major rotation are orthonormal and x cross y is z.
void expect_rotation(const float r[9], const char *what) {
  float c[3][3];
  for (int col = 0; col < 3; col++)
    for (int row = 0; row < 3; row++) c[col][row] = r[row * 3 + col];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      float dot = c[i][0] * c[j][0] + c[i][1] * c[j][1] + c[i][2] * c[j][2];
      EXPECT_NEAR(i == j ? 1.0f : 0.0f, dot, 1e-5f) << what << " columns " << i << "," << j;
    }
  float cross[3] = {c[0][1] * c[1][2] - c[0][2] * c[1][1], c[0][2] * c[1][0] - c[0][0] * c[1][2],
                    c[0][0] * c[1][1] - c[0][1] * c[1][0]};
  for (int k = 0; k < 3; k++) EXPECT_NEAR(c[2][k], cross[k], 1e-5f) << what << " handedness";
}

// A 33 x 33 grid, 4 ft apart, of rolling heights.
std::unique_ptr<Terrain> make_terrain() {
  std::unique_ptr<Terrain> t(new Terrain());
  t->vertex_count = 33;
  t->spacing = 4;
  t->extent = 32 * 4;
  t->heights = new float[33 * 33];
  for (int row = 0; row < 33; row++)
    for (int col = 0; col < 33; col++)
      t->heights[row * 33 + col] = 10 * sinf(col * 0.3f) + 6 * cosf(row * 0.2f) + col * 0.5f;
  return t;
}

// The disc average written out directly: every grid point of a generous square around the
// centre, weighted 1 inside the radius and linearly down to 0 one spacing beyond it.
double reference_height(const Terrain &t, double x, double z, double r) {
  int n = t.vertex_count;
  double d = t.spacing, sum = 0, total = 0;
  for (int j = (int)floor((z - r) / d) - 3; j <= (int)ceil((z + r) / d) + 3; j++)
    for (int i = (int)floor((x - r) / d) - 3; i <= (int)ceil((x + r) / d) + 3; i++) {
      double s = hypot(i * d - x, j * d - z);
      double w = s < r ? 1 : (s < r + d ? (r + d - s) / d : 0);
      int ci = i < 0 ? 0 : (i > n - 1 ? n - 1 : i), cj = j < 0 ? 0 : (j > n - 1 ? n - 1 : j);
      sum += w * t.heights[cj * n + ci];
      total += w;
    }
  return sum / total;
}

TEST(SmoothedGroundHeight, MatchesTheDiscAverageInsideAtAndBeyondTheEdge) {
  auto t = make_terrain();
  const float points[][2] = {{64, 64}, {13.7f, 101.2f}, {0, 0}, {127, 3}, {-30, 50}, {200, 200}};
  for (const auto &p : points)
    EXPECT_NEAR(reference_height(*t, p[0], p[1], 10),
                smoothed_ground_height(t.get(), p[0], p[1], 10), 1e-3)
        << p[0] << ", " << p[1];
  delete[] t->heights;
}

TEST(SmoothedGroundHeight, ASlopeAveragesToItsCentreAndNoGroundRaisesNothing) {
  auto t = make_terrain();
  for (int row = 0; row < 33; row++)
    for (int col = 0; col < 33; col++)
      t->heights[row * 33 + col] = 2 + 0.5f * col * 4 - 0.25f * row * 4;
  // A symmetric disc around a point on a plane averages to the plane's height there.
  EXPECT_NEAR(2 + 0.5f * 60 - 0.25f * 72, smoothed_ground_height(t.get(), 60, 72, 10), 1e-3);
  // Far outside (and for NaN) only edge heights are read: finite, no endless loop.
  EXPECT_TRUE(isfinite(smoothed_ground_height(t.get(), 1e30f, -1e30f, 10)));
  EXPECT_TRUE(isfinite(smoothed_ground_height(t.get(), NAN, 5, 10)));
  delete[] t->heights;
  t->heights = nullptr;
  EXPECT_LT(smoothed_ground_height(t.get(), 1, 1, 10), -1e29f);
  EXPECT_LT(smoothed_ground_height(nullptr, 1, 1, 10), -1e29f);
}

TEST(Cameras, ChaseFramesAreRotationsLookingAtTheTarget) {
  auto t = make_terrain();
  ChaseCameraInput cases[6] = {};
  for (ChaseCameraInput &c : cases) {
    c.target[0] = 60, c.target[1] = 20, c.target[2] = 60;
    c.own_bike = 1;
    c.forward[2] = -1;
  }
  cases[1].velocity[0] = 40;  // fast: follows the motion
  cases[2].velocity[0] = 8, cases[2].velocity[2] = -15;  // in between
  cases[3].rigid = 1, cases[3].velocity[0] = 40;
  cases[4].own_bike = 0, cases[4].orbit_angle = 2.5f, cases[4].orbit_distance = 7,
  cases[4].orbit_height = -3;
  cases[5].forward[2] = 0, cases[5].forward[1] = 1;  // pointing straight up: no heading at all
  for (const ChaseCameraInput &c : cases) {
    float eye[3], r[9];
    chase_camera_pose(&c, t.get(), eye, r);
    expect_rotation(r, "chase");
    float to_target[3] = {c.target[0] - eye[0], c.target[1] - eye[1], c.target[2] - eye[2]};
    float length = sqrtf(to_target[0] * to_target[0] + to_target[1] * to_target[1] +
                         to_target[2] * to_target[2]);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(-r[k * 3 + 2], to_target[k] / length, 1e-5f);
    // Never below the target's height plus its lift, nor into the ground.
    EXPECT_GE(eye[1] + 1e-4f, smoothed_ground_height(t.get(), eye[0], eye[2], 10) + 5);
  }
  // The own bike's camera sits 10 ft behind its heading, 5 ft up.
  float eye[3], r[9];
  chase_camera_pose(&cases[0], t.get(), eye, r);
  EXPECT_NEAR(70, eye[2], 1e-4f);
  EXPECT_NEAR(60, eye[0], 1e-4f);
  EXPECT_GE(eye[1], 25 - 1e-4f);
  // Moving fast sideways, it sits behind the motion instead.
  chase_camera_pose(&cases[1], t.get(), eye, r);
  EXPECT_NEAR(50, eye[0], 1e-4f);
  delete[] t->heights;
}

TEST(Cameras, FreeFramesAreRotationsLookingAlongYawAndPitch) {
  const float angles[][2] = {{0, 0}, {1, 0.5f}, {-2.5f, -1.2f}, {3.1f, 1.5f}, {20, -0.3f}};
  for (const auto &a : angles) {
    float r[9];
    free_camera_rotation(a[0], a[1], r);
    expect_rotation(r, "free");
    float look[3] = {sinf(a[0]) * cosf(a[1]), sinf(a[1]), cosf(a[0]) * cosf(a[1])};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(look[k], -r[k * 3 + 2], 1e-5f);
  }
}

TEST(Cameras, AnglesWrapInOneOperation) {
  EXPECT_NEAR(0.5f, wrap_angle(0.5f + 8 * 3.14159265f), 1e-4f);
  EXPECT_NEAR(-3.0f, wrap_angle(-3.0f), 1e-6f);
  float huge = wrap_angle(1e30f);
  EXPECT_TRUE(huge >= -3.1416f && huge <= 3.1416f);
  EXPECT_TRUE(isnan(wrap_angle(INFINITY)));
}

TEST(Cameras, FreeCameraFliesAlongItsViewAndStaysAboveGround) {
  auto t = make_terrain();
  free_camera_position[0] = 64, free_camera_position[1] = 100, free_camera_position[2] = 64;
  free_camera_yaw = 0, free_camera_pitch = -1.2f;  // diving
  free_camera_yaw_rate = free_camera_pitch_rate = free_camera_speed = 0;
  float controls[9] = {};
  controls[1] = 1;  // throttle
  for (int step = 0; step < 128 * 5; step++) free_camera_step(controls, nullptr, 0, t.get());
  EXPECT_NEAR(100, free_camera_speed, 0.5);  // held at the top against the drag
  EXPECT_GT(free_camera_position[2], 64);
  const float *p = free_camera_position;
  EXPECT_GE(p[1] + 1e-3f, smoothed_ground_height(t.get(), p[0], p[2], 10) + 2);
  // Steering turns it at 3/8 pi rad/s once the rate has come up.
  controls[1] = 0;
  controls[0] = 1;
  for (int step = 0; step < 128; step++) free_camera_step(controls, nullptr, 0, t.get());
  EXPECT_NEAR(3 * 3.14159265f / 8, free_camera_yaw_rate, 1e-4);
  delete[] t->heights;
}

}  // namespace
