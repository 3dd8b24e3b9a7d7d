// The test world for bikes: a generated field and the tick order of the race.
#include "bike_world.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "sim/physics_world.h"
#include "ui/bike_setup.h"

TestField::TestField(int k, float spacing, const std::function<float(float, float)> &height,
                     float friction, float rolling_resistance) {
  terrain = (Terrain *)calloc(1, sizeof(Terrain));
  int n = (1 << (k + 1)) + 1;
  terrain->size_exponent = k;
  terrain->vertex_count = n;
  terrain->spacing = spacing;
  terrain->tile_size = 2 * spacing;
  terrain->extent = (float)(n - 1) * spacing;
  terrain->heights = (float *)malloc(sizeof(float) * n * n);
  terrain->min_height = 1e30f;
  terrain->max_height = -1e30f;
  for (int row = 0; row < n; row++) {
    for (int col = 0; col < n; col++) {
      float h = height(col * spacing, row * spacing);
      terrain->heights[row * n + col] = h;
      terrain->min_height = fminf(terrain->min_height, h);
      terrain->max_height = fmaxf(terrain->max_height, h);
    }
  }
  int tiles = 1 << k;
  terrain->tile_map = (uint8_t *)calloc((size_t)tiles * tiles, 1);
  // One curve point each: the same value at every speed.
  terrain->friction_value[0][0] = friction;
  terrain->friction_speed[0][0] = 1;
  terrain->roll_resist_speed[0][0] = 1;
  terrain->roll_resist_coef[0][0][0] = rolling_resistance;
  terrain->roll_resist_coef[0][0][1] = rolling_resistance;
  terrain->tile_count = 1;
}

TestField::~TestField() {
  free(terrain->heights);
  free(terrain->tile_map);
  free(terrain);
}

static int hook_tick(void *user) { return ((BikeWorld *)user)->tick; }
static int hook_start(void *user) { return ((BikeWorld *)user)->start_tick; }

BikeWorld::BikeWorld(Terrain *t) : terrain(t) {
  saved_track = track_terrain;
  saved_hooks = bike_race_hooks;
  track_terrain = terrain;
  bike_race_hooks = BikeRaceHooks{this, hook_tick, hook_start, nullptr, nullptr};
}

BikeWorld::~BikeWorld() {
  dJointGroupEmpty(step_joint_group);
  for (Bike *bike : bikes) destroy_bike(bike);
  track_terrain = saved_track;
  bike_race_hooks = saved_hooks;
}

Bike *BikeWorld::add_bike(const char *model, float x, float z, float yaw, float pitch) {
  Bike *bike = create_bike(model, (int)bikes.size(), "7", nullptr, nullptr, nullptr, nullptr);
  reset_bike_pose(bike);
  if (pitch != 0) rotate_bike(bike, 1, 0, 0, -pitch);
  if (yaw != 0) {
    // Turn the pitched pose about y: rotate_bike works from the identity only, so turn each
    // body's pose by hand.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 1, 0, -yaw);
    for (int i = 0; i < kBikeBodies; i++) {
      dBodyID body = bike->bodies[i];
      const dReal *p = dBodyGetPosition(body);
      const dReal *q = dBodyGetRotation(body);
      dMatrix3 out;
      dMultiply0_333(out, r, q);
      dVector3 np;
      for (int k = 0; k < 3; k++)
        np[k] = r[4 * k] * p[0] + r[4 * k + 1] * p[1] + r[4 * k + 2] * p[2];
      dBodySetRotation(body, out);
      dBodySetPosition(body, np[0], np[1], np[2]);
    }
  }
  // Lower the bike until its lowest tyre point meets the ground under it.
  double lift = -1e30;
  const WheelContact *wheels[2] = {&bike->front_contact, &bike->rear_contact};
  for (const WheelContact *w : wheels) {
    const dReal *c = dBodyGetPosition(w->body);
    double gx = x + c[0], gz = z + c[2];
    // Touching a sloping plane, the centre stands (R + r) / cos(slope) above it.
    float n[3];
    terrain_normal_at(terrain, (float)gx, (float)gz, n);
    double up = n[1] / sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double centre_above = (w->ring_radius + w->tube_radius) / up;
    lift = fmax(lift, terrain_height_at(terrain, (float)gx, (float)gz) + centre_above - c[1]);
  }
  // Pressed 0.01 ft into the ground, so that both tyres touch from the first tick.
  translate_bike(bike, x, (float)lift - 0.01f, z);
  for (int i = 0; i < kBikeBodies; i++) {
    const dReal *p = dBodyGetPosition(bike->bodies[i]);
    for (int k = 0; k < 3; k++) bike->last_frame_positions[i][k] = (float)p[k];
  }
  bikes.push_back(bike);
  return bike;
}

void BikeWorld::step() {
  for (Bike *bike : bikes) {
    add_wheel_terrain_contact(terrain, &bike->front_contact, 1);
    add_wheel_terrain_contact(terrain, &bike->rear_contact, 1);
  }
  ASSERT_EQ(dWorldStep(ode_world, physics_step), 1) << "world step failed at tick " << tick;
  dJointGroupEmpty(step_joint_group);
  for (Bike *bike : bikes) step_bike_rider(bike, 1);
  tick++;
}

void apply_new_rider_setup(Bike *bike) { apply_bike_setup(bike); }

double frame_speed(const Bike *bike) {
  const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyFrame]);
  return sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double frame_heading(const Bike *bike) {
  const dReal *r = dBodyGetRotation(bike->bodies[kBodyFrame]);
  // Forward is the frame's -z axis: column 2 of the rotation, negated.
  return atan2(-r[2], r[10]);
}
