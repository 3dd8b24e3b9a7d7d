// The chase and free cameras and the smoothed ground height they keep above.
#include "frontend/cameras.h"

#include <math.h>

#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "ui/settings.h"

float free_camera_position[3];
float free_camera_yaw;
float free_camera_pitch;
float free_camera_yaw_rate;
float free_camera_pitch_rate;
float free_camera_speed;

static const float kPi = 3.14159265358979323846f;

// Rounds to the nearest whole turn, so 3.5 becomes 3.5 - 6.283 = -2.783.
float wrap_angle(float angle) { return remainderf(angle, 2 * kPi); }

// A NaN fails both comparisons and comes back unchanged, so callers that cast the result to int
// must deal with NaN first.
static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

static int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// A coordinate limited to the field and one disc beyond it (NaN counts as 0): points further
// out would read the same edge heights, and the loop bounds stay small integers.
static float limit_coordinate(float v, float extent, float margin) {
  if (!(v == v)) return 0;
  return clampf(v, -margin, extent + margin);
}

float smoothed_ground_height(const Terrain *terrain, float x, float z, float r) {
  // The negated test also turns away a NaN spacing, which would otherwise reach the divisions
  // below.
  if (!terrain || !terrain->heights || terrain->vertex_count < 1 || !(terrain->spacing > 0))
    return -1e30f;
  float d = terrain->spacing;
  int n = terrain->vertex_count;
  float extent = (n - 1) * d;
  if (!(r >= 0)) r = 0;
  // Together with the limits on x and z, this bounds the number of grid points the loops visit.
  if (r > extent) r = extent;
  x = limit_coordinate(x, extent, r + 2 * d);
  z = limit_coordinate(z, extent, r + 2 * d);
  // These bounds take in every point with a weight above zero. With x = 21, r = 10 and d = 4 they
  // are 2 and 8: the point at 8 ft is 13 away and weighs (14 - 13) / 4 = 0.25, while the next one
  // out, at 4 ft, is 17 away and would weigh nothing.
  int i0 = (int)floorf((x - r) / d), i1 = (int)ceilf((x + r) / d);
  int j0 = (int)floorf((z - r) / d), j1 = (int)ceilf((z + r) / d);
  double sum = 0, total = 0;
  for (int j = j0; j <= j1; j++) {
    for (int i = i0; i <= i1; i++) {
      float dx = i * d - x, dz = j * d - z;
      float s = sqrtf(dx * dx + dz * dz);
      float w = s < r ? 1 : (s < r + d ? (r + d - s) / d : 0);
      if (w <= 0) continue;
      // Heights are stored row by row along z; clamping both indices repeats the edge heights
      // outside the field.
      sum += w * terrain->heights[clamp_index(j, n) * n + clamp_index(i, n)];
      total += w;
    }
  }
  if (total <= 0) return terrain->heights[clamp_index(j0, n) * n + clamp_index(i0, n)];
  return (float)(sum / total);
}

// Normalises v in place; a vector too short to have a direction becomes fallback.
static void normalise_or(float v[3], float fx, float fy, float fz) {
  float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 1e-6f)) {
    v[0] = fx, v[1] = fy, v[2] = fz;
    return;
  }
  v[0] /= length, v[1] /= length, v[2] /= length;
}

// out must not be a or b, since both are still read after out[0] is written.
static void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

static void set_columns(float rotation[9], const float x[3], const float y[3], const float z[3]) {
  for (int row = 0; row < 3; row++) {
    rotation[row * 3 + 0] = x[row];
    rotation[row * 3 + 1] = y[row];
    rotation[row * 3 + 2] = z[row];
  }
}

int chase_camera_follow(const Bike *bike, const float centre[3], ChaseCameraInput *input) {
  dBodyID frame_body = bike ? bike_frame_body(bike) : nullptr;
  if (!frame_body) return 0;
  dVector3 target;
  dBodyGetRelPointPos(frame_body, centre[0], centre[1], centre[2], target);
  const dReal *r = dBodyGetRotation(frame_body);
  const dReal *v = dBodyGetLinearVel(frame_body);
  for (int k = 0; k < 3; k++) {
    input->target[k] = (float)target[k];
    // ODE pads each rotation row to four values, so k * 4 + 2 walks down the z column.
    input->forward[k] = (float)-r[k * 4 + 2];
    input->velocity[k] = (float)v[k];
  }
  return 1;
}

void chase_camera_pose(const ChaseCameraInput *in, const Terrain *terrain, float eye[3],
                       float rotation[9]) {
  float distance = 10, height = 5;
  float offset[3];
  if (in->own_bike) {
    const float *f = in->forward, *v = in->velocity;
    // The heading is flattened so that a pitching bike does not shorten or lengthen the horizontal
    // distance to the eye.
    float dir[3] = {f[0], 0, f[2]};
    if (!in->rigid) {
      float s2 = v[0] * v[0] + v[2] * v[2];
      if (s2 >= 900) {
        dir[0] = v[0], dir[2] = v[2];
      } else {
        // From 10 ft/s up the camera turns from the heading toward the motion, fully at 30.
        float t = clampf((sqrtf(s2) - 10) * 0.05f, 0, 1);
        dir[0] = f[0] + t * (v[0] - f[0]);
        dir[2] = f[2] + t * (v[2] - f[2]);
      }
    }
    offset[0] = -dir[0], offset[1] = 0, offset[2] = -dir[2];
  } else {
    offset[0] = sinf(in->orbit_angle), offset[1] = 0, offset[2] = cosf(in->orbit_angle);
    distance = in->orbit_distance;
    height = in->orbit_height;
  }
  // A bike pointing straight up or down has no horizontal heading; the eye then goes to the +z
  // side.
  normalise_or(offset, 0, 0, 1);
  for (int k = 0; k < 3; k++) eye[k] = in->target[k] + offset[k] * distance;
  // The ground is sampled under the eye, not the target, so eye x and z must be set first. Without
  // terrain the result is hugely negative and the height above the target stands.
  float above_ground = smoothed_ground_height(terrain, eye[0], eye[2], 10) + 5;
  eye[1] = in->target[1] + height;
  if (above_ground > eye[1]) eye[1] = above_ground;

  float z[3] = {eye[0] - in->target[0], eye[1] - in->target[1], eye[2] - in->target[2]};
  normalise_or(z, 0, 0, 1);
  // This is world up crossed with z, which keeps the horizon level. It vanishes when the eye is
  // straight above the target, hence the fallback.
  float x[3] = {z[2], 0, -z[0]};
  normalise_or(x, 1, 0, 0);
  float y[3];
  cross(z, x, y);
  set_columns(rotation, x, y, z);
}

void free_camera_rotation(float a, float b, float rotation[9]) {
  // x depends on yaw alone, so it stays a horizontal unit vector even when looking straight up or
  // down.
  float x[3] = {-cosf(a), 0, sinf(a)};
  float z[3] = {-sinf(a) * cosf(b), -sinf(b), -cosf(a) * cosf(b)};
  float y[3];
  cross(z, x, y);
  set_columns(rotation, x, y, z);
}

// The rate target toward the tracked bike: the bike's angular motion as seen from the camera,
// plus a pull toward it that never works against that motion.
static float tracking_rate(float now, float later, float error, float pull, int paused,
                           int wrap) {
  // Without wrapping, a bearing passing from 3.13 to -3.13 would look like almost a full turn
  // backwards instead of 0.023 rad forwards.
  float change = wrap ? wrap_angle(later - now) : later - now;
  float target = paused ? 0 : clampf(change / (float)physics_step, -2 * kPi, 2 * kPi);
  // Motion that already carries the bike toward the centre of the view is dropped, leaving the
  // pull to close the error.
  if (target * error < 0) target = 0;
  return target + pull;
}

// Stops exactly at target instead of overshooting; by must not be negative.
static float move_toward(float value, float target, float by) {
  if (value < target) return value + by < target ? value + by : target;
  return value - by > target ? value - by : target;
}

// Rates are updated first, then angles, speed and position, so each stage uses the values just
// computed in this step.
void free_camera_step(const float controls[9], const FreeCameraTarget *target, int paused,
                      const Terrain *terrain) {
  const float dt = (float)physics_step;
  float yaw_target, pitch_target;
  if (controls[kControlSitDab] > 0.125f && target) {
    float d[3], d_next[3];
    for (int k = 0; k < 3; k++) {
      d[k] = target->position[k] - free_camera_position[k];
      d_next[k] = target->position[k] + target->velocity[k] * dt - free_camera_position[k];
    }
    // atan2f takes x before z because yaw 0 looks along +z, matching the view vector below.
    float yaw_now = atan2f(d[0], d[2]), yaw_later = atan2f(d_next[0], d_next[2]);
    float e = wrap_angle(yaw_now - free_camera_yaw);
    // The pull equals the error in rad/s up to a quarter turn: 0.5 rad off gives 0.5 rad/s, 2 rad
    // off gives 1.571.
    yaw_target = tracking_rate(yaw_now, yaw_later, e, clampf(e, -kPi / 2, kPi / 2), paused, 1);
    float pitch_now = atan2f(d[1], sqrtf(d[0] * d[0] + d[2] * d[2]));
    float pitch_later = atan2f(d_next[1], sqrtf(d_next[0] * d_next[0] + d_next[2] * d_next[2]));
    float e2 = pitch_now - free_camera_pitch;
    pitch_target = tracking_rate(pitch_now, pitch_later, e2, e2 * kPi / 4, paused, 0);
  } else {
    yaw_target = controls[kControlSteer] * 3 * kPi / 8;
    pitch_target = controls[kControlShift] * kPi / 4;
  }
  // Rates change by at most pi rad/s each second, so reaching 3 * pi / 8 from rest takes 0.375 s.
  free_camera_yaw_rate = move_toward(free_camera_yaw_rate, yaw_target, kPi * dt);
  free_camera_pitch_rate = move_toward(free_camera_pitch_rate, pitch_target, kPi * dt);
  free_camera_yaw = wrap_angle(free_camera_yaw + free_camera_yaw_rate * dt);
  free_camera_pitch = clampf(free_camera_pitch + free_camera_pitch_rate * dt, -kPi / 2, kPi / 2);

  float &speed = free_camera_speed;
  if (controls[kControlThrottle] > 0.5f) speed = fminf(speed + 80 * dt, 100);
  if (controls[kControlFrontBrake] > 0.5f) speed = fmaxf(speed - 80 * dt, -100);
  // This drag also acts under throttle, leaving a net gain of 80 - 60 = 20 ft/s each second when
  // flying forwards; with no input, 60 ft/s dies away in one second.
  free_camera_speed = move_toward(free_camera_speed, 0, 60 * dt);
  // At rest the position is left as it is, and the ground check is skipped too.
  if (fabsf(free_camera_speed) > 0.0001f) {
    float a = free_camera_yaw, b = free_camera_pitch;
    float view[3] = {sinf(a) * cosf(b), sinf(b), cosf(a) * cosf(b)};
    for (int k = 0; k < 3; k++) free_camera_position[k] += view[k] * free_camera_speed * dt;
    float floor_height =
        smoothed_ground_height(terrain, free_camera_position[0], free_camera_position[2], 10) + 2;
    if (free_camera_position[1] < floor_height) free_camera_position[1] = floor_height;
  }
}
