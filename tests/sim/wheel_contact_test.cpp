// A wheel over small generated height fields: the ground search, the tile's friction and rolling
// resistance, and the softness of the contact joint seen through the dynamics library.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <random>

#include "physics_environment.h"
#include "sim/physics_world.h"
#include "sim/shape_contact.h"
#include "sim/wheel_contact.h"
#include "terrain/terrain.h"

namespace {

constexpr float kR = 0.8f;   // ring radius
constexpr float kr = 0.2f;   // tube radius
constexpr float kSpacing = 2;
constexpr int kExponent = 2;  // 4 x 4 tiles, 9 x 9 vertices: 16 ft square

// A terrain record holding only what the contacts read: heights from a function of the vertex
// column and row, one tile kind everywhere, constant friction 1 and no rolling resistance.
struct Field {
  Terrain *terrain;
  int n;

  explicit Field(const std::function<float(int, int)> &height) {
    terrain = (Terrain *)calloc(1, sizeof(Terrain));
    n = (1 << (kExponent + 1)) + 1;
    terrain->size_exponent = kExponent;
    terrain->vertex_count = n;
    terrain->spacing = kSpacing;
    terrain->tile_size = 2 * kSpacing;
    terrain->extent = (n - 1) * kSpacing;
    terrain->heights = (float *)malloc(sizeof(float) * n * n);
    for (int row = 0; row < n; row++) {
      for (int col = 0; col < n; col++) terrain->heights[row * n + col] = height(col, row);
    }
    int tiles = 1 << kExponent;
    terrain->tile_map = (uint8_t *)calloc(tiles * tiles, 1);
    for (int t = 0; t < kMaxTiles; t++) {
      terrain->friction_value[t][0] = 1;
      terrain->friction_speed[t][0] = 1;
      terrain->roll_resist_speed[t][0] = 1;
    }
    terrain->tile_count = 1;
  }
  ~Field() {
    free(terrain->heights);
    free(terrain->tile_map);
    free(terrain);
  }
  void set_tile(int column, int row, int tile) {
    terrain->tile_map[row * (1 << kExponent) + column] = (uint8_t)tile;
  }
};

// A wheel body of the given mass at a position, upright (axle along x) unless told otherwise.
struct Wheel {
  WheelContact contact;

  Wheel(float x, float y, float z, float mass = 1) {
    memset(&contact, 0, sizeof contact);
    contact.body = dBodyCreate(ode_world);
    dMass m;
    dMassSetSphereTotal(&m, mass, kR);
    dBodySetMass(contact.body, &m);
    dBodySetPosition(contact.body, x, y, z);
    contact.axle[0] = 1;
    contact.ring_radius = kR;
    contact.tube_radius = kr;
  }
  ~Wheel() {
    dJointGroupEmpty(step_joint_group);
    dBodyDestroy(contact.body);
  }
};

void expect_vec(const float got[3], float x, float y, float z, float tolerance,
                const char *what) {
  EXPECT_NEAR(got[0], x, tolerance) << what;
  EXPECT_NEAR(got[1], y, tolerance) << what;
  EXPECT_NEAR(got[2], z, tolerance) << what;
}

TEST(QueryWheelTerrain, FlatGroundGivesTheTubesCompression) {
  Field field([](int, int) { return 3.0f; });
  Wheel wheel(7.3f, 3 + kR + kr - 0.05f, 6.1f);
  float point[3], normal[3], depth;
  ASSERT_EQ(query_wheel_terrain(field.terrain, &wheel.contact, point, normal, &depth), 1);
  EXPECT_NEAR(depth, 0.05f, 1e-5f);
  expect_vec(normal, 0, 1, 0, 1e-6f, "normal");
  expect_vec(point, 7.3f, 3 - 0.05f, 6.1f, 1e-5f, "point");

  // Lifted clear of the ground: nothing, and nothing written.
  dBodySetPosition(wheel.contact.body, 7.3f, 3 + kR + kr + 0.01f, 6.1f);
  float untouched = -7;
  EXPECT_EQ(query_wheel_terrain(field.terrain, &wheel.contact, point, normal, &untouched), 0);
  EXPECT_EQ(untouched, -7);
}

TEST(QueryWheelTerrain, OnARampTheNormalIsTheRampsAndTheDepthItsGeometry) {
  const float slope = 0.3f;  // y = 0.3 z
  Field field([&](int, int row) { return slope * row * kSpacing; });
  const float nl = sqrtf(1 + slope * slope);
  const float n[3] = {0, 1 / nl, -slope / nl};
  struct {
    const char *name;
    float axle[3];
    float gap;    // centre's distance from the ramp's plane
    float depth;  // expected
  } cases[] = {
      // Rolling up the ramp: the lowest ring point lies along the ramp's normal.
      {"rolling uphill", {1, 0, 0}, kR + kr - 0.06f, 0.06f},
      // Across the ramp: the lowest ring point is straight below the centre, R n.y below it
      // along the normal.
      {"across the slope", {0, 0, 1}, kR / nl + kr - 0.04f, 0.04f},
  };
  for (const auto &k : cases) {
    const float foot[3] = {7.1f, slope * 8.7f, 8.7f};
    Wheel wheel(foot[0] + n[0] * k.gap, foot[1] + n[1] * k.gap, foot[2] + n[2] * k.gap);
    memcpy(wheel.contact.axle, k.axle, sizeof k.axle);
    float point[3], normal[3], depth;
    ASSERT_EQ(query_wheel_terrain(field.terrain, &wheel.contact, point, normal, &depth), 1)
        << k.name;
    EXPECT_NEAR(depth, k.depth, 1e-5f) << k.name;
    expect_vec(normal, n[0], n[1], n[2], 1e-5f, k.name);
    // The point lies depth below the ramp's surface.
    float below = (point[1] - slope * point[2]) / nl;
    EXPECT_NEAR(below, -k.depth, 1e-5f) << k.name;
  }
}

TEST(QueryWheelTerrain, APeakVertexUnderTheTyreIsTheContact) {
  // Flat ground with one vertex raised by 1 ft at (8, 1, 8): the tyre rests on the spike's tip.
  Field field([](int col, int row) { return col == 4 && row == 4 ? 1.0f : 0.0f; });
  Wheel wheel(8, 1 + kR + kr - 0.03f, 8);
  float point[3], normal[3], depth;
  ASSERT_EQ(query_wheel_terrain(field.terrain, &wheel.contact, point, normal, &depth), 1);
  EXPECT_NEAR(depth, 0.03f, 1e-5f);
  expect_vec(point, 8, 1, 8, 1e-4f, "the tip");
  expect_vec(normal, 0, 1, 0, 1e-5f, "normal");
}

TEST(QueryWheelTerrain, BeyondTheBorderTheGroundContinuesAtBorderHeight) {
  // A ramp along z (y = 0.25 z inside the field); past x = 0 the border column repeats, so the
  // ramp goes on; past z = 16 the last row repeats, so the ground is flat at y = 4.
  Field field([](int, int row) { return 0.25f * row * kSpacing; });
  const float nl = sqrtf(1 + 0.25f * 0.25f);
  {
    const float gap = kR + kr - 0.05f;
    Wheel wheel(-20 + 0, 0.25f * 6 + gap / nl, 6 - 0.25f * gap / nl);
    float point[3], normal[3], depth;
    ASSERT_EQ(query_wheel_terrain(field.terrain, &wheel.contact, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.05f, 1e-5f);
    expect_vec(normal, 0, 1 / nl, -0.25f / nl, 1e-5f, "ramp beyond x = 0");
  }
  {
    Wheel wheel(5, 4 + kR + kr - 0.07f, 40);
    float point[3], normal[3], depth;
    ASSERT_EQ(query_wheel_terrain(field.terrain, &wheel.contact, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.07f, 1e-5f);
    expect_vec(normal, 0, 1, 0, 1e-6f, "flat beyond z = 16");
  }
}

TEST(QueryWheelTerrain, AWheelLyingFlatStillRestsOnTheGround) {
  // The axle along the ground's normal has no single lowest ring point; the contact must still
  // be a number (a wheel of a fallen bike lies like this).
  Field field([](int, int) { return 0.0f; });
  Wheel wheel(8, 0.15f, 8);
  wheel.contact.axle[0] = 0;
  wheel.contact.axle[1] = 1;
  float point[3], normal[3], depth;
  ASSERT_EQ(query_wheel_terrain(field.terrain, &wheel.contact, point, normal, &depth), 1);
  EXPECT_NEAR(depth, kr - 0.15f, 1e-5f);
  expect_vec(normal, 0, 1, 0, 1e-6f, "normal");
  ASSERT_EQ(add_wheel_terrain_contact(field.terrain, &wheel.contact, 1), 1);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(isfinite(wheel.contact.point[i]));
}

TEST(AddWheelTerrainContact, BrokenPosesMakeNoContact) {
  Field field([](int, int) { return 0.0f; });
  const float nan = NAN, inf = INFINITY;
  const float positions[][3] = {
      {nan, 0.9f, 8}, {8, nan, 8}, {8, 0.9f, nan}, {inf, 0.9f, 8},   {8, 0.9f, -inf},
      {1e30f, 0.9f, 8}, {8, 0.9f, -1e30f}, {4e6f, 0.9f, 8}, {-3e9f, 0.9f, -3e9f},
  };
  for (const auto &p : positions) {
    Wheel wheel(p[0], p[1], p[2]);
    wheel.contact.depth = 0.5f;
    EXPECT_EQ(add_wheel_terrain_contact(field.terrain, &wheel.contact, 1), 0)
        << p[0] << " " << p[1] << " " << p[2];
    EXPECT_EQ(wheel.contact.depth, 0);
    EXPECT_EQ(dBodyGetNumJoints(wheel.contact.body), 0);
  }
  // No axle at all: no torus to measure.
  Wheel wheel(8, 0.9f, 8);
  memset(wheel.contact.axle, 0, sizeof wheel.contact.axle);
  EXPECT_EQ(add_wheel_terrain_contact(field.terrain, &wheel.contact, 1), 0);
}

// One world step of a wheel pressed depth into flat ground from rest, without gravity: the
// joint acts as a spring kp and damper kd stepped implicitly, so the wheel leaves with
// v = h kp d / (m + h (h kp + kd)) and the joint reports the force m v / h.
TEST(AddWheelTerrainContact, SoftnessFollowsTheTubesCompression) {
  Field field([](int, int) { return 0.0f; });
  dWorldSetGravity(ode_world, 0, 0, 0);
  struct {
    float depth;
    float kp, kd;  // expected: 24000 m^3 + 1000 and 2300 m^3 + 200, m = min(depth / r, 1)
  } cases[] = {
      {0.1f, 24000 * 0.125f + 1000, 2300 * 0.125f + 200},
      {0.02f, 24000 * 0.001f + 1000, 2300 * 0.001f + 200},
      {0.3f, 25000, 2500},  // past the tube: the rim is on the ground
  };
  const float mass = 2;
  for (const auto &k : cases) {
    Wheel wheel(8, kR + kr - k.depth, 8, mass);
    ASSERT_EQ(add_wheel_terrain_contact(field.terrain, &wheel.contact, 1), 1);
    EXPECT_NEAR(wheel.contact.depth, k.depth, 1e-5f);
    ASSERT_EQ(dWorldStep(ode_world, physics_step), 1);
    double h = physics_step;
    double v = h * k.kp * k.depth / (mass + h * (h * k.kp + k.kd));
    EXPECT_NEAR(dBodyGetLinearVel(wheel.contact.body)[1], v, v * 1e-4) << k.depth;
    EXPECT_NEAR(wheel.contact.feedback.f1[1], mass * v / h, mass * v / h * 1e-4) << k.depth;
  }
  dWorldSetGravity(ode_world, 0, -32, 0);
}

// Under gravity the wheel settles where the spring holds its weight: W = kp(d) d.
TEST(AddWheelTerrainContact, AWheelSettlesWhereTheTyreCarriesItsWeight) {
  Field field([](int, int) { return 0.0f; });
  for (float mass : {1.0f, 200.0f}) {
    float weight = 32 * mass;
    // Solve d (24000 m^3 + 1000) = W, m = min(d / r, 1), by bisection.
    double lo = 0, hi = 10;
    for (int i = 0; i < 200; i++) {
      double d = (lo + hi) / 2, m = d / kr < 1 ? d / kr : 1;
      (d * (24000 * m * m * m + 1000) < weight ? lo : hi) = d;
    }
    Wheel wheel(8, kR + kr, 8, mass);
    for (int tick = 0; tick < 512; tick++) {
      add_wheel_terrain_contact(field.terrain, &wheel.contact, 1);
      ASSERT_EQ(dWorldStep(ode_world, physics_step), 1);
      dJointGroupEmpty(step_joint_group);
    }
    add_wheel_terrain_contact(field.terrain, &wheel.contact, 1);
    EXPECT_NEAR(wheel.contact.depth, lo, lo * 1e-3) << mass;
    ASSERT_EQ(dWorldStep(ode_world, physics_step), 1);
    EXPECT_NEAR(wheel.contact.feedback.f1[1], weight, weight * 1e-3) << mass;
    EXPECT_NEAR(dBodyGetPosition(wheel.contact.body)[0], 8, 1e-9);
  }
}

// A wheel sliding along its axle at a known speed: for one step the joint's friction along the
// slip is mu times its normal force, mu read from the curve of the tile under the contact.
TEST(AddWheelTerrainContact, FrictionComesFromTheContactsTileBySquaredSpeed) {
  Field field([](int, int) { return 0.0f; });
  // Tile 1 under tile column 1, row 2 (x 4..8, z 8..12): 1.0 at 10 ft/s, 0.5 at 20 ft/s.
  field.set_tile(1, 2, 1);
  Terrain *t = field.terrain;
  t->friction_value[1][0] = 1.0f;
  t->friction_speed[1][0] = 10;
  t->friction_value[1][1] = 0.5f;
  t->friction_speed[1][1] = 20;
  // Tile 0: a first point of speed 0 holds at every speed.
  t->friction_value[0][0] = 0.3f;
  t->friction_speed[0][0] = 0;
  t->friction_value[0][1] = 5;
  t->friction_speed[0][1] = 30;
  // The border tiles of row 2: constant 0.7 at column 0, 0.9 at column 3.
  field.set_tile(0, 2, 2);
  t->friction_value[2][0] = 0.7f;
  field.set_tile(3, 2, 3);
  t->friction_value[3][0] = 0.9f;
  struct {
    float x, z, speed, scale, mu;
  } cases[] = {
      // 15 ft/s between the points: f = (225 - 100) / (400 - 100) by squared speed.
      {6, 10, 15, 1, 1.0f - 0.5f * 125 / 300},
      {6, 10, 15, 0.625f, 0.625f * (1.0f - 0.5f * 125 / 300)},
      {6, 10, 5, 1, 1.0f},   // below the first point
      {6, 10, 25, 1, 0.5f},  // beyond the last
      {2, 2, 25, 1, 0.3f},   // tile 0
      {-30, 10, 25, 1, 0.7f},  // outside the field: the border tile of row 2, column 0
      {30, 10, 25, 1, 0.9f},   // the border tile of row 2, column 3
  };
  for (const auto &k : cases) {
    Wheel wheel(k.x, kR + kr - 0.05f, k.z);
    dBodySetLinearVel(wheel.contact.body, k.speed, 0, 0);
    ASSERT_EQ(add_wheel_terrain_contact(t, &wheel.contact, k.scale), 1);
    expect_vec(wheel.contact.point_velocity, k.speed, 0, 0, 1e-5f, "point velocity");
    ASSERT_EQ(dWorldStep(ode_world, physics_step), 1);
    const dReal *f = wheel.contact.feedback.f1;
    ASSERT_GT(f[1], 0);
    EXPECT_NEAR(-f[0] / f[1], k.mu, 1e-4) << k.x << " " << k.z << " " << k.speed;
    EXPECT_NEAR(f[2], 0, 1e-6);
  }
}

// The rolling resistance is a force put on the wheel body at once: read the accumulator.
TEST(AddWheelTerrainContact, RollingResistanceComesFromTheTileByLinearSpeed) {
  Field field([](int, int) { return 0.0f; });
  Terrain *t = field.terrain;
  // (a, b) = (1, 3) at 2 ft/s and (3, 7) at 6 ft/s; resistance = a + (b - a) m, m = d / r.
  const float coef[2][2] = {{1, 3}, {3, 7}};
  const float speed[2] = {2, 6};
  for (int i = 0; i < 2; i++) {
    t->roll_resist_coef[0][i][0] = coef[i][0];
    t->roll_resist_coef[0][i][1] = coef[i][1];
    t->roll_resist_speed[0][i] = speed[i];
  }
  // Tile 1 repeats a speed: the second of the equal points is reached only as a step.
  field.set_tile(3, 3, 1);
  for (int i = 0; i < 3; i++) {
    t->roll_resist_coef[1][i][0] = t->roll_resist_coef[1][i][1] = i == 0 ? 1 : i == 1 ? 2 : 4;
    t->roll_resist_speed[1][i] = 2;
  }
  const float m = 0.05f / kr;
  struct {
    float x, z;
    float velocity[3];
    float force_x;
  } cases[] = {
      {6, 6, {4, 0, 0}, -(2 + 3 * m)},         // halfway: (2, 5)
      {6, 6, {4, -3, 0}, -(2 + 3 * m)},        // only the part along the ground counts
      {6, 6, {10, 0, 0}, -(3 + 4 * m)},        // beyond the last point
      {6, 6, {1.5f, 0, 0}, -(1 + 2 * m)},      // below the first point, above 1 ft/s
      {6, 6, {0.5f, 0, 0}, -0.5f * (1 + 2 * m)},  // below 1 ft/s: in proportion
      {6, 6, {0, 0, 0}, 0},                    // at rest: none
      {14, 14, {3, 0, 0}, -4},                 // equal speeds: the last point of the three
      {14, 14, {1.5f, 0, 0}, -1},
  };
  for (const auto &k : cases) {
    Wheel wheel(k.x, kR + kr - 0.05f, k.z);
    dBodySetLinearVel(wheel.contact.body, k.velocity[0], k.velocity[1], k.velocity[2]);
    ASSERT_EQ(add_wheel_terrain_contact(t, &wheel.contact, 1), 1);
    const dReal *f = dBodyGetForce(wheel.contact.body);
    EXPECT_NEAR(f[0], k.force_x, 1e-5) << k.velocity[0] << " " << k.velocity[1];
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[2], 0);
  }
}

TEST(AddWheelTerrainContact, BrokenCurveValuesNeverReachTheSolver) {
  Field field([](int, int) { return 0.0f; });
  Terrain *t = field.terrain;
  t->friction_value[0][0] = NAN;
  t->roll_resist_coef[0][0][0] = NAN;
  t->roll_resist_speed[0][0] = NAN;
  Wheel wheel(8, kR + kr - 0.05f, 8);
  dBodySetLinearVel(wheel.contact.body, 3, 0, 0);
  ASSERT_EQ(add_wheel_terrain_contact(t, &wheel.contact, 1), 1);
  const dReal *f = dBodyGetForce(wheel.contact.body);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(isfinite(f[i]));
  ASSERT_EQ(dWorldStep(ode_world, physics_step), 1);
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(isfinite(dBodyGetPosition(wheel.contact.body)[i]));
    EXPECT_TRUE(isfinite(wheel.contact.feedback.f1[i]));
  }
}

// The ground search as written down, every triangle of every cell measured: what the search
// must find whatever it may leave unmeasured because it cannot win.
template <typename Kernel>
int every_triangle(const Terrain *t, const float c[3], float reach, Kernel kernel,
                   float point[3], float normal[3], float *depth) {
  int n = t->vertex_count;
  auto vertex = [&](float out[3], int i, int j) {
    int ci = i < 0 ? 0 : i > n - 1 ? n - 1 : i, cj = j < 0 ? 0 : j > n - 1 ? n - 1 : j;
    out[0] = (float)i * t->spacing;
    out[1] = t->heights[cj * n + ci];
    out[2] = (float)j * t->spacing;
  };
  float best = 0;
  for (int j = (int)floorf((c[2] - reach) / t->spacing); j < (int)ceilf((c[2] + reach) / t->spacing);
       j++) {
    for (int i = (int)floorf((c[0] - reach) / t->spacing);
         i < (int)ceilf((c[0] + reach) / t->spacing); i++) {
      float v[4][3];  // (i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j)
      vertex(v[0], i, j);
      vertex(v[1], i, j + 1);
      vertex(v[2], i + 1, j + 1);
      vertex(v[3], i + 1, j);
      const int even[2][3] = {{0, 1, 2}, {2, 3, 0}}, odd[2][3] = {{0, 1, 3}, {2, 3, 1}};
      for (int k = 0; k < 2; k++) {
        const int *order = ((i + j) & 1) == 0 ? even[k] : odd[k];
        float tri[3][3], p[3], q[3];
        for (int m = 0; m < 3; m++) memcpy(tri[m], v[order[m]], sizeof tri[m]);
        float d = kernel(p, q, tri);
        if (d > best && isfinite(d) && isfinite(p[0] + p[1] + p[2]) &&
            isfinite(q[0] + q[1] + q[2])) {
          best = d;
          memcpy(point, p, sizeof p);
          memcpy(normal, q, sizeof q);
        }
      }
    }
  }
  if (!(best > 0)) return 0;
  if (normal[1] < 0) {
    if (normal[0] * normal[0] + normal[2] * normal[2] >= 0.0009765625f) {
      normal[1] = 0;
    } else {
      normal[0] = normal[2] = 0;
      normal[1] = 1;
    }
  }
  float len = sqrtf(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  for (int k = 0; k < 3; k++) normal[k] = normal[k] * (1 / len);
  *depth = best;
  return 1;
}

// Wheels and spheres in every pose over rough ground with a cliff: the searches find, bit for
// bit, what measuring every triangle finds.
TEST(GroundSearch, FindsWhatMeasuringEveryTriangleFinds) {
  Field field([](int col, int row) {
    return 3 + 1.5f * sinf(1.3f * (float)col) * cosf(0.7f * (float)row) + (col == 4) * 2.5f;
  });
  const Terrain *t = field.terrain;
  Wheel wheel(0, 0, 0);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0, 1);
  int wheel_hits = 0, sphere_hits = 0;
  for (int trial = 0; trial < 4000; trial++) {
    float c[3] = {-1 + 18 * unit(random), 0, -1 + 18 * unit(random)};
    c[1] = 2 + 5 * unit(random);
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f,
                       (trial % 4 == 0 ? 0.2f : 6.3f) * unit(random));
    dBodySetPosition(wheel.contact.body, c[0], c[1], c[2]);
    dBodySetRotation(wheel.contact.body, turn);
    float got[7] = {}, want[7] = {};
    int found = query_wheel_terrain(t, &wheel.contact, got, got + 3, got + 6);
    dVector3 tip;
    dBodyGetRelPointPos(wheel.contact.body, 1, 0, 0, tip);
    float axis[3] = {(float)tip[0] - c[0], (float)tip[1] - c[1], (float)tip[2] - c[2]};
    int expected = every_triangle(
        t, c, kR + kr,
        [&](float p[3], float q[3], const float tri[3][3]) {
          return torus_triangle_penetration(p, q, c, axis, kR, kr, tri);
        },
        want, want + 3, want + 6);
    ASSERT_EQ(found, expected) << "wheel trial " << trial;
    EXPECT_EQ(memcmp(got, want, sizeof got), 0) << "wheel trial " << trial;
    wheel_hits += found;

    float radius = 0.1f + unit(random);
    float sg[7] = {}, sw[7] = {};
    found = query_sphere_terrain(t, c, radius, sg, sg + 3, sg + 6);
    expected = every_triangle(
        t, c, radius,
        [&](float p[3], float q[3], const float tri[3][3]) {
          return sphere_triangle_penetration(p, q, c, radius, tri);
        },
        sw, sw + 3, sw + 6);
    ASSERT_EQ(found, expected) << "sphere trial " << trial;
    EXPECT_EQ(memcmp(sg, sw, sizeof sg), 0) << "sphere trial " << trial;
    sphere_hits += found;
  }
  // Both touching and clear poses in plenty, or the comparison proves little.
  EXPECT_GT(wheel_hits, 400);
  EXPECT_LT(wheel_hits, 3600);
  EXPECT_GT(sphere_hits, 400);
  EXPECT_LT(sphere_hits, 3600);
}

}  // namespace
