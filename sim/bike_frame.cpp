// Bike frames: packing a simulated bike into 39 bytes, and posing a frame-driven bike from them
// (the fork, swingarm and wheels rebuilt from the joint values the frame carries).
#include "sim/bike_frame.h"

#include <math.h>
#include <string.h>

#include "sim/bike_local.h"
#include "sim/crash.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kQuarterPi = kPi / 4;
constexpr float kRiderOffsetRange = 16;  // ft either way
constexpr float kMaxFrameRpm = 32768;
constexpr float kRpmPerRadPerSecond = 9.549296f;
constexpr float kRadPerSecondPerRpm = 0.10471975511965977f;
// The top value of the three-bit gear field, which is why pack_bike_frame limits real gears to 6.
constexpr int kOffBikeGear = 7;

// ---- Fields ------------------------------------------------------------------------------------

// A fraction 0..1 quantised into bytes little-endian bytes (the fraction in single precision).
void put_fraction(uint8_t *out, int bytes, float fraction) {
  // Three bytes is the widest field that works here, since single precision holds whole numbers
  // exactly only up to 24 bits.
  const float max = bytes == 1 ? 255.0f : (bytes == 2 ? 65535.0f : 16777215.0f);
  // Rounds down, so 0.5 in one byte is 127.5, stored as 127 and read back as about 0.498. Only a
  // full 1.0 reaches the top code.
  float scaled = floorf(fraction * max);
  uint32_t v = scaled <= 0 ? 0 : (scaled >= max ? (uint32_t)max : (uint32_t)scaled);
  for (int i = 0; i < bytes; i++) out[i] = (uint8_t)(v >> (8 * i));
}

// Dividing by the same maximum as put_fraction makes the top code read back as exactly 1.
float get_fraction(const uint8_t *in, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)in[i] << (8 * i);
  const float max = bytes == 1 ? 255.0f : (bytes == 2 ? 65535.0f : 16777215.0f);
  return (float)v / max;
}

// value in lo..hi as a fraction of the range.
void put_ranged(uint8_t *out, int bytes, float value, float lo, float hi) {
  // Values outside the range are stored as its nearer end. The range must not be empty, because
  // its width divides; put_over_span covers that case.
  put_fraction(out, bytes, (clampf(value, lo, hi) - lo) / (hi - lo));
}

float get_ranged(const uint8_t *in, int bytes, float lo, float hi) {
  return lo + (hi - lo) * get_fraction(in, bytes);
}

// Zero has no exact code: it packs as 32767 and reads back as about -0.000015, so a decoded
// quaternion is only nearly unit length.
void put_quaternion(uint8_t *out, const float q[4]) {
  for (int k = 0; k < 4; k++) put_fraction(out + 2 * k, 2, (clampf(q[k], -1, 1) + 1) / 2);
}

void get_quaternion(const uint8_t *in, float q[4]) {
  for (int k = 0; k < 4; k++) q[k] = 2 * get_fraction(in + 2 * k, 2) - 1;
}

// One byte for a full turn gives steps of about 1.4 degrees.
void put_wheel_angle(uint8_t *out, float angle) {
  put_fraction(out, 1, (clampf(angle, -kPi, kPi) + kPi) * (1 / (2 * kPi)));
}

float get_wheel_angle(const uint8_t *in) { return get_fraction(in, 1) * 2 * kPi - kPi; }

// A quantity that may be zero (no track loaded, a model without travel) packs as 0.
void put_over_span(uint8_t *out, int bytes, float value, float lo, float span) {
  if (span > 0)
    put_ranged(out, bytes, value, lo, lo + span);
  else
    memset(out, 0, bytes);
}

}  // namespace

// Quantises each field against the range in scale. The reader must use the same track extent,
// minimum height and joint travels, or the same bytes decode to a different pose.
void encode_bike_frame(const BikeFrameState *s, const BikeFrameScale *scale,
                       uint8_t out[kBikeFrameBytes]) {
  const float e = scale->extent;
  put_over_span(out + kFramePosition, 3, s->position[0], 0, e);
  // Height shares the horizontal extent as its span but starts at the track's lowest point rather
  // than at zero.
  put_over_span(out + kFramePosition + 3, 3, s->position[1], scale->min_height, e);
  put_over_span(out + kFramePosition + 6, 3, s->position[2], 0, e);
  put_quaternion(out + kFrameQuaternion, s->quaternion);
  // Maps an eighth of a turn either way onto 0..1. Straight ahead is 0.5, stored as 127, and reads
  // back as about -0.003 rad.
  put_fraction(out + kFrameSteering, 1,
               (clampf(s->steering, -kQuarterPi, kQuarterPi) + kQuarterPi) * (2 / kPi));
  // Travel runs from -swingarm_travel up to 0, so a joint at 0 takes the top code.
  put_over_span(out + kFrameSwingarm, 1, s->swingarm, -scale->swingarm_travel,
                scale->swingarm_travel);
  put_over_span(out + kFrameFork, 1, s->fork, -scale->fork_travel, scale->fork_travel);
  // The low bits of the swingarm and fork bytes are reserved; readers take the bytes whole.
  out[kFrameSwingarm] &= 0xfe;
  // Clearing the low bit turns the top code 255 into 254, so a fork at 0 reads back 1/255 of its
  // travel below 0.
  out[kFrameFork] &= 0xfe;
  for (int k = 0; k < 3; k++)
    put_ranged(out + kFrameRiderOffset + 2 * k, 2, s->rider_offset[k], -kRiderOffsetRange,
               kRiderOffsetRange);
  put_quaternion(out + kFrameRiderQuaternion, s->rider_quaternion);
  put_wheel_angle(out + kFrameFrontWheel, s->front_wheel);
  put_wheel_angle(out + kFrameRearWheel, s->rear_wheel);
  // Bits 0-2 hold the gear, bit 3 the dab and bits 4-7 the nibble: gear 3, dabbing, nibble 10
  // gives 3 + 8 + 160 = 171.
  out[kFrameRiderByte] =
      (uint8_t)((s->gear_bits & 7) | (s->dab ? 8 : 0) | ((s->nibble & 15) << 4));
  put_ranged(out + kFrameRpm, 2, s->rpm, 0, kMaxFrameRpm);
}

// Returns 0 and leaves s untouched for versions other than 4 and 5. No length is passed, so the
// caller must supply the whole frame; a version 4 frame is read up to its 26th byte.
int decode_bike_frame(const uint8_t *in, int version, const BikeFrameScale *scale,
                      BikeFrameState *s) {
  if (version != 4 && version != 5) return 0;
  *s = BikeFrameState{};
  const float e = scale->extent;
  s->position[0] = e * get_fraction(in + kFramePosition, 3);
  s->position[1] = scale->min_height + e * get_fraction(in + kFramePosition + 3, 3);
  s->position[2] = e * get_fraction(in + kFramePosition + 6, 3);
  get_quaternion(in + kFrameQuaternion, s->quaternion);
  s->steering = get_fraction(in + kFrameSteering, 1) * (kPi / 2) - kQuarterPi;
  s->swingarm = get_ranged(in + kFrameSwingarm, 1, -scale->swingarm_travel, 0);
  s->fork = get_ranged(in + kFrameFork, 1, -scale->fork_travel, 0);
  const uint8_t *rest;  // the wheel angles onwards
  // The versions agree up to the fork byte and in their last five bytes; only the rider part
  // between differs, so rest marks where the common tail begins.
  if (version == 5) {
    for (int k = 0; k < 3; k++)
      s->rider_offset[k] =
          get_ranged(in + kFrameRiderOffset + 2 * k, 2, -kRiderOffsetRange, kRiderOffsetRange);
    get_quaternion(in + kFrameRiderQuaternion, s->rider_quaternion);
    s->has_rider_pose = 1;
    rest = in + kFrameFrontWheel;
  } else {
    // Version 4 has a single byte for the rider, a fraction along the slide, and has_rider_pose
    // stays 0 so that pose_bodies takes the seat path.
    s->rider_slide = get_fraction(in + 20, 1);
    rest = in + 21;
  }
  s->front_wheel = get_wheel_angle(rest);
  s->rear_wheel = get_wheel_angle(rest + 1);
  s->gear_bits = rest[2] & 7;
  s->dab = (rest[2] >> 3) & 1;
  s->nibble = rest[2] >> 4;
  s->rpm = get_ranged(rest + 3, 2, 0, kMaxFrameRpm);
  return 1;
}

// ---- The bike ----------------------------------------------------------------------------------

static BikeFrameScale frame_scale(const Bike *bike) {
  // Without a track the extent stays 0: positions then pack as zero bytes and decode to the
  // origin.
  BikeFrameScale s = {};
  if (track_terrain) {
    s.extent = track_terrain->extent;
    s.min_height = track_terrain->min_height;
  }
  s.swingarm_travel = bike->model.swingarm_travel;
  s.fork_travel = bike->model.fork_travel;
  s.rider_slide_min = bike->model.rider_slide_min;
  s.rider_slide_max = bike->model.rider_slide_max;
  return s;
}

// ODE returns a pointer into the body, so callers that need the rotation after the body moves must
// take this copy first.
static void body_quaternion(dBodyID body, float q[4]) {
  const dReal *r = dBodyGetQuaternion(body);
  for (int k = 0; k < 4; k++) q[k] = (float)r[k];
}

void pack_bike_frame(const Bike *bike, uint8_t out[kBikeFrameBytes]) {
  BikeFrameState s = {};
  const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
  const dReal *rider = dBodyGetPosition(bike->bodies[kBodyRider]);
  for (int k = 0; k < 3; k++) {
    s.position[k] = (float)p[k];
    // The offset is in world axes, not the frame's, and pose_bodies adds it back without turning
    // it.
    s.rider_offset[k] = (float)(rider[k] - p[k]);
  }
  body_quaternion(bike->bodies[kBodyFrame], s.quaternion);
  body_quaternion(bike->bodies[kBodyRider], s.rider_quaternion);
  s.steering = (float)dJointGetHingeAngle(bike->joints[kJointSteering]);
  s.swingarm = (float)dJointGetHingeAngle(bike->joints[kJointSwingarm]);
  s.fork = (float)dJointGetSliderPosition(bike->joints[kJointForkSlider]);
  s.front_wheel = (float)dJointGetHingeAngle(bike->joints[kJointFrontAxle]);
  s.rear_wheel = (float)dJointGetHingeAngle(bike->joints[kJointRearAxle]);
  // The nibble has two meanings, told apart by the gear field: throttle on the bike, time since
  // leaving it otherwise.
  if (bike->off_bike_ticks < 1) {
    s.gear_bits = bike->gear < 0 ? 0 : (bike->gear > 6 ? 6 : bike->gear);
    s.dab = bike->dab_blend > 0;
    // Truncates to sixteenths of the nibble's range: half throttle is 7.5, stored as 7 and applied
    // as about 0.47.
    int t = (int)(bike->throttle * 15);
    s.nibble = t < 0 ? 0 : (t > 15 ? 15 : t);
  } else {
    s.gear_bits = kOffBikeGear;
    // Squeezes ticks 1..128 into 0..15, and later ticks stay at 15. Tick 64 gives 945 / 127 = 7,
    // which apply_rider_byte turns back into 60.
    int n = (15 * bike->off_bike_ticks - 15) / 127;
    s.nibble = n > 15 ? 15 : n;
  }
  s.rpm = bike->engine_speed * kRpmPerRadPerSecond;
  BikeFrameScale scale = frame_scale(bike);
  encode_bike_frame(&s, &scale, out);
}

// The world position of the point at model-pose offset (a - b) on body.
static void body_point(dBodyID body, const float a[3], const float b[3], dReal out[3]) {
  // The model positions are taken with the bodies unrotated, so their difference serves directly
  // as an offset in the body's own axes.
  dBodyGetRelPointPos(body, a[0] - b[0], a[1] - b[1], a[2] - b[2], out);
}

static void set_rotation_turned(dBodyID body, const dReal *base, const dReal axis[3], float angle) {
  dMatrix3 turn, r;
  dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], angle);
  // The turn is multiplied on the right, so axis is read in the axes of base, not the world's. It
  // need not be unit length, because ODE normalises it.
  dMultiply0_333(r, base, turn);
  dBodySetRotation(body, r);
}

// All seven bodies from the frame's pose.
static void pose_bodies(Bike *bike, const BikeFrameState *s) {
  // Works outwards from the frame: fork upper and swingarm hang from it, the fork lower from the
  // upper, and the wheels from the fork lower and swingarm. A body must be fully placed before the
  // parts that are measured from it.
  const BikeModel *m = &bike->model;
  dBodyID *b = bike->bodies;
  dBodySetPosition(b[kBodyFrame], s->position[0], s->position[1], s->position[2]);
  dQuaternion q = {s->quaternion[0], s->quaternion[1], s->quaternion[2], s->quaternion[3]};
  dBodySetQuaternion(b[kBodyFrame], q);
  const dReal *frame_r = dBodyGetRotation(b[kBodyFrame]);
  dReal p[3];

  body_point(b[kBodyFrame], m->fork_upper_position, m->frame_position, p);
  dBodySetPosition(b[kBodyForkUpper], p[0], p[1], p[2]);
  // The line from lower to upper fork is the steering axis. The fork lower lies on it too, so
  // steering turns that body without moving it.
  const dReal steering_axis[3] = {m->fork_upper_position[0] - m->fork_lower_position[0],
                                  m->fork_upper_position[1] - m->fork_lower_position[1],
                                  m->fork_upper_position[2] - m->fork_lower_position[2]};
  set_rotation_turned(b[kBodyForkUpper], frame_r, steering_axis, s->steering);

  const float c = cosf(s->swingarm), sn = sinf(s->swingarm);
  float v[3];
  // The body's position is swung about the pivot, not just its rotation. An arm of (0, 0, -2)
  // turned by 0.1 rad becomes about (0, 0.2, -1.99).
  for (int k = 0; k < 3; k++) v[k] = m->swingarm_position[k] - m->swingarm_pivot[k];
  const float turned[3] = {m->swingarm_pivot[0] + v[0], m->swingarm_pivot[1] + c * v[1] - sn * v[2],
                           m->swingarm_pivot[2] + sn * v[1] + c * v[2]};
  body_point(b[kBodyFrame], turned, m->frame_position, p);
  dBodySetPosition(b[kBodySwingarm], p[0], p[1], p[2]);
  const dReal x_axis[3] = {1, 0, 0};
  set_rotation_turned(b[kBodySwingarm], frame_r, x_axis, s->swingarm);

  float w[3];
  for (int k = 0; k < 3; k++) w[k] = m->fork_lower_position[k] - m->fork_upper_position[k];
  float length = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // Scales the model's fork length by the slider value: length 2 with fork -0.5 gives 0.75, a
  // distance of 1.5. A zero length skips the division.
  float stretch = length > 0 ? 1 + s->fork / length : 1;
  dBodyGetRelPointPos(b[kBodyForkUpper], w[0] * stretch, w[1] * stretch, w[2] * stretch, p);
  dBodySetPosition(b[kBodyForkLower], p[0], p[1], p[2]);
  dBodySetRotation(b[kBodyForkLower], dBodyGetRotation(b[kBodyForkUpper]));

  if (s->has_rider_pose) {
    dBodySetPosition(b[kBodyRider], s->position[0] + s->rider_offset[0],
                     s->position[1] + s->rider_offset[1], s->position[2] + s->rider_offset[2]);
    dQuaternion rq = {s->rider_quaternion[0], s->rider_quaternion[1], s->rider_quaternion[2],
                      s->rider_quaternion[3]};
    dBodySetQuaternion(b[kBodyRider], rq);
  } else {
    // Without a stored pose the rider sits in the frame's rotation, shifted along the slide axis.
    // The axis is divided by its length so that slide is a true distance; a zero axis leaves the
    // seat unshifted.
    float slide = m->rider_slide_min + (m->rider_slide_max - m->rider_slide_min) * s->rider_slide;
    const float *axis = m->rider_slide_axis;
    float n = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    float seat[3];
    for (int k = 0; k < 3; k++) seat[k] = m->rider_position[k] + (n > 0 ? slide * axis[k] / n : 0);
    body_point(b[kBodyFrame], seat, m->frame_position, p);
    dBodySetPosition(b[kBodyRider], p[0], p[1], p[2]);
    dBodySetRotation(b[kBodyRider], frame_r);
  }

  // Wheel angles count positive about -x, which matches step_drivetrain, where forward drive is a
  // negative torque about the wheel's x axis.
  const dReal wheel_axis[3] = {-1, 0, 0};
  body_point(b[kBodyForkLower], m->front_wheel.centre, m->fork_lower_position, p);
  dBodySetPosition(b[kBodyFrontWheel], p[0], p[1], p[2]);
  set_rotation_turned(b[kBodyFrontWheel], dBodyGetRotation(b[kBodyForkLower]), wheel_axis,
                      s->front_wheel);
  body_point(b[kBodySwingarm], m->rear_wheel.centre, m->swingarm_position, p);
  dBodySetPosition(b[kBodyRearWheel], p[0], p[1], p[2]);
  set_rotation_turned(b[kBodyRearWheel], dBodyGetRotation(b[kBodySwingarm]), wheel_axis,
                      s->rear_wheel);
}

// The rider byte. Returns 1 when the feet rise (off the bike, or dabbing).
static int apply_rider_byte(Bike *bike, const BikeFrameState *s) {
  dBodyID rider = bike->bodies[kBodyRider];
  if (s->gear_bits == kOffBikeGear) {
    if (bike->off_bike_ticks == 0) {
      // The crash starts here: the feet leave from where they were drawn.
      rider_foot_targets(bike, bike->left_foot, nullptr, bike->right_foot, nullptr);
      dVector3 v;
      // Velocities for the new frame are set later in apply_bike_frame, so the feet take the
      // motion the rider body had before it.
      dBodyGetPointVel(rider, bike->left_foot[0], bike->left_foot[1], bike->left_foot[2], v);
      for (int k = 0; k < 3; k++) bike->left_foot_velocity[k] = (float)v[k];
      dBodyGetPointVel(rider, bike->right_foot[0], bike->right_foot[1], bike->right_foot[2], v);
      for (int k = 0; k < 3; k++) bike->right_foot_velocity[k] = (float)v[k];
    }
    // Attaching to no bodies releases the rider from the bike.
    dJointAttach(bike->joints[kJointRiderMount], nullptr, nullptr);
    bike->throttle = 0;
    // The added 1 keeps the count above zero even for nibble 0, so the next off-bike frame does
    // not start the crash again.
    bike->off_bike_ticks = s->nibble * 127 / 15 + 1;
    return 1;
  }
  if (bike->off_bike_ticks != 0) {
    // Back on the bike: the mount is measured from the seat, then the frame's pose is put back.
    dVector3 keep_p;
    dQuaternion keep_q;
    // Copied out because the getters return pointers into the body, whose pose is about to be set
    // again.
    memcpy(keep_p, dBodyGetPosition(rider), sizeof(dReal) * 3);
    memcpy(keep_q, dBodyGetQuaternion(rider), sizeof keep_q);
    attach_rider(bike);
    dBodySetPosition(rider, keep_p[0], keep_p[1], keep_p[2]);
    dBodySetQuaternion(rider, keep_q);
  }
  bike->off_bike_ticks = 0;
  // A packed 6 becomes 5, then steps down to a gear with a positive ratio, since step_drivetrain
  // divides by the overall ratio.
  int gear = s->gear_bits > 5 ? 5 : s->gear_bits;
  while (gear > 0 && !(bike->model.gear_ratios[gear] > 0)) gear--;
  bike->gear = gear;
  bike->throttle = clampf(s->nibble / 15.0f, 0, 1);
  return s->dab;
}

// Poses the bike from one frame, ticks being the time since the previous one, and derives
// velocities from the change between them. A frame that does not decode leaves the bike as it was.
void apply_bike_frame(Bike *bike, const uint8_t *frame, int version, int ticks) {
  BikeFrameScale scale = frame_scale(bike);
  BikeFrameState s;
  if (!decode_bike_frame(frame, version, &scale, &s)) return;
  const int moving = bike_race_tick() > 0;
  float old_q[kBikeBodies][4];
  if (moving) {
    // The old rotations must be saved before pose_bodies overwrites them.
    for (int i = 0; i < kBikeBodies; i++) body_quaternion(bike->bodies[i], old_q[i]);
  }
  pose_bodies(bike, &s);
  int rise = apply_rider_byte(bike, &s);
  step_fallen_rider_feet(bike);
  // Adds one physics step's rise for each applied frame, at a rate of 8 per second, and stops at
  // 1.
  if (rise) bike->dab_blend = fminf(bike->dab_blend + 8 * (float)physics_step, 1);
  bike->engine_speed = s.rpm * kRadPerSecondPerRpm;
  if (ticks > 0 && moving) {
    double k = 1 / (ticks * physics_step);
    for (int i = 0; i < kBikeBodies; i++) {
      dBodyID body = bike->bodies[i];
      const dReal *p = dBodyGetPosition(body);
      // Distance is measured from the last frame's stored position, not the body's own, because
      // extrapolate_bike may have moved the body since.
      const float *last = bike->last_frame_positions[i];
      dBodySetLinearVel(body, (p[0] - last[0]) * k, (p[1] - last[1]) * k, (p[2] - last[2]) * k);
      float new_q[4], w[3];
      body_quaternion(body, new_q);
      angular_velocity_between(w, old_q[i], new_q);
      // angular_velocity_between assumes the turn took a single physics step, so the result is
      // spread over the ticks here.
      dBodySetAngularVel(body, w[0] / ticks, w[1] / ticks, w[2] / ticks);
    }
  }
  // Stored even when no velocity was set, so the next frame and extrapolate_bike have a starting
  // point.
  for (int i = 0; i < kBikeBodies; i++) {
    const dReal *p = dBodyGetPosition(bike->bodies[i]);
    for (int k = 0; k < 3; k++) bike->last_frame_positions[i][k] = (float)p[k];
  }
}

// Slides the whole bike along the frame's velocity without turning it. Starting from the last
// frame's positions rather than the current ones means repeated calls do not add up.
void extrapolate_bike(Bike *bike, int ticks) {
  const float t = (float)(ticks * physics_step);
  const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyFrame]);
  const float d[3] = {(float)v[0] * t, (float)v[1] * t, (float)v[2] * t};
  dVector3 down;
  // A wheel radius along the frame's own down direction, used to find the lowest point of the rear
  // wheel.
  dBodyVectorToWorld(bike->bodies[kBodyFrame], 0, -bike->model.rear_wheel.ring_radius, 0, down);
  const float *rear = bike->last_frame_positions[kBodyRearWheel];
  float p[3];
  for (int k = 0; k < 3; k++) p[k] = rear[k] + d[k] + (float)down[k];
  float ground = ground_height_at(p[0], p[2]);
  // If that point would end below the ground, all bodies are lifted by the gap. A fall of 0.5 that
  // leaves it at 9.7 over ground at 10 becomes a fall of 0.2.
  float rise = ground > p[1] ? d[1] + (ground - p[1]) : d[1];
  for (int i = 0; i < kBikeBodies; i++) {
    const float *last = bike->last_frame_positions[i];
    dBodySetPosition(bike->bodies[i], last[0] + d[0], last[1] + rise, last[2] + d[2]);
  }
}

// ---- Rotations ---------------------------------------------------------------------------------

void quat_to_matrix(float out[9], float w, float x, float y, float z) {
  // Row by row, scalar part first, for a unit quaternion. Column k is the body's axis k in world
  // space, which angular_velocity_between relies on.
  out[0] = 1 - 2 * y * y - 2 * z * z;
  out[1] = 2 * x * y - 2 * w * z;
  out[2] = 2 * x * z + 2 * w * y;
  out[3] = 2 * x * y + 2 * w * z;
  out[4] = 1 - 2 * x * x - 2 * z * z;
  out[5] = 2 * y * z - 2 * w * x;
  out[6] = 2 * x * z - 2 * w * y;
  out[7] = 2 * y * z + 2 * w * x;
  out[8] = 1 - 2 * x * x - 2 * y * y;
}

static float dotf(const float *a, const float *b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out must not be the same array as a or b, because it is written while they are still being read.
static void crossf(float out[3], const float *a, const float *b) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// v without its part along the unit vector u, made unit length (0 when nothing is left).
static void flatten(float out[3], const float v[3], const float u[3]) {
  float along = dotf(v, u);
  for (int k = 0; k < 3; k++) out[k] = v[k] - along * u[k];
  float n = sqrtf(dotf(out, out));
  for (int k = 0; k < 3; k++) out[k] = n > 0 ? out[k] / n : 0;
}

void rotation_vector_between(float out[3], const float axis[3], const float old_direction[3],
                             const float change[3]) {
  out[0] = out[1] = out[2] = 0;
  float n = sqrtf(dotf(axis, axis));
  // Without a usable axis the result stays zero; the negated test also catches a length that is
  // not a number.
  if (!(n > 0)) return;
  float u[3] = {axis[0] / n, axis[1] / n, axis[2] / n};
  float to[3] = {old_direction[0] + change[0], old_direction[1] + change[1],
                 old_direction[2] + change[2]};
  float a[3], b[3], turn[3];
  // Only the parts perpendicular to the axis turn, so the angle between the two flattened
  // directions is the rotation angle.
  flatten(a, old_direction, u);
  flatten(b, to, u);
  // Rounding can push the dot product just past 1, where acosf would return not-a-number.
  float angle = acosf(clampf(dotf(a, b), -1, 1));
  crossf(turn, a, b);
  // acosf gives only 0..pi, so the sign comes from the cross product: about z, a turn from x to -y
  // has its cross along -z and becomes -pi/2.
  if (dotf(turn, u) < 0) angle = -angle;
  for (int k = 0; k < 3; k++) out[k] = u[k] * angle / (float)physics_step;
}

// Compares rotation matrices rather than quaternions, so q and -q, which are the same orientation,
// give the same answer.
void angular_velocity_between(float out[3], const float a[4], const float b[4]) {
  float ra[9], rb[9], col_a[3][3], d[3][3];
  quat_to_matrix(ra, a[0], a[1], a[2], a[3]);
  quat_to_matrix(rb, b[0], b[1], b[2], b[3]);
  for (int k = 0; k < 3; k++) {
    for (int r = 0; r < 3; r++) {
      col_a[k][r] = ra[3 * r + k];
      // How far the tip of body axis k moved between the two orientations.
      d[k][r] = rb[3 * r + k] - ra[3 * r + k];
    }
  }
  // Every axis moves perpendicular to the rotation axis, so the cross product of two of the
  // changes lies along it; the largest is the best conditioned.
  float c[3][3];
  crossf(c[0], d[0], d[1]);
  crossf(c[1], d[1], d[2]);
  crossf(c[2], d[2], d[0]);
  int best = 0;
  for (int k = 1; k < 3; k++)
    if (dotf(c[k], c[k]) > dotf(c[best], c[best])) best = k;
  out[0] = out[1] = out[2] = 0;
  // No axis moved, so the orientations match and the velocity is zero.
  if (!(dotf(c[best], c[best]) > 0)) return;
  // The angle is measured on the axis that moved most of the two, the farthest from the axis.
  int first = best, second = (best + 1) % 3;
  int k = dotf(d[first], d[first]) >= dotf(d[second], d[second]) ? first : second;
  // The cross product may point either way along the axis. Flipping it also flips the sign of the
  // angle, so the resulting vector is the same.
  rotation_vector_between(out, c[best], col_a[k], d[k]);
}
