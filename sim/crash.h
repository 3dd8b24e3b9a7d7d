// Crashes and the fallen rider: the tests that throw the rider off, the rider's time off the
// bike with its tethers and return to the seat, and the simulated feet.
//
// A crash detaches the rider mount and sets off_bike_ticks to kOffBikeTicks; the count falls by
// one on every tick the rider body moves slower than 2 ft/s, the rider is steered back to the
// seat from kOffBikeTicks - 1 on and re-attached at 0.
#pragma once

#include <ode/ode.h>

struct Bike;

enum { kOffBikeTicks = 512 };  // 4 s of slow ticks

// The per-tick crash test while mounted: the rider comes off when moving more than 31 ft/s
// relative to the frame under it, or when the mean acceleration over the last four ticks (gravity
// taken out) exceeds 1376 ft/s^2; never while the blame timer is negative.
void check_rider_separation(Bike *bike);

// The crash itself: detaches the rider mount, starts the feet where they were drawn and sets
// off_bike_ticks to kOffBikeTicks.
void throw_rider_off(Bike *bike);

// One tick of the rider off the bike (off_bike_ticks > 0): arm tethers and shape contacts while
// the rider body moves fast, else the countdown; steering back toward the seat and the
// re-attachment at 0.
void step_off_bike_rider(Bike *bike);

// Pulls the thrown rider toward its seat by three tethers whose slack shrinks to 0 at 128 ticks
// left, and from 319 ticks left steps the high-side foot back over the bike.
void steer_crashed_rider(Bike *bike);

// The feet every tick: the dab blend falls, and off the bike the feet move as free points under
// gravity, stop 0.25 ft above the ground and stay within leg reach and below the hips.
void step_fallen_rider_feet(Bike *bike);

// Where the feet are now (world, ft): on the pegs, spread while coming off, on the ground while
// dabbing, or the fallen feet; the weights (0..1, either may be null) tell how far each foot is
// planted.
void rider_foot_targets(const Bike *bike, float left[3], float *left_weight, float right[3],
                        float *right_weight);

// Keeps foot (with its velocity) within length ft of hip (world), taking the body's velocity at
// the hip along the leg when it is held back.
void clamp_foot_to_leg_reach(dBodyID body, const float hip[3], float length, float foot[3],
                             float velocity[3]);

// Keeps foot on the far side of the plane (point, unit normal) along the normal, taking the
// body's velocity there across the plane when it is held back.
void clamp_foot_to_hip_plane(dBodyID body, const float point[3], const float normal[3],
                             float foot[3], float velocity[3]);
