// The rider's pose for the drawing, from the bodies: the lean-back, the two-bone limbs reaching
// the grips and the feet, the torso and the head. Plain arithmetic on copies of the bodies'
// poses, so the simulation never sees it.
#include <math.h>

#include "render/bike_draw.h"
#include "services/vector.h"
#include "sim/bike.h"
#include "sim/crash.h"

namespace {

constexpr float kLeanReach = 1.25f;  // ft from shoulders to bars where the lean-back starts
constexpr float kLeanPitch = 0.375f;
constexpr float kMaxReach = 0.95f;  // share of a limb's length it ever stretches to
constexpr float kMinFold = 1.05f;   // a limb folds to no less than this times |a - b|

void body_frame(dBodyID body, RiderFrame *frame) {
  const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
  vec3_set(frame->position, (float)p[0], (float)p[1], (float)p[2]);
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) frame->rotation[3 * row + col] = (float)r[4 * row + col];
}

// frame position + rotation x local.
void frame_point(const RiderFrame *frame, float x, float y, float z, float out[3]) {
  const float *r = frame->rotation;
  vec3_set(out, frame->position[0] + r[0] * x + r[1] * y + r[2] * z,
           frame->position[1] + r[3] * x + r[4] * y + r[5] * z,
           frame->position[2] + r[6] * x + r[7] * y + r[8] * z);
}

void frame_vector(const RiderFrame *frame, float x, float y, float z, float out[3]) {
  const float *r = frame->rotation;
  vec3_set(out, r[0] * x + r[1] * y + r[2] * z, r[3] * x + r[4] * y + r[5] * z,
           r[6] * x + r[7] * y + r[8] * z);
}

void frame_column(const RiderFrame *frame, int c, float out[3]) {
  vec3_set(out, frame->rotation[c], frame->rotation[3 + c], frame->rotation[6 + c]);
}

void body_point(dBodyID body, const float p[3], float out[3]) {
  dVector3 w;
  dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
  vec3_set(out, (float)w[0], (float)w[1], (float)w[2]);
}

void store_bone(RiderPose *pose, int bone, const float pivot[3], const float x[3], const float y[3],
                const float z[3]) {
  vec3_copy(pose->pivots[bone], pivot);
  vec3_copy(pose->matrices[bone], x);
  vec3_copy(pose->matrices[bone] + 3, y);
  vec3_copy(pose->matrices[bone] + 6, z);
}

float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

}  // namespace

void solve_two_bone(const float start[3], float a, const float end[3], float b, const float hint[3],
                    float joint_out[3]) {
  float n[3];
  vec3_sub(n, end, start);
  float f = vec3_length(n);
  if (!vec3_normalize(n)) vec3_set(n, 0, -1, 0);
  if (f > kMaxReach * (a + b)) f = kMaxReach * (a + b);
  // Nearer than the limb can fold there is no triangle: fold it as far as it goes.
  float fold = kMinFold * fabsf(a - b);
  if (f < fold) f = fold;
  if (!(f > 0)) f = kMaxReach * (a + b);
  float g = (a * a + f * f - b * b) / (2 * f);
  float t[3];
  vec3_sub(t, hint, start);
  vec3_add_scaled(t, t, n, -vec3_dot(t, n));
  if (!vec3_normalize(t)) {
    // A hint on the limb's line: any side square to it.
    float side[3] = {1, 0, 0};
    if (fabsf(n[0]) > 0.9f) vec3_set(side, 0, 0, 1);
    vec3_cross(t, n, side);
    vec3_normalize(t);
  }
  float h2 = a * a - g * g;
  float h = h2 > 0 ? sqrtf(h2) : 0;
  for (int k = 0; k < 3; k++) joint_out[k] = start[k] + n[k] * g + t[k] * h;
}

float rider_draw_frame(const Bike *bike, RiderFrame *frame) {
  const BikeModel &m = bike->model;
  body_frame(bike->bodies[kBodyRider], frame);
  float shoulder[3], grip[3], to_bars[3];
  frame_point(frame, 0, m.shoulder_points[0][1], m.shoulder_points[0][2], shoulder);
  const float grip_local[3] = {0, m.grip_points[0][1], m.grip_points[0][2]};
  body_point(bike->bodies[kBodyForkUpper], grip_local, grip);
  vec3_sub(to_bars, shoulder, grip);
  float w = clamp01(kLeanReach - vec3_length(to_bars));
  if (!(w > 0)) return 0;
  // A pitch about the body's x axis that tilts its up axis toward +z (backwards), about the
  // left hip, which keeps its place.
  float x[3], y[3], z[3], hip_before[3], hip_after[3];
  frame_column(frame, 0, x);
  frame_column(frame, 1, y);
  frame_column(frame, 2, z);
  const float *hip = m.hip_points[0];
  frame_point(frame, hip[0], hip[1], hip[2], hip_before);
  vec3_add_scaled(y, y, z, kLeanPitch * w);
  vec3_normalize(y);
  vec3_cross(z, x, y);
  vec3_cross(y, z, x);
  for (int row = 0; row < 3; row++) {
    frame->rotation[3 * row] = x[row];
    frame->rotation[3 * row + 1] = y[row];
    frame->rotation[3 * row + 2] = z[row];
  }
  frame_point(frame, hip[0], hip[1], hip[2], hip_after);
  for (int k = 0; k < 3; k++) frame->position[k] += hip_before[k] - hip_after[k];
  return w;
}

// One arm from shoulder to grip. Both bones' x axes point the way the rest pose's +x does: on the
// left arm (side 1) from the hand toward the shoulder, on the right (side -1) outwards.
static void pose_arm(const BikeModel &m, const float shoulder[3], const float grip[3],
                     const float other_grip[3], const float hint[3], const float spine[3],
                     float side, int upper_bone, int fore_bone, RiderPose *pose) {
  float elbow[3], u[3], v[3], w[3], across[3];
  solve_two_bone(shoulder, m.upper_arm_length, grip, m.forearm_length, hint, elbow);
  vec3_sub(u, shoulder, elbow);
  vec3_scale(u, u, side);
  vec3_normalize(u);
  vec3_cross(w, u, spine);
  vec3_normalize(w);
  vec3_cross(v, w, u);
  store_bone(pose, upper_bone, shoulder, u, v, w);
  vec3_sub(u, elbow, grip);
  vec3_scale(u, u, side);
  vec3_normalize(u);
  vec3_sub(across, grip, other_grip);
  vec3_cross(v, across, u);
  vec3_normalize(v);
  vec3_cross(w, u, v);
  store_bone(pose, fore_bone, elbow, u, v, w);
}

void rider_arm_pose(const Bike *bike, const RiderFrame *frame, RiderPose *pose) {
  const BikeModel &m = bike->model;
  dBodyID fork = bike->bodies[kBodyForkUpper];
  float spine[3], sl[3], sr[3], gl[3], gr[3], ds[3], dg[3];
  frame_vector(frame, 0, m.shoulder_points[0][1] - m.hip_points[0][1],
               m.shoulder_points[0][2] - m.hip_points[0][2], spine);
  frame_point(frame, m.shoulder_points[0][0], m.shoulder_points[0][1], m.shoulder_points[0][2], sl);
  frame_point(frame, m.shoulder_points[1][0], m.shoulder_points[1][1], m.shoulder_points[1][2], sr);
  body_point(fork, m.grip_points[0], gl);
  body_point(fork, m.grip_points[1], gr);
  vec3_sub(ds, sr, sl);
  vec3_sub(dg, gr, gl);
  const float sy = m.shoulder_points[0][1], sz = m.shoulder_points[0][2];
  float hint[3];
  // Left arm: the elbow out, down and back from the shoulder, leaning with the bars.
  frame_point(frame, m.shoulder_points[0][0] - 0.5f, sy - (1.5f * fmaxf(ds[1], 0) + 1), sz + 2,
              hint);
  vec3_sub(hint, hint, dg);
  pose_arm(m, sl, gl, gr, hint, spine, 1, kBoneLeftUpperArm, kBoneLeftForearm, pose);
  // Right arm: the throttle hand's elbow drops as it twists the grip.
  frame_point(frame, m.shoulder_points[1][0] + 0.5f,
              sy - (0.125f * bike->throttle + 1.5f * fmaxf(-ds[1], 0) + 0.9f), sz + 2, hint);
  vec3_add(hint, hint, dg);
  pose_arm(m, sr, gr, gl, hint, spine, -1, kBoneRightUpperArm, kBoneRightForearm, pose);
}

// One leg: thigh and shin from hip to foot, the shin turned toward the foot's plant by weight.
static void pose_leg(const float hip[3], const float knee[3], const float foot[3],
                     const float dh[3], float weight, int thigh_bone, int shin_bone,
                     RiderPose *pose) {
  float v[3], w[3], x[3], n[3], a[3], b[3], side[3];
  vec3_sub(v, hip, knee);
  vec3_normalize(v);
  vec3_cross(w, dh, v);
  vec3_normalize(w);
  vec3_cross(x, v, w);
  store_bone(pose, thigh_bone, hip, x, v, w);
  vec3_sub(a, hip, knee);
  vec3_sub(b, foot, knee);
  vec3_cross(n, a, b);
  vec3_copy(side, dh);
  if (vec3_dot(n, n) >= 0.001f)
    for (int k = 0; k < 3; k++) side[k] = dh[k] + (n[k] - dh[k]) * weight;
  vec3_sub(v, knee, foot);
  vec3_normalize(v);
  vec3_cross(w, side, v);
  vec3_normalize(w);
  vec3_cross(x, v, w);
  store_bone(pose, shin_bone, knee, x, v, w);
}

void rider_leg_pose(const Bike *bike, const RiderFrame *frame, RiderPose *pose) {
  const BikeModel &m = bike->model;
  float hl[3], hr[3], dh[3], fl[3], fr[3], wl = 0, wr = 0, hint[3], kl[3], kr[3];
  const float *lh = m.hip_points[0], *rh = m.hip_points[1];
  frame_point(frame, lh[0], lh[1], lh[2], hl);
  frame_point(frame, rh[0], rh[1], rh[2], hr);
  vec3_sub(dh, hr, hl);
  rider_foot_targets(bike, fl, &wl, fr, &wr);
  frame_point(frame, lh[0] - 0.5f, lh[1], lh[2] - 2, hint);
  solve_two_bone(hl, m.thigh_length, fl, m.shin_length, hint, kl);
  frame_point(frame, rh[0] + 0.5f, rh[1], rh[2] - 2, hint);
  solve_two_bone(hr, m.thigh_length, fr, m.shin_length, hint, kr);
  pose_leg(hl, kl, fl, dh, wl, kBoneLeftThigh, kBoneLeftShin, pose);
  pose_leg(hr, kr, fr, dh, wr, kBoneRightThigh, kBoneRightShin, pose);
}

void rider_torso_pose(const Bike *bike, const RiderFrame *frame, RiderPose *pose) {
  const BikeModel &m = bike->model;
  float p0[3], p1[3], x[3], y[3], z[3];
  frame_point(frame, 0, m.hip_points[0][1], m.hip_points[0][2], p0);
  frame_point(frame, 0, m.shoulder_points[0][1], m.shoulder_points[0][2], p1);
  vec3_sub(y, p1, p0);
  vec3_normalize(y);
  frame_column(frame, 0, x);
  vec3_cross(z, x, y);
  store_bone(pose, kBoneTorso, p0, x, y, z);
}

void rider_pose(const Bike *bike, const RiderFrame *frame, RiderPose *pose) {
  rider_arm_pose(bike, frame, pose);
  rider_leg_pose(bike, frame, pose);
  rider_torso_pose(bike, frame, pose);
}

void rider_head_frame(const Bike *bike, const RiderFrame *frame, float position_out[3],
                      float rotation_out[9]) {
  const float *look = bike->model.look_point;
  frame_point(frame, look[0], look[1], look[2], position_out);
  float y[3], z[3], v[3];
  frame_column(frame, 1, y);
  frame_column(frame, 2, z);
  const dReal *lv = dBodyGetLinearVel(bike->bodies[kBodyRider]);
  vec3_set(v, (float)lv[0], (float)lv[1], (float)lv[2]);
  // Moving backwards along the body, the head still looks ahead.
  float vz = vec3_dot(v, z);
  if (vz >= 0) vec3_add_scaled(v, v, z, -vz);
  float w[3];
  vec3_sub(w, z, v);
  float wl = vec3_length(w);
  if (wl < 32) {
    w[0] = z[0] + (w[0] - z[0]) * wl / 32;
    w[2] = z[2] + (w[2] - z[2]) * wl / 32;
  }
  float s = sqrtf(w[0] * w[0] + w[2] * w[2]);
  // The face looks down ahead, more at walking pace than at speed.
  float d[3] = {w[0], fmaxf(0, s * (60 - s) * 0.0058333f) + 0.25f * s, w[2]};
  vec3_normalize(d);
  float u1[3], u2[3];
  for (int k = 0; k < 3; k++) {
    u1[k] = (1.5f * y[k] - z[k]) * 0.5547002f;
    u2[k] = (1.5f * y[k] + z[k]) * 0.5547002f;
  }
  float up[3] = {0, 1, 0}, off[3];
  vec3_sub(off, up, u1);
  float off_length = vec3_length(off);
  if (off_length > 0.5f) vec3_add_scaled(up, u1, off, 0.5f / off_length);
  // The neck's reach: stretched along U1, held within 0.75 of U2, then unstretched.
  vec3_add_scaled(d, d, u1, 2 * vec3_dot(d, u1));
  float from_u2[3];
  vec3_sub(from_u2, d, u2);
  float reach = vec3_length(from_u2);
  if (reach > 0.75f) vec3_add_scaled(d, u2, from_u2, 0.75f / reach);
  vec3_add_scaled(d, d, u1, -(2.0f / 3) * vec3_dot(d, u1));
  float hx[3], hy[3];
  vec3_cross(hx, up, d);
  vec3_cross(hy, d, hx);
  vec3_normalize(hx);
  vec3_normalize(hy);
  vec3_normalize(d);
  for (int row = 0; row < 3; row++) {
    rotation_out[3 * row] = hx[row];
    rotation_out[3 * row + 1] = hy[row];
    rotation_out[3 * row + 2] = d[row];
  }
}
