// Robot steering and speed: in normal riding a robot reads a target speed off its line, lowers
// it for a rider ahead, a jump coming up and the grip of the ground, turns the turn it needs
// into a lean and steers so that the bike's roll brings it there. Angles in radians, speeds in
// ft/s, g = 32 ft/s^2.
#pragma once

#include <ode/ode.h>

struct Bike;

// A bike's velocity frame: forward (its frame body's velocity direction, (0, 0, -1) at rest),
// right = (-forward.z, 0, forward.x), up (0, 1, 0) and third = -forward.
struct VelocityFrame {
  float centre[3];  // the frame body's position
  float forward[3], right[3], third[3];
  float speed;      // ft/s
};

// The velocity frame of bike's frame body.
VelocityFrame robot_velocity_frame(const Bike *bike);

// One tick of normal riding (recovery level 0): steering, sit/dab, throttle, clutch and brakes
// from the current line; the recovery level becomes 3 (and nothing else changes) when the robot
// has not advanced along its line for 3 s.
void robot_steer_and_throttle(Bike *bike);

// Throttle, clutch and brakes toward target_speed at speed (ft/s), airborne or on the ground.
void robot_pedals(Bike *bike, float speed, float target_speed);

// The signed radius (ft, positive to the right) of the turn from the frame's centre toward
// target for a bike leaning into a turn of lean_radius; +-10 for a target not ahead. Finite for
// any finite input.
float turn_radius_to_point(const float target[3], float lean_radius, const VelocityFrame &frame);

// The four corners (x, z in [0], [2]; y 0) of the ground rectangle a..c to the side (right
// positive) and b..d along the third row around centre (y ignored): corner i is centre +
// right (i < 2 ? a : c) + third (i is 0 or 3 ? b : d).
void bike_footprint_corners(float out[4][3], const float centre[3], const VelocityFrame &frame,
                            float a, float b, float c, float d);

// The target speed the robot may keep behind other: slowing to its speed along the robot's
// path with room to brake, and keeping 12 to 20 ft behind it.
float robot_follow_speed_cap(Bike *bike, float lean_radius, const VelocityFrame &frame,
                             float speed, float target_speed, const Bike *other);
