// Crashes and the fallen rider: the tests that throw the rider off, the tethers and contacts of a
// rider off the bike, the steering back onto the seat and the re-attachment, and the two feet,
// which the rider drawing reads.
#include "sim/crash.h"

#include <math.h>

#include "sim/bike_local.h"
#include "sim/collision.h"
#include "sim/physics_world.h"
#include "sim/shape_contact.h"

namespace {

// Relative speed (ft/s) and mean acceleration (ft/s^2, over four ticks) a rider cannot hold.
constexpr double kSeparationSpeed = 31;
// This is 43 times the gravity of 32 ft/s^2; over four ticks of 1/128 s it means a velocity change
// of 43 ft/s.
constexpr double kSeparationAcceleration = 1376;
// A rider body slower than this (ft/s) lets the off-bike count run.
constexpr double kSettledSpeed = 2;
// Ticks left from which the rider is held at the seat, and from which a foot steps back over.
constexpr int kHeldTicks = 128;
constexpr int kStepOverTicks = 319;

void vec3_set(float out[3], float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void world_point(dBodyID body, const float local[3], float out[3]) {
  dVector3 p;
  dBodyGetRelPointPos(body, local[0], local[1], local[2], p);
  vec3_set(out, (float)p[0], (float)p[1], (float)p[2]);
}

// Here p is a world point, unlike the local one of world_point, and the result includes the body's
// spin.
void body_point_velocity(dBodyID body, const float p[3], float out[3]) {
  dVector3 v;
  dBodyGetPointVel(body, p[0], p[1], p[2], v);
  vec3_set(out, (float)v[0], (float)v[1], (float)v[2]);
}

float dotf(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The contacts of one of the bike's part shapes with the thrown rider's shape.
void rider_contact(Bike *bike, Shape *part, int body, Shape *rider_shape) {
  if (!part) return;
  dBodyID b = bike->bodies[body], rider = bike->bodies[kBodyRider];
  const dReal *p = dBodyGetPosition(b), *r = dBodyGetRotation(b);
  const dReal *q = dBodyGetPosition(rider), *s = dBodyGetRotation(rider);
  float pa[3], ra[9], pb[3], rb[9];
  for (int i = 0; i < 3; i++) {
    pa[i] = (float)p[i];
    pb[i] = (float)q[i];
    for (int j = 0; j < 3; j++) {
      // ODE pads each row of a rotation to four values, hence the stride of 4 on its side and 3 in
      // the packed copy.
      ra[3 * i + j] = (float)r[4 * i + j];
      rb[3 * i + j] = (float)s[4 * i + j];
    }
  }
  add_shape_shape_contacts(part, b, pa, ra, rider_shape, rider, pb, rb, 0);
}

}  // namespace

void check_rider_separation(Bike *bike) {
  if (bike->off_bike_ticks != 0) return;
  dBodyID rider = bike->bodies[kBodyRider], frame = bike->bodies[kBodyFrame];
  const dReal *p = dBodyGetPosition(rider), *v = dBodyGetLinearVel(rider);
  dVector3 under;
  // The frame's velocity is taken at the rider's own position, so a frame that turns together with
  // its rider does not count as separating.
  dBodyGetPointVel(frame, p[0], p[1], p[2], under);
  dReal relative[3] = {v[0] - under[0], v[1] - under[1], v[2] - under[2]};
  if (dot3(relative, relative) > kSeparationSpeed * kSeparationSpeed && bike->blame_timer >= 0)
    throw_rider_off(bike);
  int tick = bike_race_tick();
  // The slot of this tick must still hold the velocity of four ticks ago, so the test has to run
  // before it is refilled. The double remainder keeps the index in 0..3 for a negative tick: -1
  // gives 3.
  const float *old = bike->rider_velocity_history[((tick % 4) + 4) % 4];
  // The mean over the last four ticks, with gravity taken out (a rider at rest measures 32 up).
  double k = 0.25 / physics_step;
  // Free fall changes the speed by -1 ft/s in four ticks, and -1 * 32 + 32 measures 0, so a long
  // drop alone throws nobody off.
  dReal a[3] = {(v[0] - old[0]) * k, (v[1] - old[1]) * k + 32, (v[2] - old[2]) * k};
  // rider_on_bike is asked again because the speed test above may already have thrown the rider in
  // this call.
  if (dot3(a, a) > kSeparationAcceleration * kSeparationAcceleration && rider_on_bike(bike) &&
      bike->blame_timer >= 0)
    throw_rider_off(bike);
}

void throw_rider_off(Bike *bike) {
  dJointAttach(bike->joints[kJointRiderMount], nullptr, nullptr);
  // The feet must be read before off_bike_ticks is set: at 512 rider_foot_targets would hand back
  // the stored feet of an earlier fall instead of the riding pose.
  rider_foot_targets(bike, bike->left_foot, nullptr, bike->right_foot, nullptr);
  dBodyID rider = bike->bodies[kBodyRider];
  // Each foot starts with the rider body's velocity at that point, so it leaves the peg moving
  // along with the body.
  body_point_velocity(rider, bike->left_foot, bike->left_foot_velocity);
  body_point_velocity(rider, bike->right_foot, bike->right_foot_velocity);
  bike->off_bike_ticks = kOffBikeTicks;
}

void step_off_bike_rider(Bike *bike) {
  const BikeModel *m = &bike->model;
  dBodyID rider = bike->bodies[kBodyRider], fork = bike->bodies[kBodyForkUpper];
  const dReal *v = dBodyGetLinearVel(rider);
  if (dot3(v, v) >= kSettledSpeed * kSettledSpeed) {
    // Still tumbling: the hands keep hold of the bars at arm's length, and the count waits.
    float reach = 0.875f * (m->upper_arm_length + m->forearm_length);
    for (int side = 0; side < 2; side++)
      add_tether_contact(rider, m->shoulder_points[side], fork, m->grip_points[side], reach);
    // Until the first slow tick the hips are also kept within 8 ft of a point 10 ft behind the
    // bars, on the centre plane of the bike.
    if (bike->off_bike_ticks == kOffBikeTicks) {
      const float hips[3] = {0, m->hip_points[0][1], m->hip_points[0][2]};
      const float bars[3] = {0, m->grip_points[0][1], m->grip_points[0][2] + 10};
      add_tether_contact(rider, hips, fork, bars, 8);
    }
    if (bike->rider_shape) {
      rider_contact(bike, bike->frame_shape, kBodyFrame, bike->rider_shape);
      rider_contact(bike, bike->fork_upper_shape, kBodyForkUpper, bike->rider_shape);
    }
  } else {
    // The first slow tick takes the count from 512 to 511, so the steering below begins in that
    // same tick and then goes on in fast ticks too.
    bike->off_bike_ticks -= 1;
  }
  if (bike->off_bike_ticks < kOffBikeTicks) steer_crashed_rider(bike);
  if (bike->off_bike_ticks <= 0) {
    bike->off_bike_ticks = 0;
    attach_rider(bike);
  }
}

void steer_crashed_rider(Bike *bike) {
  const BikeModel *m = &bike->model;
  dBodyID frame = bike->bodies[kBodyFrame], rider = bike->bodies[kBodyRider];
  // The factor is 1/384, the span from 512 down to 128: the slack is 2.5 ft at 320 ticks left and
  // 0 from 128 on, where the rider is held tight.
  float slack = 5 * clampf((float)(bike->off_bike_ticks - kHeldTicks) * 0.0026041667f, 0, 1);
  float r[3];
  for (int k = 0; k < 3; k++) r[k] = m->rider_position[k] - m->frame_position[k];
  // Three points of the rider tied to their places on the seat: position and orientation.
  const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
  for (const float *o : offsets) {
    // The same offset is used in the frame's and the rider's axes, so the three pairs can only
    // meet when both bodies are turned alike.
    const float seat[3] = {r[0] + o[0], r[1] + o[1], r[2] + o[2]};
    add_tether_contact(frame, seat, rider, o, slack);
  }
  if (bike->off_bike_ticks > kStepOverTicks) return;
  // The foot on the high side steps back over the bike toward its peg.
  int right = body_lean_angle(frame) >= 0;
  const float *peg = m->peg_points[right ? 1 : 0];
  float *foot = right ? bike->right_foot : bike->left_foot;
  float *velocity = right ? bike->right_foot_velocity : bike->left_foot_velocity;
  // The aim is 3 ft above the peg and 1 ft behind it, which carries the foot over the bike rather
  // than through it.
  const float above[3] = {peg[0], peg[1] + 3, peg[2] + 1};
  float target[3];
  world_point(frame, above, target);
  float d[3];
  for (int k = 0; k < 3; k++) d[k] = (target[k] - foot[k]) * 32;
  float length = sqrtf(dotf(d, d));
  // Beyond a gap of 1/32 ft the speed is a steady 4 ft/s. Closer in it falls with the gap: 1/64 ft
  // gives 2 ft/s, which covers just that gap in one tick, so the foot does not overshoot.
  if (length > 1) {
    for (float &c : d) c /= length;
  }
  for (int k = 0; k < 3; k++) velocity[k] = 4 * d[k];
}

void clamp_foot_to_leg_reach(dBodyID body, const float hip[3], float length, float foot[3],
                             float velocity[3]) {
  float d[3] = {foot[0] - hip[0], foot[1] - hip[1], foot[2] - hip[2]};
  float distance = sqrtf(dotf(d, d));
  // Written as negated comparisons so that a NaN distance also returns; the second test avoids
  // dividing by zero when length is 0.
  if (!(distance >= length) || !(distance > 0)) return;
  float u[3] = {d[0] / distance, d[1] / distance, d[2] / distance};
  for (int k = 0; k < 3; k++) foot[k] = hip[k] + u[k] * length;
  float w[3];
  body_point_velocity(body, hip, w);
  // Only the part of the velocity along the leg is replaced by the hip's; the sideways part stays,
  // so a foot at full stretch can still swing.
  float along = dotf(velocity, u), body_along = dotf(w, u);
  for (int k = 0; k < 3; k++) velocity[k] += u[k] * (body_along - along);
}

void clamp_foot_to_hip_plane(dBodyID body, const float point[3], const float normal[3],
                             float foot[3], float velocity[3]) {
  float d[3] = {foot[0] - point[0], foot[1] - point[1], foot[2] - point[2]};
  float s = dotf(d, normal);
  if (!(s < 0)) return;
  // s is negative here, so this moves the foot along the normal onto the plane: with s = -0.5 it
  // goes 0.5 ft. The normal must have unit length for that.
  for (int k = 0; k < 3; k++) foot[k] -= normal[k] * s;
  float w[3];
  body_point_velocity(body, foot, w);
  float across = dotf(velocity, normal), body_across = dotf(w, normal);
  for (int k = 0; k < 3; k++) velocity[k] += normal[k] * (body_across - across);
}

void step_fallen_rider_feet(Bike *bike) {
  const float h = (float)physics_step;
  // The blend falls on mounted ticks too, hence its place before the return; from 1 it reaches 0
  // in 32 ticks.
  bike->dab_blend = fmaxf(bike->dab_blend - 4 * h, 0);
  if (rider_on_bike(bike)) return;
  const BikeModel *m = &bike->model;
  dBodyID rider = bike->bodies[kBodyRider];
  float *feet[2] = {bike->left_foot, bike->right_foot};
  float *velocities[2] = {bike->left_foot_velocity, bike->right_foot_velocity};
  // The feet move by the velocity left from before this step; the changes made to it below show in
  // the position one tick later.
  for (int side = 0; side < 2; side++)
    for (int k = 0; k < 3; k++) feet[side][k] += velocities[side][k] * h;
  float hips[2][3];
  world_point(rider, m->hip_points[0], hips[0]);
  world_point(rider, m->hip_points[1], hips[1]);
  float leg = m->thigh_length + m->shin_length;
  dVector3 y;
  body_axis(rider, 1, y);
  const float down[3] = {(float)-y[0], (float)-y[1], (float)-y[2]};
  // One plane serves both feet: it lies 1 ft from the left hip along the rider's own down axis, so
  // it tips over with the body.
  const float plane[3] = {hips[0][0] + down[0], hips[0][1] + down[1], hips[0][2] + down[2]};
  for (int side = 0; side < 2; side++) {
    float *foot = feet[side], *velocity = velocities[side];
    velocity[1] -= 32 * h;
    float ground = ground_height_at(foot[0], foot[2]) + 0.25f;
    if (foot[1] < ground) {
      foot[1] = ground;
      vec3_set(velocity, 0, 0, 0);
    }
    // Losing 1/16 per tick limits a free fall to 3.75 ft/s, where the 0.25 ft/s gained from
    // gravity is just used up.
    for (int k = 0; k < 3; k++) velocity[k] *= 0.9375f;
    // The order sets the priority: the leg can pull a foot away from the ground height set above,
    // and the hip plane has the last word.
    clamp_foot_to_leg_reach(rider, hips[side], leg, foot, velocity);
    clamp_foot_to_hip_plane(rider, plane, down, foot, velocity);
  }
}

// Where a dabbing foot goes: toward the ground beside the hip by the share m of the blend.
static float dab_foot(float foot[3], const float hip[3], const float across[3],
                      const float forward[3], float side_shift, float reach, float m) {
  float p[3];
  // across is the unscaled vector between the hips, so side_shift counts in hip widths, while
  // reach is in feet.
  for (int k = 0; k < 3; k++) p[k] = hip[k] + across[k] * side_shift + forward[k] * reach;
  const float ground[3] = {p[0], ground_height_at(p[0], p[2]) + 0.125f, p[2]};
  for (int k = 0; k < 3; k++) foot[k] += (ground[k] - foot[k]) * m;
  return m;
}

void rider_foot_targets(const Bike *bike, float left[3], float *left_weight, float right[3],
                        float *right_weight) {
  const BikeModel *m = &bike->model;
  dBodyID frame = bike->bodies[kBodyFrame], rider = bike->bodies[kBodyRider];
  float pegs[2][3];
  for (int side = 0; side < 2; side++)
    for (int k = 0; k < 3; k++) pegs[side][k] = m->peg_points[side][k];
  int off = bike->off_bike_ticks;
  if (off > 0) {
    // Coming off, the feet spread outwards, up and back.
    float s = clampf((float)off, 1, 128) / 128;
    // With 128 ticks left the pegs are 0.5 ft out, 1.75 ft up and 1 ft back; with 64 left they are
    // 0, 1.75 and 0.67 ft. The feet thus come in first and go down last.
    float a = 0.5f * clampf(2 * s - 1, 0, 1), b = clampf(2 * s, 0, 1), c = clampf(s * 4 / 3, 0, 1);
    pegs[0][0] -= a;
    pegs[1][0] += a;
    for (int side = 0; side < 2; side++) {
      pegs[side][1] += 1.75f * b;
      pegs[side][2] += c;
    }
  }
  float feet[2][3], weights[2] = {0, 0};
  world_point(frame, pegs[0], feet[0]);
  world_point(frame, pegs[1], feet[1]);
  // From 128 ticks up the fallen feet replace the result completely, so a dab would be lost there.
  if (bike->dab_blend != 0 && off < kHeldTicks) {
    float hl[3], hr[3];
    world_point(rider, m->hip_points[0], hl);
    world_point(rider, m->hip_points[1], hr);
    float e[3] = {hr[0] - hl[0], hr[1] - hl[1], hr[2] - hl[2]};
    dVector3 z;
    body_axis(frame, 2, z);
    const float f[3] = {(float)-z[0], (float)-z[1], (float)-z[2]};
    const dReal *fv = dBodyGetLinearVel(frame);
    const float velocity[3] = {(float)fv[0], (float)fv[1], (float)fv[2]};
    float w = 1 - bike->dab_blend;
    float lean = body_lean_angle(frame);
    float q = clampf(dotf(f, velocity) / kBalanceSpeed, 0, 1);
    float k = clampf(fabsf(lean) * 4 / (float)M_PI, 0, 1);
    // At 45 degrees of lean or more the foot goes 0.625 ft behind the hip at standstill, level
    // with it at a fifth of kBalanceSpeed and 2.5 ft ahead at full balance speed.
    float reach = (1.25f * q - 0.25f) * k * 2.5f;
    // Within 0.1 rad of upright both feet go down; beyond that just the one on the low side. At
    // lean 0 the weight is 1 - w, which is dab_blend.
    if (lean > -0.1f)
      weights[0] = dab_foot(feet[0], hl, e, f, 0.5f * k - 0.5f, reach,
                            1 - clampf((lean + 0.5f) * 2.5f, 0, 1) * w);
    if (lean < 0.1f)
      weights[1] = dab_foot(feet[1], hr, e, f, 0.5f - 0.5f * k, reach,
                            1 - clampf((0.5f - lean) * 2.5f, 0, 1) * w);
  }
  if (off > 0) {
    // The fallen feet while the count is high, blending back toward the spread pegs below 128.
    float v = clampf((float)(2 * off - 128), 1, 128) / 128;
    for (int k = 0; k < 3; k++) {
      feet[0][k] += (bike->left_foot[k] - feet[0][k]) * v;
      feet[1][k] += (bike->right_foot[k] - feet[1][k]) * v;
    }
    weights[0] = weights[1] = 1;
  }
  // The outputs are written last because throw_rider_off passes the bike's own stored feet, which
  // the blend above reads.
  for (int k = 0; k < 3; k++) {
    left[k] = feet[0][k];
    right[k] = feet[1][k];
  }
  if (left_weight) *left_weight = weights[0];
  if (right_weight) *right_weight = weights[1];
}
