// Internals shared by the bike's source files: small vector helpers, the race clock as the bike
// sees it, and the steps of the rider tick that live in their own files.
#pragma once

#include <math.h>

#include "sim/bike.h"

// Reference rider mass (150 lb): the rider's soft mount scales with rider_mass / 4.6875.
constexpr float kReferenceRiderFactor = 0.21333334f;

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline double dot3(const dReal *a, const dReal *b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double length3(const dReal *a) { return sqrt(dot3(a, a)); }
inline void cross3(dReal out[3], const dReal *a, const dReal *b) {
  dReal x = a[1] * b[2] - a[2] * b[1];
  dReal y = a[2] * b[0] - a[0] * b[2];
  dReal z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Speed (ft/s) of a body's centre.
inline double body_speed(dBodyID body) { return length3(dBodyGetLinearVel(body)); }

// One of a body's own axes (0 x, 1 y, 2 z) in world coordinates.
inline void body_axis(dBodyID body, int axis, dReal out[3]) {
  const dReal *r = dBodyGetRotation(body);  // row-major 3 x 4
  out[0] = r[axis];
  out[1] = r[4 + axis];
  out[2] = r[8 + axis];
}

// The race clock through bike_race_hooks (0 where race control gave no function).
int bike_race_tick();
int bike_start_tick();

inline int rider_on_bike(const Bike *bike) { return bike->off_bike_ticks <= 0; }

// The rider's rest point: the world position of the frame body point rider_position -
// frame_position.
void rider_seat_position(const Bike *bike, dReal out[3]);

// Every body at its model position, upright, with no velocity, force or torque.
void place_bike_bodies(Bike *bike);

// Puts the rider body on its seat with the frame's rotation and attaches the rider mount.
void attach_rider(Bike *bike);

// A one-axis angular motor of the frame against the static world about the world axis, for one
// tick in step_joint_group.
void add_frame_world_motor(Bike *bike, const dReal axis[3], double velocity, double fmax);

// The back-up and dab aids, a stage of step_bike_rider (bike_aids.cpp).
void step_low_speed_aids(Bike *bike);
