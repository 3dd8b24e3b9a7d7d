// Wheel spray and dirt clods on a flat field: the same seed throws the same clods, each roost and
// splash rule of a tile's slots, the random numbers drawn even where nothing flies, and the ground
// dug where a clod leaves and heaped where it lands.
#include "sim/spray.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "services/random.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

constexpr float kPi = 3.14159265f;

int fake_tick;
int read_fake_tick(void *) { return fake_tick; }

// A dirt slot as "tileinfo" gives it by default, and a splash slot.
RoostType dirt_slot() {
  RoostType r = {};
  r.kind = 1;
  r.count = 2.5f;
  r.dig = 1;
  r.slip_threshold = 4;
  r.slow_angle = kPi / 2;
  r.fast_angle = kPi / 16;
  r.slow_speed = 0;
  r.fast_speed = 64;
  r.size = 0.2f;
  r.grow = 0.5f;
  r.drag = 0.5f;
  r.vertical_scale = 1;
  r.randomize = 2;
  for (int k = 0; k < 4; k++) r.colour[k] = 255;
  r.fade[3] = -2;
  return r;
}

// One wheel of radius 1 ft on flat ground at (100, 0, 100), sinking 0.05 ft, riding towards -z at
// speed ft/s while spinning at spin rad/s (spin = speed is rolling; the wheel's x axis is the
// axle).
class Spray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terrain_create_flat(track_terrain, 7, 1.0f));
    memset(track_terrain->roost_types, 0, sizeof track_terrain->roost_types);
    track_terrain->roost_types[0][0] = dirt_slot();
    body = dBodyCreate(ode_world);
    contact.body = body;
    bike_race_hooks = BikeRaceHooks{};
    bike_race_hooks.race_tick = read_fake_tick;
    fake_tick = 0;
    roost_frequency = 1000;
    erode_factor = 0;
    reset_dirt_clods();
  }
  void TearDown() override {
    reset_dirt_clods();
    dBodyDestroy(body);
    terrain_free(track_terrain);
    bike_race_hooks = BikeRaceHooks{};
    erode_factor = 0;
    roost_frequency = 1000;
  }
  void ride(float speed, float spin) {
    dBodySetPosition(body, 100, 0.95, 100);
    dBodySetLinearVel(body, 0, 0, -speed);
    dBodySetAngularVel(body, -spin, 0, 0);
    contact.point[0] = 100, contact.point[1] = -0.05f, contact.point[2] = 100;
    contact.normal[0] = 0, contact.normal[1] = 1, contact.normal[2] = 0;
    contact.depth = 0.05f;
    dVector3 pv;
    dBodyGetPointVel(body, 100, -0.05, 100, pv);
    for (int k = 0; k < 3; k++) contact.point_velocity[k] = (float)pv[k];
  }
  static std::vector<DirtClod> flying() {
    std::vector<DirtClod> out;
    for (DirtClod *c = dirt_clod_active; c; c = c->next) out.push_back(*c);
    return out;
  }
  static int flying_count() { return (int)flying().size(); }
  dBodyID body = nullptr;
  WheelContact contact = {};
};

TEST_F(Spray, SameSeedSameClods) {
  auto run = [&](uint32_t seed) {
    random_seed(seed);
    reset_dirt_clods();
    ride(20, 60);
    for (int t = 0; t < 40; t++) {
      spray_from_wheel(&contact, 1, 10, 2 * kPi);
      update_dirt_clods();
    }
    std::vector<float> state;
    for (const DirtClod &c : flying())
      for (int k = 0; k < 3; k++) state.push_back(c.position[k]), state.push_back(c.velocity[k]);
    return state;
  };
  std::vector<float> a = run(7), b = run(7), c = run(8);
  ASSERT_GT(a.size(), 100u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(Spray, RandomNumbersAreDrawnWhereNothingFlies) {
  struct Case {
    const char *what;
    int roost_frequency;
    int tile_kind;
    float speed, spin, depth;
    int draws;  // random numbers drawn by one emit of one wheel (plus the emit's own)
    int clods;
  };
  // One wheel: the other sits in the air.
  const Case cases[] = {
      {"no spray still draws the amount", 0, 1, 20, 60, 0.05f, 1, 0},
      {"a tile without roost draws nothing more", 1000, 0, 20, 60, 0.05f, 1, 0},
      {"a wheel in the air", 1000, 1, 20, 60, 0, 1, 0},
      {"rolling without slip draws the count only", 1000, 1, 20, 20, 0.05f, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    random_seed(99);
    std::vector<uint32_t> reference;
    for (int i = 0; i < 8; i++) reference.push_back(random_next());
    random_seed(99);
    reset_dirt_clods();
    roost_frequency = c.roost_frequency;
    track_terrain->roost_types[0][0].kind = c.tile_kind;
    ride(c.speed, c.spin);
    contact.depth = c.depth;
    Bike bike = {};
    bike.front_contact = contact;
    bike.rear_contact.body = body;  // depth 0: in the air
    emit_wheel_spray(&bike, 1);
    EXPECT_EQ(c.clods, flying_count());
    EXPECT_EQ(reference[c.draws], random_next());
  }
}

TEST_F(Spray, CountIsCappedPerSlotAndTick) {
  ride(20, 60);
  random_seed(3);
  int seen[4] = {};
  for (int t = 0; t < 400; t++) {
    reset_dirt_clods();
    spray_from_wheel(&contact, 1, 10, 2 * kPi);
    int m = flying_count();
    ASSERT_TRUE(m == 2 || m == 3) << m;
    seen[m]++;
  }
  EXPECT_NEAR(seen[3], 200, 40);  // 3 with probability one half
  reset_dirt_clods();
  spray_from_wheel(&contact, 1, 2, 2 * kPi);
  spray_from_wheel(&contact, 1, 2, 2 * kPi);
  EXPECT_EQ(4, flying_count());
  // Counts beyond an int throw the cap; those far below it throw nothing.
  for (float count : {3e9f, 3.4e38f, -3e9f}) {
    track_terrain->roost_types[0][0].count = count;
    reset_dirt_clods();
    spray_from_wheel(&contact, 1, 2, 2 * kPi);
    EXPECT_EQ(count > 0 ? 2 : 0, flying_count()) << count;
  }
}

TEST_F(Spray, RoostArcFollowsWheelSpin) {
  struct Case {
    const char *what;
    float speed, spin, spread, arc;
  };
  // With one clod per tick its launch point is the contact point turned back round the axle.
  const Case cases[] = {
      {"rear wheel spinning at 32 rad/s against its travel", 5, 32, 2 * kPi, 25 * kPi / 64},
      {"front wheel spinning wide, held within its spread", 5, 20, kPi / 8, kPi / 8},
      {"wheel spinning at the fast speed", 5, 64, 2 * kPi, kPi / 16},
      {"locked wheel sliding", 20, 0, 2 * kPi, kPi / 64},
  };
  roost_frequency = 100;
  track_terrain->roost_types[0][0].count = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ride(c.speed, c.spin);
    float widest = 0;
    for (int t = 0; t < 300; t++) {
      reset_dirt_clods();
      spray_from_wheel(&contact, 1, 1, c.spread);
      ASSERT_EQ(1, flying_count());
      const float *p = dirt_clod_active->position;
      // Angle about the axle (x) from straight down, turned backwards (+z).
      float angle = atan2f(p[2] - 100, 0.95f - p[1]);
      EXPECT_GE(angle, -1e-4f);
      widest = fmaxf(widest, angle);
    }
    EXPECT_LE(widest, c.arc + 1e-4f);
    EXPECT_GT(widest, 0.95f * c.arc);
  }
}

TEST_F(Spray, SplashesToBothSidesAndNeedsSpeed) {
  RoostType splash = dirt_slot();
  splash.kind = 2;
  splash.count = 4;
  splash.randomize = 0;
  track_terrain->roost_types[0][0] = splash;
  for (int tick : {0, 1}) {
    fake_tick = tick;
    reset_dirt_clods();
    ride(20, 20);
    spray_from_wheel(&contact, 1, 10, kPi / 8);
    std::vector<DirtClod> clods = flying();  // newest first: clod 3 .. clod 0
    ASSERT_EQ(4u, clods.size());
    for (int i = 0; i < 4; i++) {
      const DirtClod &c = clods[3 - i];
      // 45 degrees up, square to the travel; side 0 (normal + normal x travel) is to -x.
      int side = (tick ^ i) & 1;
      EXPECT_GE(c.velocity[1], 0);
      EXPECT_NEAR(c.velocity[2], 0, 1e-4f);
      if (c.velocity[1] > 0.01f) {
        EXPECT_NEAR(fabsf(c.velocity[0]), c.velocity[1], 1e-3f);
      }
      EXPECT_TRUE(side ? c.velocity[0] >= 0 : c.velocity[0] <= 0) << tick << " " << i;
    }
  }
  // Standing still in the water: no direction to throw to, so nothing (and no NaN) flies.
  reset_dirt_clods();
  ride(0, 0);
  spray_from_wheel(&contact, 1, 10, kPi / 8);
  EXPECT_EQ(0, flying_count());
}

TEST_F(Spray, ClodsDigWhereTheyLeaveAndHeapWhereTheyLand) {
  // Sizes: depth times dig, at most 0.1 ft of depth, at most 0.25 ft in all.
  const float from[3] = {100, 0.5f, 100}, up[3] = {40, 10, 0};
  RoostType slot = dirt_slot();
  struct Size {
    float size;
    int byte;
  };
  for (const Size &s : {Size{0.1f, 102}, Size{0.3f, 255}, Size{-1, 0}}) {
    ASSERT_EQ(1, spawn_dirt_clod(from, up, s.size, &slot));
    EXPECT_EQ(s.byte, dirt_clod_active->size);
  }
  reset_dirt_clods();

  auto sum_near = [](float x, float z) {
    double sum = 0;
    for (int r = (int)z - 4; r <= (int)z + 4; r++)
      for (int c = (int)x - 4; c <= (int)x + 4; c++)
        sum += track_terrain->heights[r * track_terrain->vertex_count + c];
    return sum;
  };
  erode_factor = 1;
  ASSERT_EQ(1, spawn_dirt_clod(from, up, 0.1f, &slot));
  EXPECT_NEAR(-0.1, sum_near(100, 100), 1e-4);
  int ticks = 0;
  float landing[3] = {};
  while (dirt_clod_active && ticks < 1000) {
    for (int k = 0; k < 3; k++) landing[k] = dirt_clod_active->position[k];
    update_dirt_clods();
    ticks++;
  }
  ASSERT_EQ(nullptr, dirt_clod_active);
  // Drag keeps 0.99609375 of the speed per tick; the clod lands some 25 ft on along x.
  EXPECT_GT(landing[0] + 40 / 128.0f, 120);
  EXPECT_NEAR(-0.1, sum_near(100, 100), 1e-4);
  EXPECT_NEAR(0.1, sum_near(landing[0], landing[2]), 1e-4);
  // With the ground locked (online) clods still fly and land, leaving the heights alone.
  track_terrain->edit_lock = 1;
  ASSERT_EQ(1, spawn_dirt_clod(from, up, 0.1f, &slot));
  EXPECT_NEAR(-0.1, sum_near(100, 100), 1e-4);
}

TEST_F(Spray, BillboardFollowsGrowsAndFades) {
  GrowArray *saved = billboard_list;
  billboard_list = grow_array_create(sizeof(Billboard), 16);
  Billboard b = {};
  grow_array_append(billboard_list, &b);
  dirt_clod_take_billboard(0, 0);
  reset_dirt_clods();
  RoostType slot = dirt_slot();
  slot.texture = 5;
  const float from[3] = {100, 0.5f, 100}, up[3] = {0, 100, 0};
  ASSERT_EQ(1, spawn_dirt_clod(from, up, 0.1f, &slot));
  Billboard &shown = grow_array_get<Billboard>(billboard_list, 0);
  EXPECT_EQ(5u, shown.texture);
  for (int t = 1; t <= 128; t++) {
    update_dirt_clods();
    if (t == 127) {
      EXPECT_EQ(1, shown.colour[3]);
    }
  }
  EXPECT_EQ(0, shown.colour[3]);  // and stays there
  EXPECT_EQ(255, shown.colour[0]);
  EXPECT_NEAR(0.2f + 128 * 0.5f / 128, shown.size, 1e-4f);
  EXPECT_FLOAT_EQ(dirt_clod_active->position[1], shown.y);
  while (dirt_clod_active) update_dirt_clods();
  EXPECT_EQ(0u, shown.texture);
  dirt_clod_take_billboard(0, -1);
  grow_array_free(billboard_list);
  billboard_list = saved;
}

}  // namespace
