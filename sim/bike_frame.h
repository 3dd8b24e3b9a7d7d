// Bike frames: the 39-byte quantised state of a bike that demos, the frame history and the
// network carry, and the bikes driven by received or replayed frames.
//
// Format 5 (39 bytes, multi-byte fields unsigned little-endian, a fraction is the value over its
// maximum 255, 65535 or 16777215):
//   0-8    frame body x, y, z, 24 bits each: x and z over 0..extent, y over min_height +
//          0..extent of the loaded track
//   9-16   frame body quaternion w, x, y, z, 16 bits each over -1..1
//   17     steering hinge angle over -pi/4..pi/4
//   18     swingarm hinge angle over -swingarm_travel..0 (bit 0 reserved, written 0)
//   19     fork slider position over -fork_travel..0 (bit 0 reserved, written 0)
//   20-25  rider body position minus frame body position, 16 bits each over -16..16 ft
//   26-33  rider body quaternion as bytes 9-16
//   34-35  front and rear axle hinge angles over -pi..pi
//   36     rider byte: on the bike gear (bits 0-2), dab (bit 3), throttle x 15 (bits 4-7); off
//          the bike bits 0-2 are 7 and bits 4-7 the time off the bike
//   37-38  engine rpm over 0..32768
// Format 4 (26 bytes, old demos, applied only): bytes 0-19 as above, 20 the rider's slide
// between the model's slide limits, 21-22 the wheel angles, 23 the rider byte, 24-25 the rpm.
#pragma once

#include <stdint.h>

struct Bike;

enum { kBikeFrameBytes = 39, kOldBikeFrameBytes = 26 };

// Byte offsets of the format-5 fields.
enum BikeFrameField {
  kFramePosition = 0,
  kFrameQuaternion = 9,
  kFrameSteering = 17,
  kFrameSwingarm = 18,
  kFrameFork = 19,
  kFrameRiderOffset = 20,
  kFrameRiderQuaternion = 26,
  kFrameFrontWheel = 34,
  kFrameRearWheel = 35,
  kFrameRiderByte = 36,
  kFrameRpm = 37,
};
static_assert(kFrameRpm + 2 == kBikeFrameBytes, "a bike frame is 39 bytes");

// The ranges a frame is quantised over: the loaded track's extent and lowest height (ft), the
// model's swingarm travel (rad) and fork travel (ft); format 4 also needs the rider's slide
// limits (ft).
struct BikeFrameScale {
  float extent, min_height;
  float swingarm_travel, fork_travel;
  float rider_slide_min, rider_slide_max;
};

// A frame's fields as numbers. The rider byte is kept as its three parts: gear_bits (0..7, 7 =
// off the bike), dab (0 or 1) and nibble (bits 4-7: throttle x 15 on the bike, the time off the
// bike when off). Format 4 carries rider_slide (0..1 between the slide limits) in place of the
// rider offset and orientation (has_rider_pose 0).
struct BikeFrameState {
  float position[3];
  float quaternion[4];  // w, x, y, z
  float steering, swingarm, fork;
  float rider_offset[3];
  float rider_quaternion[4];
  float front_wheel, rear_wheel;
  int gear_bits, dab, nibble;
  float rpm;
  int has_rider_pose;
  float rider_slide;
};

// Quantises state into a format-5 frame; every value is clamped to its range first.
void encode_bike_frame(const BikeFrameState *state, const BikeFrameScale *scale,
                       uint8_t out[kBikeFrameBytes]);

// Reads a frame of format version 4 (26 bytes) or 5 (39 bytes) into state; 0 for another version.
int decode_bike_frame(const uint8_t *frame, int version, const BikeFrameScale *scale,
                      BikeFrameState *state);

// Packs bike's state into a format-5 frame, relative to the loaded track (a zero extent without
// one packs the positions as 0).
void pack_bike_frame(const Bike *bike, uint8_t out[kBikeFrameBytes]);

// Poses all seven bodies of bike from a frame of format version (4 or 5; others are ignored),
// sets the rider state, gear, throttle and engine from it and, when ticks > 0 and the race tick
// is above 0, the velocities implied by the previous frame ticks ticks ago.
void apply_bike_frame(Bike *bike, const uint8_t *frame, int version, int ticks);

// Moves a frame-driven bike on by ticks ticks at its frame body's velocity from the last applied
// frame, keeping the rear tyre above the ground. Orientations and velocities are kept.
void extrapolate_bike(Bike *bike, int ticks);

// The rotation of the unit quaternion (w, x, y, z), row-major.
void quat_to_matrix(float out[9], float w, float x, float y, float z);

// The angular velocity (rad/s) that turns orientation a into b (quaternions w, x, y, z) in one
// tick of physics_step; 0 when they are the same.
void angular_velocity_between(float out[3], const float a[4], const float b[4]);

// The rotation about axis (not unit) that turns old_direction toward old_direction + change,
// as the unit axis (signed so the turn is positive) times the angle over physics_step.
void rotation_vector_between(float out[3], const float axis[3], const float old_direction[3],
                             const float change[3]);
