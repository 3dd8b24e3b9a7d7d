// Bike frames: the byte layout against a decoder written apart in Python, the quantisation
// limits, a ridden bike copied onto a frame-driven one, the rider byte's crash and gear rules,
// the old 26-byte form, the angular velocity between two orientations and the extrapolation.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "bike_world.h"
#include "physics_environment.h"
#include "sim/bike_frame.h"
#include "sim/physics_world.h"
#include "support/frame_compare.h"
#include "support/test_files.h"

namespace {

const BikeFrameScale kScale = {512, -20, 0.55f, 1, -0.2f, 0.3f};

BikeFrameState make_state(float x, float y, float z) {
  BikeFrameState s = {};
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = z;
  s.quaternion[0] = 1;
  s.rider_quaternion[0] = 1;
  return s;
}

// The layout as the file format states it, decoded with Python's struct: every field of every
// frame, one line of numbers per frame.
const char kPythonDecoder[] = R"(
import struct, sys, math
E, H, A, T = 512.0, -20.0, 0.55, 1.0
for line in sys.stdin:
    b = bytes.fromhex(line.strip())
    assert len(b) == 39
    u24 = lambda o: b[o] | b[o + 1] << 8 | b[o + 2] << 16
    pos = [E * u24(0) / 16777215, H + E * u24(3) / 16777215, E * u24(6) / 16777215]
    q = [2 * v / 65535 - 1 for v in struct.unpack('<4H', b[9:17])]
    steer = b[17] / 255 * math.pi / 2 - math.pi / 4
    arm = A * b[18] / 255 - A
    fork = T * b[19] / 255 - T
    off = [32 * v / 65535 - 16 for v in struct.unpack('<3H', b[20:26])]
    rq = [2 * v / 65535 - 1 for v in struct.unpack('<4H', b[26:34])]
    wheels = [v / 255 * 2 * math.pi - math.pi for v in b[34:36]]
    rider = [b[36] & 7, b[36] >> 3 & 1, b[36] >> 4]
    rpm = struct.unpack('<H', b[37:39])[0] / 65535 * 32768
    print(' '.join(repr(float(v)) for v in pos + q + [steer, arm, fork] + off + rq + wheels +
                   rider + [rpm]))
)";

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

TEST(BikeFrame, FieldsDecodeAsTheLayoutSaysInAnIndependentReader) {
  std::vector<BikeFrameState> poses;
  BikeFrameState a = make_state(100.3f, 5.25f, 300.7f);
  float n = sqrtf(0.81f + 0.01f + 0.09f + 0.04f);
  const float q[4] = {0.9f / n, 0.1f / n, -0.3f / n, 0.2f / n};
  memcpy(a.quaternion, q, sizeof q);
  a.rider_quaternion[0] = 0.6f;
  a.rider_quaternion[3] = -0.8f;
  a.steering = 0.3f;
  a.swingarm = -0.2f;
  a.fork = -0.4f;
  a.rider_offset[0] = 0.1f;
  a.rider_offset[1] = 1.2f;
  a.rider_offset[2] = -0.4f;
  a.front_wheel = 2.0f;
  a.rear_wheel = -3.0f;
  a.gear_bits = 3;
  a.dab = 1;
  a.nibble = 14;
  a.rpm = 9000;
  poses.push_back(a);
  // Everything past its range: clamped to the nearest end.
  BikeFrameState b = make_state(-5, -40, 600);
  b.quaternion[0] = 1.5f;
  b.quaternion[1] = -1.5f;
  b.steering = 1;
  b.swingarm = 0.1f;
  b.fork = -2;
  b.rider_offset[0] = 20;
  b.rider_offset[1] = -20;
  b.front_wheel = 4;
  b.rear_wheel = -4;
  b.gear_bits = 7;
  b.nibble = 15;
  b.rpm = 40000;
  poses.push_back(b);
  // The very ends of each range.
  BikeFrameState c = make_state(512, 492, 0);
  c.quaternion[0] = -1;
  c.steering = -0.7853982f;
  c.swingarm = -0.55f;
  c.fork = 0;
  c.rider_offset[2] = 16;
  c.front_wheel = 3.1415927f;
  c.rear_wheel = -3.1415927f;
  poses.push_back(c);

  std::string dir = make_temp_folder("frame-decode");
  std::ostringstream hex;
  std::vector<std::vector<uint8_t>> frames;
  for (const BikeFrameState &s : poses) {
    std::vector<uint8_t> f(kBikeFrameBytes);
    encode_bike_frame(&s, &kScale, f.data());
    frames.push_back(f);
    char digits[3];
    for (uint8_t byte : f) {
      snprintf(digits, sizeof digits, "%02x", byte);
      hex << digits;
    }
    hex << "\n";
  }
  ASSERT_TRUE(write_file_bytes(dir + "/decode.py", kPythonDecoder));
  ASSERT_TRUE(write_file_bytes(dir + "/frames.txt", hex.str()));
  int status = -1;
  std::string out =
      run_command("/usr/bin/python3 '" + dir + "/decode.py' < '" + dir + "/frames.txt'", &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  const float pi = 3.14159265f;
  for (size_t i = 0; i < poses.size(); i++) {
    const BikeFrameState &s = poses[i];
    std::vector<double> v(23);
    for (double &x : v) ASSERT_TRUE(lines >> x) << "frame " << i;
    // Each value is the clamped one, floored to its step: at most one step below it.
    struct Check {
      double want, step;
    } checks[23] = {
        {clampf(s.position[0], 0, 512), 512 / 16777215.0},
        {clampf(s.position[1], -20, 492), 512 / 16777215.0},
        {clampf(s.position[2], 0, 512), 512 / 16777215.0},
        {clampf(s.quaternion[0], -1, 1), 2 / 65535.0},
        {clampf(s.quaternion[1], -1, 1), 2 / 65535.0},
        {clampf(s.quaternion[2], -1, 1), 2 / 65535.0},
        {clampf(s.quaternion[3], -1, 1), 2 / 65535.0},
        {clampf(s.steering, -pi / 4, pi / 4), pi / 2 / 255},
        // The low bit of the swingarm and fork bytes is reserved: up to two steps.
        {clampf(s.swingarm, -0.55f, 0), 2 * 0.55 / 255},
        {clampf(s.fork, -1, 0), 2 / 255.0},
        {clampf(s.rider_offset[0], -16, 16), 32 / 65535.0},
        {clampf(s.rider_offset[1], -16, 16), 32 / 65535.0},
        {clampf(s.rider_offset[2], -16, 16), 32 / 65535.0},
        {s.rider_quaternion[0], 2 / 65535.0},
        {s.rider_quaternion[1], 2 / 65535.0},
        {s.rider_quaternion[2], 2 / 65535.0},
        {s.rider_quaternion[3], 2 / 65535.0},
        {clampf(s.front_wheel, -pi, pi), 2 * pi / 255},
        {clampf(s.rear_wheel, -pi, pi), 2 * pi / 255},
        {(double)s.gear_bits, 0},
        {(double)s.dab, 0},
        {(double)s.nibble, 0},
        {clampf(s.rpm, 0, 32768), 32768 / 65535.0},
    };
    for (int k = 0; k < 23; k++) {
      EXPECT_LE(v[k], checks[k].want + 1e-5) << "frame " << i << " field " << k;
      EXPECT_GE(v[k], checks[k].want - checks[k].step - 1e-5) << "frame " << i << " field " << k;
    }
    // ... and our own reader agrees with the independent one.
    BikeFrameState back;
    ASSERT_TRUE(decode_bike_frame(frames[i].data(), 5, &kScale, &back));
    const float mine[23] = {back.position[0], back.position[1], back.position[2],
                            back.quaternion[0], back.quaternion[1], back.quaternion[2],
                            back.quaternion[3], back.steering, back.swingarm, back.fork,
                            back.rider_offset[0], back.rider_offset[1], back.rider_offset[2],
                            back.rider_quaternion[0], back.rider_quaternion[1],
                            back.rider_quaternion[2], back.rider_quaternion[3], back.front_wheel,
                            back.rear_wheel, (float)back.gear_bits, (float)back.dab,
                            (float)back.nibble, back.rpm};
    for (int k = 0; k < 23; k++)
      EXPECT_NEAR(mine[k], v[k], 1e-4 * (1 + fabs(v[k]))) << "frame " << i << " field " << k;
  }
  // The clamp ends by hand: x below 0 packs 0, z past the extent all ones, y past both ends.
  const std::vector<uint8_t> &f = frames[1];
  EXPECT_EQ(f[0] | f[1] << 8 | f[2] << 16, 0);
  EXPECT_EQ(f[3] | f[4] << 8 | f[5] << 16, 0);
  EXPECT_EQ(f[6] | f[7] << 8 | f[8] << 16, 16777215);
  EXPECT_EQ(f[17], 255);
  EXPECT_EQ(f[18], 254);  // full extension with the reserved bit clear
  EXPECT_EQ(f[19], 0);
  EXPECT_EQ(f[20] | f[21] << 8, 65535);
  EXPECT_EQ(f[22] | f[23] << 8, 0);
  EXPECT_EQ(f[34], 255);
  EXPECT_EQ(f[35], 0);
  EXPECT_EQ(f[36], 0xf7);
  EXPECT_EQ(f[37] | f[38] << 8, 65535);
}

TEST(BikeFrame, OldFramesCarryTheRiderSlideInPlaceOfItsPose) {
  uint8_t old[kOldBikeFrameBytes] = {};
  old[20] = 51;                  // a fifth of the slide
  old[21] = 0;                   // front wheel at -pi
  old[22] = 255;                 // rear wheel at pi
  old[23] = 2 | 8 | 5 << 4;      // third gear, dabbing, a third throttle
  old[24] = 0x00, old[25] = 0x80;  // half of 32768 rpm
  BikeFrameState s;
  ASSERT_TRUE(decode_bike_frame(old, 4, &kScale, &s));
  EXPECT_EQ(s.has_rider_pose, 0);
  EXPECT_FLOAT_EQ(s.rider_slide, 0.2f);
  EXPECT_NEAR(s.front_wheel, -M_PI, 1e-6);
  EXPECT_NEAR(s.rear_wheel, M_PI, 1e-6);
  EXPECT_EQ(s.gear_bits, 2);
  EXPECT_EQ(s.dab, 1);
  EXPECT_EQ(s.nibble, 5);
  EXPECT_NEAR(s.rpm, 32768.0 * 0x8000 / 65535, 1e-2);
  EXPECT_EQ(decode_bike_frame(old, 6, &kScale, &s), 0);
}

// A bumpy field to ride over, so that fork, swingarm and wheels all move.
float bumps(float x, float z) { return 10 + 0.6f * sinf(x * 0.15f) * cosf(z * 0.11f); }

void rotation_of(dBodyID body, double out[9]) {
  const dReal *r = dBodyGetRotation(body);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[3 * i + j] = r[4 * i + j];
}

TEST(BikeFrame, AFrameDrivenBikeTakesTheRiddenBikesPoseAndVelocity) {
  TestField field(6, 2, bumps);
  BikeWorld world(&field);
  Bike *ridden = world.add_bike("crf450(2011)", 60, 200, 0.3f);
  apply_new_rider_setup(ridden);
  bike_set_clutch(ridden, 1);
  Bike *copy = create_bike("crf450(2011)", 1, "8", nullptr, nullptr, nullptr, nullptr);
  reset_bike_pose(copy);
  disable_bike_bodies(copy);
  uint8_t frame[kBikeFrameBytes], again[kBikeFrameBytes];
  int checked = 0;
  for (int t = 0; t < 600; t++) {
    bike_set_throttle(ridden, t < 400 ? 0.6f : 0);
    bike_set_steering(ridden, 0.2f * sinf(t * 0.02f));
    world.step();
    pack_bike_frame(ridden, frame);
    apply_bike_frame(copy, frame, 5, 1);
    if (t < 2 || t % 50 != 0) continue;
    checked++;
    // Every body where the ridden one is, within the frame's quantisation.
    for (int b = 0; b < kBikeBodies; b++) {
      const dReal *p = dBodyGetPosition(ridden->bodies[b]), *c = dBodyGetPosition(copy->bodies[b]);
      EXPECT_LT(hypot(hypot(p[0] - c[0], p[1] - c[1]), p[2] - c[2]), 0.05) << "body " << b;
      double ra[9], rb[9];
      rotation_of(ridden->bodies[b], ra);
      rotation_of(copy->bodies[b], rb);
      for (int k = 0; k < 9; k++) EXPECT_NEAR(ra[k], rb[k], 0.03) << "body " << b << " t " << t;
    }
    // The same frame packs again, each field within one step.
    pack_bike_frame(copy, again);
    EXPECT_EQ(frame_fields_apart(frame, again), "") << "t " << t;
    // The feet of a frame-driven bike fall before they rise, so its dab bit may stay a tick
    // longer than the ridden bike's.
    EXPECT_EQ(frame[kFrameRiderByte] & ~8, again[kFrameRiderByte] & ~8) << "t " << t;
    // The velocities follow from the last frame one tick before.
    const dReal *v = dBodyGetLinearVel(ridden->bodies[kBodyFrame]);
    const dReal *cv = dBodyGetLinearVel(copy->bodies[kBodyFrame]);
    const dReal *w = dBodyGetAngularVel(ridden->bodies[kBodyFrame]);
    const dReal *cw = dBodyGetAngularVel(copy->bodies[kBodyFrame]);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(cv[k], v[k], 0.1 + 0.02 * fabs(v[k])) << "t " << t;
      EXPECT_NEAR(cw[k], w[k], 0.1 + 0.05 * fabs(w[k])) << "t " << t;
    }
    EXPECT_NEAR(copy->engine_speed, ridden->engine_speed, 1);
  }
  EXPECT_GT(checked, 5);
  double speed = frame_speed(ridden);
  printf("ridden to %.1f ft/s, gear %d\n", speed, ridden->gear);
  destroy_bike(copy);
}

TEST(BikeFrame, TheRiderByteCarriesGearThrottleAndTheCrash) {
  TestField field(6, 2, [](float, float) { return 10.0f; });
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 60, 60);
  uint8_t frame[kBikeFrameBytes];
  // Packing: throttle truncates, gears clamp, the time off the bike is scaled to 0..15.
  struct Pack {
    float throttle;
    int gear, off_bike_ticks;
    int byte;
  } packs[] = {
      {0.999f, 2, 0, 14 << 4 | 2},
      {1.0f, 5, 0, 15 << 4 | 5},
      {0.5f, 9, 0, 7 << 4 | 6},
      {0.5f, 3, 512, 15 << 4 | 7},
      {0.5f, 3, 9, 0 << 4 | 7},
  };
  for (const Pack &p : packs) {
    bike->throttle = p.throttle;
    bike->gear = p.gear;
    bike->off_bike_ticks = p.off_bike_ticks;
    bike->dab_blend = 0;
    pack_bike_frame(bike, frame);
    EXPECT_EQ(frame[kFrameRiderByte], p.byte) << p.throttle << " " << p.gear;
  }
  bike->engine_speed = 5000;  // far past 32768 rpm
  pack_bike_frame(bike, frame);
  EXPECT_EQ(frame[37] | frame[38] << 8, 65535);
  bike->off_bike_ticks = 0;
  bike->engine_speed = 0;

  dJointID mount = bike->joints[kJointRiderMount];
  world.tick = 10;
  pack_bike_frame(bike, frame);
  // Off the bike: the mount lets go and the count comes back scaled, at least 1.
  frame[kFrameRiderByte] = 15 << 4 | 7;
  apply_bike_frame(bike, frame, 5, 1);
  EXPECT_EQ(dJointGetBody(mount, 0), nullptr);
  EXPECT_EQ(bike->off_bike_ticks, 128);
  EXPECT_EQ(bike->throttle, 0);
  frame[kFrameRiderByte] = 7;
  apply_bike_frame(bike, frame, 5, 1);
  EXPECT_EQ(bike->off_bike_ticks, 1);
  // Back on: the mount holds again, and the rider stays where the frame put it.
  frame[kFrameRiderByte] = 5 << 4 | 6;
  bike->model.gear_ratios[5] = 0.8f;
  apply_bike_frame(bike, frame, 5, 1);
  EXPECT_EQ(dJointGetBody(mount, 0), bike->bodies[kBodyRider]);
  EXPECT_EQ(bike->off_bike_ticks, 0);
  EXPECT_EQ(bike->gear, 5);  // a sixth gear bit pattern reads as the top gear
  EXPECT_NEAR(bike->throttle, 1 / 3.0, 1e-6);
  uint8_t repacked[kBikeFrameBytes];
  pack_bike_frame(bike, repacked);
  EXPECT_EQ(frame_fields_apart(frame, repacked), "");
  // A five-speed (as this model is) has no sixth gear: the gear steps down to one it has.
  bike->model.gear_ratios[5] = 0;
  apply_bike_frame(bike, frame, 5, 1);
  EXPECT_EQ(bike->gear, 4);
  // Dabbing raises the feet by 8 ticks' worth.
  bike->dab_blend = 0;
  frame[kFrameRiderByte] = 8 | 1;
  apply_bike_frame(bike, frame, 5, 1);
  EXPECT_GT(bike->dab_blend, 0);
}

TEST(BikeFrame, AnOldFramePutsTheRiderOnItsSlideWithTheFramesTurn) {
  TestField field(6, 2, [](float, float) { return 10.0f; });
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 60, 60, 1.0f);
  uint8_t frame[kBikeFrameBytes], old[kOldBikeFrameBytes];
  pack_bike_frame(bike, frame);
  memcpy(old, frame, 20);
  old[20] = 255;  // the far end of the slide
  old[21] = old[22] = 128;
  old[23] = 1;
  old[24] = old[25] = 0;
  apply_bike_frame(bike, old, 4, 0);
  const BikeModel &m = bike->model;
  const float *axis = m.rider_slide_axis;
  float n = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  dVector3 want;
  dBodyGetRelPointPos(bike->bodies[kBodyFrame],
                      m.rider_position[0] - m.frame_position[0] + m.rider_slide_max * axis[0] / n,
                      m.rider_position[1] - m.frame_position[1] + m.rider_slide_max * axis[1] / n,
                      m.rider_position[2] - m.frame_position[2] + m.rider_slide_max * axis[2] / n,
                      want);
  const dReal *p = dBodyGetPosition(bike->bodies[kBodyRider]);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], want[k], 1e-4);
  double ra[9], rb[9];
  rotation_of(bike->bodies[kBodyRider], ra);
  rotation_of(bike->bodies[kBodyFrame], rb);
  for (int k = 0; k < 9; k++) EXPECT_NEAR(ra[k], rb[k], 1e-6);
  EXPECT_EQ(bike->gear, 1);
}

// Unit quaternion (w, x, y, z) of a turn by angle about axis.
void axis_angle(float q[4], const float axis[3], float angle) {
  float n = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  q[0] = cosf(angle / 2);
  for (int k = 0; k < 3; k++) q[k + 1] = sinf(angle / 2) * axis[k] / n;
}

void multiply(float out[4], const float a[4], const float b[4]) {
  out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
  out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
  out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
  out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
}

TEST(BikeFrame, TheTurnBetweenTwoOrientationsGivesTheAngularVelocity) {
  // World angular velocities (rad/s) applied for one tick from a few starting orientations.
  struct Case {
    float axis[3], speed;
  } cases[] = {
      {{0, 1, 0}, 3}, {{1, 0, 0}, -20}, {{0.3f, -0.5f, 0.8f}, 7}, {{0, 0, 1}, 0.5f},
      {{1, 1, 1}, 100},
  };
  const float start_axis[3] = {0.2f, 0.9f, -0.4f};
  for (float start : {0.0f, 1.1f, -2.5f}) {
    float a[4];
    axis_angle(a, start_axis, start);
    for (const Case &c : cases) {
      float turn[4], b[4], w[3];
      axis_angle(turn, c.axis, c.speed * (float)physics_step);
      multiply(b, turn, a);  // turned about the world axis
      angular_velocity_between(w, a, b);
      float n = sqrtf(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(w[k], c.speed * c.axis[k] / n, 0.01 * fabs(c.speed) + 0.02)
            << "start " << start << " speed " << c.speed << " k " << k;
    }
    float w[3];
    angular_velocity_between(w, a, a);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
  }
}

TEST(BikeFrame, ExtrapolationMovesOnAtTheFrameVelocityAndKeepsTheTyreAboveGround) {
  TestField field(6, 2, [](float x, float) { return 10 + 0.25f * x; });  // a rise along +x
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 60, 60);
  world.tick = 5;
  uint8_t frame[kBikeFrameBytes];
  pack_bike_frame(bike, frame);
  apply_bike_frame(bike, frame, 5, 0);
  float base[kBikeBodies][3];
  memcpy(base, bike->last_frame_positions, sizeof base);
  // Level along z: nothing but the move itself. Into the rise along +x: lifted with the ground.
  struct Case {
    float v[3];
    int ticks;
  } cases[] = {{{0, 0, -20}, 16}, {{0, 3, 0}, 8}, {{16, 0, 0}, 32}};
  for (const Case &c : cases) {
    dBodySetLinearVel(bike->bodies[kBodyFrame], c.v[0], c.v[1], c.v[2]);
    extrapolate_bike(bike, c.ticks);
    float t = c.ticks / 128.0f;
    const float d[3] = {c.v[0] * t, c.v[1] * t, c.v[2] * t};
    const dReal *rear = dBodyGetPosition(bike->bodies[kBodyRearWheel]);
    float ring = bike->model.rear_wheel.ring_radius;
    float lowest = (float)rear[1] - ring;  // the frame stands upright
    float ground = field.height((float)rear[0], (float)rear[2]);
    float rise = c.v[0] > 0 ? ground - (base[kBodyRearWheel][1] - ring + d[1]) : 0;
    if (c.v[0] > 0) {
      EXPECT_GT(rise, 0);
      EXPECT_NEAR(lowest, ground, 1e-3);
    }
    for (int b = 0; b < kBikeBodies; b++) {
      const dReal *p = dBodyGetPosition(bike->bodies[b]);
      EXPECT_NEAR(p[0], base[b][0] + d[0], 1e-4);
      EXPECT_NEAR(p[1], base[b][1] + d[1] + (rise > 0 ? rise : 0), 1e-3);
      EXPECT_NEAR(p[2], base[b][2] + d[2], 1e-4);
    }
  }
}

}  // namespace
