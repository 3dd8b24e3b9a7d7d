// The collision pass and the fallen rider, ridden with the generated bike and statue shapes on
// test fields through the race's order (collision pass, world step, joint group emptied, rider
// steps): a bike into a wall of hay bales, two bikes side by side, a thrown rider who lands,
// lies and gets back on, the crash tests' thresholds and the blame between bikes.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "bike_world.h"
#include "physics_environment.h"
#include "sim/collision.h"
#include "sim/crash.h"
#include "sim/physics_world.h"
#include "sim/shape_contact.h"
#include "terrain/track.h"

namespace {

const std::string kStage = KX_DATA_STAGE_DIR;

Shape *stage_shape(const char *file) { return instance_shape((kStage + "/" + file).c_str()); }

float flat(float, float) { return 10; }

// The generated shapes on every part (the bikes of these tests read no other art).
Bike *shaped_bike(BikeWorld &world, float x, float z, float yaw = 0) {
  Bike *bike = world.add_bike("crf450(2011)", x, z, yaw);
  Shape **slots[7] = {&bike->frame_shape,    &bike->fork_upper_shape,  &bike->fork_lower_shape,
                      &bike->swingarm_shape, &bike->rider_shape,       &bike->front_wheel_shape,
                      &bike->rear_wheel_shape};
  const char *files[7] = {"generic_frame.shp",      "generic_fork_upper.shp",
                          "generic_fork_lower.shp", "generic_swingarm.shp",
                          "generic_rider.shp",      "front_wheel.shp",
                          "rear_wheel.shp"};
  for (int i = 0; i < 7; i++) {
    free(*slots[i]);
    *slots[i] = stage_shape(files[i]);
    EXPECT_NE(*slots[i], nullptr) << files[i];
  }
  return bike;
}

// The statue list and grid of a track, made here without loading one.
struct StatueField {
  StatueField() {
    statue_list = grow_array_create(sizeof(Statue), 16);
    for (GrowArray *&cell : statue_grid) cell = grow_array_create(sizeof(int), 16);
  }
  ~StatueField() {
    for (int i = 0; i < statue_list->count; i++) free(grow_array_get<Statue>(statue_list, i).shape);
    grow_array_free(statue_list);
    statue_list = nullptr;
    for (GrowArray *&cell : statue_grid) {
      grow_array_free(cell);
      cell = nullptr;
    }
  }
  int add(const char *shape, float x, float y_offset, float z, float angle) {
    Statue s = {};
    s.shape = stage_shape(shape);
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.angle = angle;
    statue_reseat(&s);
    grow_array_append(statue_list, &s);
    statue_grid_rebuild();
    return statue_list->count - 1;
  }
  Statue &at(int i) { return grow_array_get<Statue>(statue_list, i); }
  int count() const { return statue_list->count; }
};

double speed_of(const Bike *bike) {
  const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyFrame]);
  return sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// One race tick: the collision pass (pairs fastest first), the world step, the group emptied,
// every rider step.
void race_step(BikeWorld &world, bool statues = true, bool pairs = true) {
  std::vector<Bike *> list = world.bikes;
  for (Bike *bike : list) {
    if (statues) collide_bike_with_world(bike);
    else collide_bike_terrain(bike);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const Bike *a, const Bike *b) { return speed_of(a) > speed_of(b); });
  if (pairs)
    for (size_t i = 0; i < list.size(); i++)
      for (size_t j = i + 1; j < list.size(); j++) collide_bike_pair(list[i], list[j], 0);
  ASSERT_EQ(dWorldStep(ode_world, physics_step), 1);
  dJointGroupEmpty(step_joint_group);
  for (Bike *bike : world.bikes) step_bike_rider(bike, 1);
  world.tick++;
}

// Every body rolling toward -z at speed, the wheels turning to match.
void set_rolling(Bike *bike, float speed) {
  for (int b = 0; b < kBikeBodies; b++) dBodySetLinearVel(bike->bodies[b], 0, 0, -speed);
  const WheelContact *wheels[2] = {&bike->front_contact, &bike->rear_contact};
  for (const WheelContact *w : wheels)
    dBodySetAngularVel(w->body, -speed / (w->ring_radius + w->tube_radius), 0, 0);
}

double min_body_z(const Bike *bike, bool with_rider) {
  double z = 1e30;
  for (int b = 0; b < kBikeBodies; b++) {
    if (b == kBodyRider && !with_rider) continue;
    z = fmin(z, dBodyGetPosition(bike->bodies[b])[2]);
  }
  return z;
}

TEST(CollisionPass, ABikeRiddenIntoHayBalesStopsOrThrowsItsRider) {
  TestField field(7, 2, flat);
  const float wall = 86;  // 15 ft ahead of the front wheel
  for (int with_bales = 1; with_bales >= 0; with_bales--) {
    BikeWorld world(&field);
    StatueField statues;
    int first = -1;
    if (with_bales) {
      // Two layers of three bales across the path.
      for (float x : {97.0f, 100.0f, 103.0f}) {
        int i = statues.add("haybale.shp", x, 0, wall, 0);
        statues.add("haybale.shp", x, 1.36f, wall, 0);
        if (first < 0) first = i;
      }
    }
    Bike *bike = shaped_bike(world, 100, 100);
    set_rolling(bike, 30);
    double nearest = 1e30;
    for (int t = 0; t < 384; t++) {
      race_step(world);
      nearest = fmin(nearest, min_body_z(bike, false));
    }
    if (!with_bales) {
      // The same ride without the wall goes far past it: the test has teeth.
      EXPECT_LT(nearest, wall - 20);
      continue;
    }
    // Nothing of the bike gets through the bales; the rider may fly over them.
    EXPECT_GT(nearest, wall - 1) << "bike passed through the bales";
    // Stopped against them (no longer moving on toward -z), or thrown.
    double forward = -dBodyGetLinearVel(bike->bodies[kBodyFrame])[2];
    EXPECT_TRUE(forward < 2 || bike->off_bike_ticks > 0) << "still riding on at " << forward;
    int stamped = 0;
    for (int i = 0; i < statues.count(); i++) stamped |= statues.at(i).last_contact_tick > 0;
    EXPECT_TRUE(stamped) << "the bales that were hit carry the tick";
    const dReal *rider = dBodyGetPosition(bike->bodies[kBodyRider]);
    for (int k = 0; k < 3; k++) EXPECT_TRUE(isfinite(rider[k]));
  }
}

// The deepest overlap (ft) of any sphere of a's part shapes with any of b's, at their poses.
double deepest_overlap(const Bike *a, const Bike *b) {
  const int bodies[7] = {kBodyFrame, kBodyForkUpper, kBodyForkLower, kBodySwingarm,
                         kBodyRider, kBodyFrontWheel, kBodyRearWheel};
  auto shapes = [](const Bike *k) {
    return std::vector<const Shape *>{k->frame_shape,  k->fork_upper_shape, k->fork_lower_shape,
                                      k->swingarm_shape, k->rider_shape,    k->front_wheel_shape,
                                      k->rear_wheel_shape};
  };
  std::vector<const Shape *> sa = shapes(a), sb = shapes(b);
  double deepest = -1e30;
  for (int i = 0; i < 7; i++) {
    for (int j = 0; j < 7; j++) {
      for (int m = 0; m < sa[i]->count; m++) {
        for (int n = 0; n < sb[j]->count; n++) {
          const ShapeSphere &p = sa[i]->source->spheres[m], &q = sb[j]->source->spheres[n];
          dVector3 wp, wq;
          dBodyGetRelPointPos(a->bodies[bodies[i]], p.centre[0], p.centre[1], p.centre[2], wp);
          dBodyGetRelPointPos(b->bodies[bodies[j]], q.centre[0], q.centre[1], q.centre[2], wq);
          double d = sqrt((wp[0] - wq[0]) * (wp[0] - wq[0]) + (wp[1] - wq[1]) * (wp[1] - wq[1]) +
                          (wp[2] - wq[2]) * (wp[2] - wq[2]));
          deepest = fmax(deepest, p.radius + q.radius - d);
        }
      }
    }
  }
  return deepest;
}

TEST(CollisionPass, TwoBikesSideBySidePushApart) {
  TestField field(7, 2, flat);
  for (int with_pairs = 1; with_pairs >= 0; with_pairs--) {
    BikeWorld world(&field);
    // 2.3 ft apart: the ends of the 2.2 ft wide bars overlap (closer, the bars and forks would
    // interleave and hook into each other).
    Bike *left = shaped_bike(world, 100, 100), *right = shaped_bike(world, 102.3f, 100);
    for (Bike *bike : world.bikes) apply_new_rider_setup(bike);
    double start = deepest_overlap(left, right), max_speed = 0;
    ASSERT_GT(start, 0.1);
    for (int t = 0; t < 96; t++) {
      race_step(world, true, with_pairs);
      max_speed = fmax(max_speed, fmax(speed_of(left), speed_of(right)));
    }
    double end = deepest_overlap(left, right);
    if (!with_pairs) {
      EXPECT_GT(end, 0.1) << "without the pair test nothing separates them";
      continue;
    }
    EXPECT_LT(end, 0.05) << "pushed apart";
    EXPECT_LT(max_speed, 10) << "a push, not an explosion";
    EXPECT_EQ(left->last_bike_contact_tick >= 0, true);
  }
}

// A rider thrown up and forward from a bike at rest: caught by the tethers, it comes down,
// lies still for the 4 s count and is put back on its seat.
TEST(FallenRider, AThrownRiderLandsLiesAndGetsBackOnAfterTheDelays) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = shaped_bike(world, 100, 100);
  apply_new_rider_setup(bike);
  world.run(64);  // settled on its wheels
  throw_rider_off(bike);
  dBodySetLinearVel(bike->bodies[kBodyRider], 0, 12, -25);
  int messages = ode_messages;
  double start = dBodyGetPosition(bike->bodies[kBodyRider])[1], peak = start, lowest = 1e30;
  int slow_ticks = 0, back_on = -1, previous = bike->off_bike_ticks;
  for (int t = 0; t < 1400 && back_on < 0; t++) {
    race_step(world);
    dBodyID rider = bike->bodies[kBodyRider];
    const dReal *p = dBodyGetPosition(rider), *v = dBodyGetLinearVel(rider);
    double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (bike->off_bike_ticks > 0) {
      peak = fmax(peak, p[1]);
      if (bike->off_bike_ticks < previous) lowest = fmin(lowest, p[1]);
      // The count runs only on ticks the rider lies still, one a tick.
      if (bike->off_bike_ticks < previous) {
        EXPECT_LT(speed, 2) << t;
        EXPECT_EQ(bike->off_bike_ticks, previous - 1) << t;
        slow_ticks++;
      }
      for (const float *foot : {bike->left_foot, bike->right_foot})
        EXPECT_GE(foot[1], 10 - 1e-3f) << "a foot under the ground at " << t;
    } else {
      back_on = t;
      slow_ticks += previous == 1;
    }
    previous = bike->off_bike_ticks;
  }
  EXPECT_GT(peak, start + 1) << "thrown up";
  EXPECT_LT(lowest, peak - 1) << "and down again while the count ran";
  ASSERT_GT(back_on, 0) << "never got back on";
  EXPECT_GE(back_on, kOffBikeTicks - 1);
  EXPECT_EQ(slow_ticks, kOffBikeTicks);
  // Re-attached on its seat with the mount holding it.
  dJointID mount = bike->joints[kJointRiderMount];
  EXPECT_EQ(dJointGetBody(mount, 0), bike->bodies[kBodyRider]);
  EXPECT_EQ(dJointGetBody(mount, 1), bike->bodies[kBodyFrame]);
  world.run(128);
  EXPECT_EQ(bike->off_bike_ticks, 0) << "stays on once back";
  EXPECT_LT(ode_messages - messages, 20) << "solver complaints while the rider was off";
}

TEST(FallenRider, AFootBelowTheGroundStopsDeadAboveIt) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = shaped_bike(world, 100, 100);
  world.run(32);
  throw_rider_off(bike);
  for (int b = 0; b < kBikeBodies; b++) dBodySetLinearVel(bike->bodies[b], 0, 0, 0);
  // The rider sitting low, the left foot under its left hip, but under the ground and falling.
  const dReal *r = dBodyGetPosition(bike->bodies[kBodyRider]);
  dBodySetPosition(bike->bodies[kBodyRider], r[0], r[1] - 0.6, r[2]);
  dVector3 hip;
  const float *h = bike->model.hip_points[0];
  dBodyGetRelPointPos(bike->bodies[kBodyRider], h[0], h[1], h[2], hip);
  ASSERT_LT(hip[1] - 10.25, bike->model.thigh_length + bike->model.shin_length);
  bike->left_foot[0] = (float)hip[0];
  bike->left_foot[1] = 9.5f;
  bike->left_foot[2] = (float)hip[2];
  bike->left_foot_velocity[0] = bike->left_foot_velocity[2] = 0;
  bike->left_foot_velocity[1] = -5;
  step_fallen_rider_feet(bike);
  EXPECT_FLOAT_EQ(bike->left_foot[1], 10.25f);
  for (int k = 0; k < 3; k++) EXPECT_EQ(bike->left_foot_velocity[k], 0);
  reset_bike_pose(bike);
}

TEST(FallenRider, SeparationThresholds) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = shaped_bike(world, 100, 100);
  world.run(32);
  const struct {
    const char *name;
    float speed_up;  // rider's velocity now, ft/s up, relative to a frame at rest
    float change;    // how much of it came in the last four ticks
    float blame;
    bool thrown;
  } cases[] = {
      {"31.5 ft/s off the frame", 31.5f, 0, 0, true},
      {"30 ft/s off the frame", 30, 0, 0, false},
      {"43.5 ft/s stopped in four ticks", 0, -43.5f, 0, true},
      {"41 ft/s stopped in four ticks", 0, -41, 0, false},
      {"protected by the blame timer", 40, 0, -10, false},
  };
  for (const auto &c : cases) {
    reset_bike_pose(bike);
    bike->blame_timer = c.blame;
    for (int b = 0; b < kBikeBodies; b++) dBodySetLinearVel(bike->bodies[b], 0, 0, 0);
    dBodySetLinearVel(bike->bodies[kBodyRider], 0, c.speed_up, 0);
    float *slot = bike->rider_velocity_history[world.tick % 4];
    slot[0] = slot[2] = 0;
    slot[1] = c.speed_up + c.change;
    check_rider_separation(bike);
    EXPECT_EQ(bike->off_bike_ticks > 0, c.thrown) << c.name;
  }
  reset_bike_pose(bike);
}

TEST(FallenRider, RiderStrikingTheGroundUpsideDown) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = shaped_bike(world, 100, 100);
  const struct {
    const char *name;
    float up;  // the rider body's own y axis, world y
    float speed, blame;
    bool thrown;
  } cases[] = {
      {"upside down at 6 ft/s", -1, 6, 0, true},
      {"the right way up at 6 ft/s", 1, 6, 0, false},
      {"upside down at 4 ft/s", -1, 4, 0, false},
      {"upside down, protected", -1, 6, -1, false},
  };
  for (const auto &c : cases) {
    reset_bike_pose(bike);
    bike->blame_timer = c.blame;
    dBodyID rider = bike->bodies[kBodyRider];
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, c.up < 0 ? M_PI : 0);
    dBodySetRotation(rider, r);
    dBodySetPosition(rider, 100, 10.3, 100);  // its middle sphere in the ground
    dBodySetLinearVel(rider, 0, 0, -c.speed);
    collide_bike_terrain(bike);
    dJointGroupEmpty(step_joint_group);
    EXPECT_EQ(bike->off_bike_ticks > 0, c.thrown) << c.name;
    EXPECT_EQ(bike->crash_state, 1) << c.name << ": a rider on the ground is a crash";
  }
  reset_bike_pose(bike);
}

// Bike b's swingarm 1.1 ft ahead of bike a's front wheel, b crossing a's path.
void tee_bone(Bike *a, Bike *b) {
  const dReal *fw = dBodyGetPosition(a->bodies[kBodyFrontWheel]);
  const dReal *sa = dBodyGetPosition(b->bodies[kBodySwingarm]);
  translate_bike(b, (float)(fw[0] - sa[0]), 0, (float)(fw[2] - 1.1 - sa[2]));
}

void set_speed(Bike *bike, float vz) {
  for (int i = 0; i < kBikeBodies; i++) dBodySetLinearVel(bike->bodies[i], 0, 0, vz);
}

TEST(CollisionPass, BlameFollowsWhoseFrontEndHitWhom) {
  TestField field(7, 2, flat);
  const struct {
    const char *name;
    float speed_a, blame_b;
    bool a_tested_first;
    float want_a, want_b;
  } cases[] = {
      {"a fast front wheel into a swingarm", 10, 0, true, 256, 0},
      {"the same with the victim tested first", 10, 0, false, 256, 0},
      {"a victim's protection deepens", 10, -5, true, 256, -640},
      {"a slow bike is never blamed", 3, 0, true, 0, 0},
  };
  for (const auto &c : cases) {
    BikeWorld world(&field);
    world.tick = 50;
    Bike *a = shaped_bike(world, 100, 100), *b = shaped_bike(world, 100, 100, M_PI / 2);
    tee_bone(a, b);
    set_speed(a, -c.speed_a);
    b->blame_timer = c.blame_b;
    Bike *first = c.a_tested_first ? a : b, *second = c.a_tested_first ? b : a;
    int hit = collide_bike_pair(first, second, 0);
    dJointGroupEmpty(step_joint_group);
    ASSERT_NE(hit, 0) << c.name;
    EXPECT_FLOAT_EQ(a->blame_timer, c.want_a) << c.name;
    EXPECT_FLOAT_EQ(b->blame_timer, c.want_b) << c.name;
    EXPECT_EQ(a->last_bike_contact_tick, 50) << c.name;
    EXPECT_EQ(b->last_bike_contact_tick, 50) << c.name;
  }

  // Front to front, both fast: both blamed a little.
  BikeWorld world(&field);
  Bike *a = shaped_bike(world, 100, 100), *b = shaped_bike(world, 100, 100, M_PI);
  set_speed(a, -8);
  set_speed(b, 8);
  ASSERT_NE(collide_bike_pair(a, b, 0) & kPartFrontEnd, 0);
  EXPECT_FLOAT_EQ(a->blame_timer, 192);
  EXPECT_FLOAT_EQ(b->blame_timer, 192);
  // A second contact of the same tick goes on as direct forces: no more joints.
  int joints = dBodyGetNumJoints(a->bodies[kBodyFrontWheel]);
  ASSERT_NE(collide_bike_pair(a, b, 0), 0);
  EXPECT_EQ(dBodyGetNumJoints(a->bodies[kBodyFrontWheel]), joints);
  dJointGroupEmpty(step_joint_group);
}

// The race skips pairs whose bounding spheres are apart. Bike b closes in on bike a from every
// side, heading every way, also with its rider thrown clear: at the first contact, in either
// order of the pair, the spheres must already overlap. And bikes well apart must not overlap.
TEST(CollisionPass, TheBikeSphereHoldsEveryPairContact) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *a = shaped_bike(world, 100, 100);
  int sweeps = 0;
  for (float yaw : {0.0f, 1.0f, (float)M_PI / 2, (float)M_PI}) {
    Bike *b = shaped_bike(world, 100, 100, yaw);
    for (int thrown = 0; thrown < 2; thrown++) {
      if (thrown) {
        const dReal *p = dBodyGetPosition(b->bodies[kBodyRider]);
        dBodySetPosition(b->bodies[kBodyRider], p[0] + 8, p[1] + 1, p[2] + 2);
      }
      for (int side = 0; side < 16; side++) {
        float ux = cosf(side * (float)M_PI / 8), uz = sinf(side * (float)M_PI / 8);
        float at = 12;
        translate_bike(b, ux * at, 0, uz * at);
        int hit = 0, overlap = 0;
        while (at > 0 && !hit) {
          at -= 0.05f;
          translate_bike(b, -ux * 0.05f, 0, -uz * 0.05f);
          overlap = collision_bounds_overlap(bike_collision_bound(a), bike_collision_bound(b));
          EXPECT_EQ(overlap, collision_bounds_overlap(bike_collision_bound(b),
                                                      bike_collision_bound(a)));
          world.tick++;
          hit = collide_bike_pair(a, b, 0);
          world.tick++;
          hit |= collide_bike_pair(b, a, 0);
          dJointGroupEmpty(step_joint_group);
        }
        EXPECT_TRUE(hit) << "yaw " << yaw << " side " << side;
        EXPECT_TRUE(overlap) << "yaw " << yaw << " side " << side << " first touch at " << at
                             << (thrown ? " with the rider thrown" : "");
        sweeps += hit && overlap;
        translate_bike(b, -ux * at, 0, -uz * at);
      }
    }
  }
  EXPECT_EQ(sweeps, 4 * 2 * 16);

  // Eleven feet between the frames is clear of any part of a bike standing on its wheels.
  Bike *far = shaped_bike(world, 111, 100);
  EXPECT_FALSE(collision_bounds_overlap(bike_collision_bound(a), bike_collision_bound(far)));
}

TEST(CollisionPass, AStatueAcrossACellBoundaryIsTestedOnce) {
  TestField field(7, 2, flat);  // extent 512: cells 1 and 2 meet at x = 160
  ASSERT_EQ(statue_grid_cell(160, 512), 2);
  ASSERT_EQ(statue_grid_cell(159.9f, 512), 1);
  for (float x : {160.0f, 220.0f}) {
    BikeWorld world(&field);
    StatueField statues;
    Bike *bike = shaped_bike(world, x, 100);
    // A bale against the rear tyre (which hangs just clear of the ground), in both cells at the
    // boundary.
    const dReal *rear = dBodyGetPosition(bike->bodies[kBodyRearWheel]);
    statues.add("haybale.shp", x, 0, (float)rear[2] + 1.5f, 0);
    int before = dBodyGetNumJoints(bike->bodies[kBodyRearWheel]);
    collide_bike_with_world(bike);
    int made = dBodyGetNumJoints(bike->bodies[kBodyRearWheel]) - before;
    dJointGroupEmpty(step_joint_group);
    EXPECT_EQ(made, 1) << "the bale, once, at x = " << x;
  }
}

TEST(CollisionPass, CameraFacingStatuesCollideUnturned) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  StatueField statues;
  Bike *bike = shaped_bike(world, 100, 100);
  const dReal *rear = dBodyGetPosition(bike->bodies[kBodyRearWheel]);
  // A banner 10 ft wide across x, standing 4 ft behind the rear tyre: only turned would it miss.
  int banner = statues.add("banner.shp", 100, 0, (float)rear[2] + 2.2f, 3.3f);
  const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  memcpy(statues.at(banner).orientation, quarter, sizeof quarter);
  world.tick = 7;
  collide_bike_with_world(bike);
  dJointGroupEmpty(step_joint_group);
  EXPECT_EQ(statues.at(banner).last_contact_tick, 7);
}

TEST(Tether, PullsOnlyBeyondItsLength) {
  dBodyID a = dBodyCreate(ode_world), b = dBodyCreate(ode_world);
  dBodySetPosition(a, 0, 0, 0);
  dBodySetPosition(b, 3, 0, 0);
  const float origin[3] = {0, 0, 0};
  add_tether_contact(a, origin, b, origin, 4);
  EXPECT_EQ(dBodyGetNumJoints(a), 0);
  add_tether_contact(a, origin, b, origin, 3);
  EXPECT_EQ(dBodyGetNumJoints(a), 0) << "exactly at its length";
  add_tether_contact(a, origin, b, origin, 2);
  EXPECT_EQ(dBodyGetNumJoints(a), 1);
  dJointGroupEmpty(step_joint_group);
  dBodyDestroy(a);
  dBodyDestroy(b);
}

}  // namespace
