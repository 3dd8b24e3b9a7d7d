// Internals the robot rider's files share: its current line, the race as a robot sees it, and
// the frame's motion.
#pragma once

#include <math.h>

#include "sim/bike_local.h"
#include "sim/physics_world.h"
#include "sim/robot_follow.h"
#include "sim/robot_lines.h"

constexpr double kPiD = 3.14159265358979323846;
constexpr int kTicksPerSecond = 128;
constexpr float kG = 32;  // ft/s^2

inline int robot_line_length(const Bike *bike) {
  return bike->robot_line ? bike->robot_line->count : 0;
}

// Point i of the current line, i clamped into it (the line must not be empty).
inline LinePoint &robot_line_point(const Bike *bike, int i) {
  int n = robot_line_length(bike);
  return grow_array_get<LinePoint>(bike->robot_line, i < 0 ? 0 : (i >= n ? n - 1 : i));
}

// The line's position at fractional index at (clamped into the line), x, y and z.
inline void robot_line_position(const Bike *bike, float at, float out[3]) {
  int n = robot_line_length(bike);
  if (!(at > 0)) at = 0;
  if (at > (float)(n - 1)) at = (float)(n - 1);
  int k = (int)at;
  float u = at - (float)k;
  const LinePoint &a = robot_line_point(bike, k), &b = robot_line_point(bike, k + 1);
  out[0] = a.x + (b.x - a.x) * u;
  out[1] = a.y + (b.y - a.y) * u;
  out[2] = a.z + (b.z - a.z) * u;
}

// The first j from k to k + 19 (within the line) where the sample and the next are both
// airborne, or -1.
inline int robot_jump_ahead(const Bike *bike, int k) {
  int n = robot_line_length(bike);
  for (int j = k < 0 ? 0 : k; j <= k + 19 && j + 1 < n; j++) {
    if (robot_line_point(bike, j).speed < 0 && robot_line_point(bike, j + 1).speed < 0) return j;
  }
  return -1;
}

// The gate-drop and starter ticks through bike_race_hooks.
inline int robot_starter_tick() {
  return robot_race_hooks.starter_tick ? robot_race_hooks.starter_tick(robot_race_hooks.user) : 0;
}

// The frame's angular velocity in its own axes.
inline void frame_local_angular_velocity(const Bike *bike, dReal out[3]) {
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *w = dBodyGetAngularVel(frame);
  dBodyVectorFromWorld(frame, w[0], w[1], w[2], out);
}

// The controls of a robot that stands: no throttle or clutch, both brakes, feet down.
inline void robot_stand(Bike *bike) {
  bike_set_throttle(bike, 0);
  bike_set_clutch(bike, 0);
  bike_set_front_brake(bike, 1);
  bike_set_rear_brake(bike, 1);
  bike_set_steering(bike, 0);
  bike_set_sit_dab(bike, 1);
}

// At a robot's finish (at lap position finish_position): it stops recovering, and the rest of
// its line leads aside to a place of its own beside the gate the line leads to, or where that
// has no room beside the way from the finish (on past the gate where there is none before it),
// clear of every racing line and of the finishers before it, slowing down on the way
// (robot_park.cpp).
void robot_park_after_finish(Bike *bike, int finish_position);

// A finished robot held up short of its place (at rest for a while, its rider on), circling it,
// or past it to one side: it goes on from where it is to a place of its own that its way reaches
// past the statues and the other finishers, its line rewritten to lead there. 1 when it was given
// one; 0 when it found none, also after 16 places taken so.
int robot_park_again(Bike *bike);

// Whether a finished robot riding to its place (race tick tick) has passed no point of its line
// for 12 s: one circling round a point it cannot turn into. Counted afresh from each answer 1.
int robot_park_circling(const Bike *bike, int tick);

// The park search's work since the program started, counted for the tests that hold it to its
// bounds: plans made (one a race for the gate the finishers' lines lead to, again when the
// track's statues, billboards, gates or lines change), statues and billboards looked at for a
// place or the way to it, and segments of a way measured against one. While cpu_timed is set
// (the robots' benchmark sets it; the game reads no clock), the thread CPU seconds of the park's
// work at each finish of the race in the order they came (finishes of them, the first
// kParkTimedFinishes kept; both reset with the park at the race's set-up), and the most that
// one finisher held up short of its place took to find another.
constexpr int kParkTimedFinishes = 160;
struct RobotParkWork {
  long long plans, obstacle_checks, segment_checks;
  int cpu_timed;
  int finishes;
  double finish_cpu_s[kParkTimedFinishes];
  double again_cpu_most_s;
};
extern RobotParkWork robot_park_work;

// Whether (x, z) lies within distance ft (seen from above) of a racing line: a line of any
// section of the database.
int robot_near_racing_line(float x, float z, float distance);
