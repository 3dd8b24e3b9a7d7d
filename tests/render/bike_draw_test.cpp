// The bike drawing: the rider's pose from the bodies (limb lengths kept, the lean-back, a grip
// out of reach, the head's pitch at rest), the view modes, bodies left as they were, and the
// chase view of the default track with the posed rider and the roost behind the rear wheel.
#include "render/bike_draw.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/cameras.h"
#include "platform/window.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "render/scene.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "sim/bike.h"
#include "sim/spray.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"

namespace {

const int kWidth = 1280, kHeight = 720;
const float kDegree = 0.017453292f;

float distance(const float a[3], const float b[3]) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void body_point(dBodyID body, const float *p, float out[3]) {
  dVector3 w;
  dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
  for (int k = 0; k < 3; k++) out[k] = (float)w[k];
}

void hand_clod_billboard(void *, int clod, int billboard) {
  dirt_clod_take_billboard(clod, billboard);
}

// The race on the default track with the player's bike, the world the bikes below live in; a
// window when there is a display.
class BikeDrawTest : public ::testing::Test {
 protected:
  static Window *window;
  static FrameInfo *frame;
  static int slot;

  static void SetUpTestSuite() {
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    setenv("XDG_DATA_HOME", make_temp_folder("bike-draw-home").c_str(), 1);
    if (test_display_available())
      window = open_test_window("bike draw test", kWidth, kHeight, &frame);
    if (window) {
      gl_probe_capabilities();
      glEnable(GL_CULL_FACE);
    }
    if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) return;
    track_load_hooks = TrackLoadHooks{};
    track_load_hooks.clod_billboard = hand_clod_billboard;
    int lineup[kMaxBikes] = {1};
    if (!race_harness_setup(lineup, 0, 3, 0)) return;
    for (int s = 0; s < kMaxBikes; s++)
      if (bike_table[s] && bike_kinds[s] == BIKE_LOCAL) slot = s;
  }
  static void TearDownTestSuite() {
    race_harness_close();
    track_load_hooks = TrackLoadHooks{};
    if (window) {
      frame_end(window);
      window_close_gl(window);
    }
  }
  void SetUp() override {
    if (slot < 0) GTEST_SKIP() << "no race";
  }
  // A bike of its own in the model pose, outside the race.
  static Bike *model_pose_bike() {
    return create_bike("crf450(2011)", 100, "7", nullptr, nullptr, nullptr, nullptr);
  }
};

Window *BikeDrawTest::window;
FrameInfo *BikeDrawTest::frame;
int BikeDrawTest::slot = -1;

TEST(TwoBone, ReachFoldAndDegenerateLimbs) {
  const float start[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  struct Case {
    float end[3];
    float hint[3];
    float joint[3];  // NAN: only lengths checked
  };
  const Case cases[] = {
      // A grip beyond 0.95 x 2.05 ft: the elbow as for one 1.9475 ft away on the same line.
      {{3, 0, 0}, {0, 1, 0}, {0.8422f, 0.3170f, 0}},
      {{1.2f, 0, 0}, {0, 1, 0}, {NAN, 0, 0}},  // reachable: both lengths kept
      {{0.1f, 0, 0}, {0, 1, 0}, {NAN, 0, 0}},  // nearer than the limb folds
      {{0, 0, 0}, {0, 1, 0}, {NAN, 0, 0}},     // no direction at all
      {{1, 0, 0}, {2, 0, 0}, {NAN, 0, 0}},     // hint on the limb's line
  };
  for (const Case &c : cases) {
    float joint[3];
    solve_two_bone(start, 0.9f, c.end, 1.15f, c.hint, joint);
    for (float v : joint) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(0.9f, distance(start, joint), 1e-4f) << c.end[0];
    if (!std::isnan(c.joint[0])) {
      for (int k = 0; k < 3; k++) EXPECT_NEAR(c.joint[k], joint[k], 1e-3f);
    } else if (c.end[0] == 1.2f) {
      EXPECT_NEAR(1.15f, distance(joint, c.end), 1e-4f);
      EXPECT_GT(joint[1], 0);  // on the hint's side
    }
  }
  (void)up;
}

TEST_F(BikeDrawTest, PosedLimbsKeepTheirLengths) {
  Bike *bike = model_pose_bike();
  // Tilted and turned, the limbs reach from the same joints with the same lengths.
  for (float roll : {0.0f, 0.3f}) {
    if (roll != 0) rotate_bike(bike, 0.2f, 1, 0.4f, roll);
    RiderFrame frame;
    RiderPose pose;
    rider_draw_frame(bike, &frame);
    rider_pose(bike, &frame, &pose);
    const BikeModel &m = bike->model;
    struct Limb {
      int upper, lower;
      float length;
    };
    for (Limb limb : {Limb{kBoneLeftUpperArm, kBoneLeftForearm, m.upper_arm_length},
                      Limb{kBoneRightUpperArm, kBoneRightForearm, m.upper_arm_length},
                      Limb{kBoneLeftThigh, kBoneLeftShin, m.thigh_length},
                      Limb{kBoneRightThigh, kBoneRightShin, m.thigh_length}})
      EXPECT_NEAR(limb.length, distance(pose.pivots[limb.upper], pose.pivots[limb.lower]), 1e-3f);
    // Hands on the grips and feet on the pegs wherever they are in reach.
    float grip[3], foot[3];
    body_point(bike->bodies[kBodyForkUpper], m.grip_points[0], grip);
    float reach = distance(pose.pivots[kBoneLeftForearm], grip);
    EXPECT_NEAR(std::min(m.forearm_length, reach), reach, 1e-3f);
    body_point(bike->bodies[kBodyFrame], m.peg_points[1], foot);
    EXPECT_NEAR(m.shin_length, distance(pose.pivots[kBoneRightShin], foot), 2e-3f);
    // Every bone matrix is a rotation.
    for (int b = 0; b < kRiderBones; b++) {
      const float *r = pose.matrices[b];
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          float dot =
              r[3 * i] * r[3 * j] + r[3 * i + 1] * r[3 * j + 1] + r[3 * i + 2] * r[3 * j + 2];
          EXPECT_NEAR(i == j ? 1 : 0, dot, 2e-3f) << "bone " << b;
        }
    }
  }
  destroy_bike(bike);
}

// An elbow or knee worked out from scratch: the reach capped at 0.95 (a + b), the joint
// g along the limb and h to the side of the hint.
void worked_joint(const float s[3], float a, const float e[3], float b, const float hint[3],
                  float out[3]) {
  float d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
  float f = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), n[3] = {d[0] / f, d[1] / f, d[2] / f};
  f = std::min(f, 0.95f * (a + b));
  float g = (a * a + f * f - b * b) / (2 * f), t[3] = {hint[0] - s[0], hint[1] - s[1], hint[2] - s[2]};
  float along = t[0] * n[0] + t[1] * n[1] + t[2] * n[2];
  for (int k = 0; k < 3; k++) t[k] -= along * n[k];
  float tl = sqrtf(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), h = sqrtf(a * a - g * g);
  for (int k = 0; k < 3; k++) out[k] = s[k] + n[k] * g + t[k] / tl * h;
}

// A rider frame rolled about its own z axis, so that one shoulder stands above the other.
RiderFrame rolled(RiderFrame frame, float angle) {
  float c = cosf(angle), s = sinf(angle), r[9];
  memcpy(r, frame.rotation, sizeof r);
  for (int row = 0; row < 3; row++) {
    frame.rotation[3 * row] = r[3 * row] * c + r[3 * row + 1] * s;
    frame.rotation[3 * row + 1] = -r[3 * row] * s + r[3 * row + 1] * c;
  }
  return frame;
}

void frame_point(const RiderFrame &f, float x, float y, float z, float out[3]) {
  for (int k = 0; k < 3; k++)
    out[k] = f.position[k] + f.rotation[3 * k] * x + f.rotation[3 * k + 1] * y +
             f.rotation[3 * k + 2] * z;
}

TEST_F(BikeDrawTest, ElbowsFollowTheHintsOfShoulderHeightAndThrottle) {
  Bike *bike = model_pose_bike();
  const BikeModel &m = bike->model;
  RiderFrame upright;
  rider_draw_frame(bike, &upright);
  float right_elbow_at_rest[3] = {};
  // Level shoulders, the right one higher (the left elbow drops by 1.5 dS.y), the left one
  // higher (the right elbow drops); with the throttle shut and wide open.
  for (float roll : {0.0f, 0.25f, -0.25f})
    for (float throttle : {0.0f, 1.0f}) {
      bike->throttle = throttle;
      RiderFrame frame = rolled(upright, roll);
      RiderPose pose;
      rider_arm_pose(bike, &frame, &pose);
      float sl[3], sr[3], gl[3], gr[3];
      const float(*s)[3] = m.shoulder_points;
      frame_point(frame, s[0][0], s[0][1], s[0][2], sl);
      frame_point(frame, s[1][0], s[1][1], s[1][2], sr);
      body_point(bike->bodies[kBodyForkUpper], m.grip_points[0], gl);
      body_point(bike->bodies[kBodyForkUpper], m.grip_points[1], gr);
      float dsy = sr[1] - sl[1], dg[3] = {gr[0] - gl[0], gr[1] - gl[1], gr[2] - gl[2]};
      if (roll != 0) {
        EXPECT_GT(fabsf(dsy), 0.2f);
      }
      float hint_l[3], hint_r[3], el[3], er[3];
      frame_point(frame, s[0][0] - 0.5f, s[0][1] - (1.5f * std::max(dsy, 0.0f) + 1), s[0][2] + 2,
                  hint_l);
      frame_point(frame, s[1][0] + 0.5f,
                  s[1][1] - (0.125f * throttle + 1.5f * std::max(-dsy, 0.0f) + 0.9f), s[1][2] + 2,
                  hint_r);
      for (int k = 0; k < 3; k++) hint_l[k] -= dg[k], hint_r[k] += dg[k];
      worked_joint(sl, m.upper_arm_length, gl, m.forearm_length, hint_l, el);
      worked_joint(sr, m.upper_arm_length, gr, m.forearm_length, hint_r, er);
      EXPECT_LT(distance(el, pose.pivots[kBoneLeftForearm]), 1e-4f) << roll << " " << throttle;
      EXPECT_LT(distance(er, pose.pivots[kBoneRightForearm]), 1e-4f) << roll << " " << throttle;
      if (roll == 0 && throttle == 0) memcpy(right_elbow_at_rest, er, sizeof er);
      // The throttle term moves the right elbow enough for a wrong one to show.
      if (roll == 0 && throttle == 1) {
        EXPECT_GT(distance(er, right_elbow_at_rest), 0.01f);
      }
    }
  destroy_bike(bike);
}

TEST_F(BikeDrawTest, LeanBackAndHeadAtRest) {
  Bike *bike = model_pose_bike();
  dBodyID rider = bike->bodies[kBodyRider];
  const BikeModel &m = bike->model;
  // Move the rider along the line to the bars until its shoulders are 1.0 ft from them.
  const float shoulder_local[3] = {0, m.shoulder_points[0][1], m.shoulder_points[0][2]};
  const float grip_local[3] = {0, m.grip_points[0][1], m.grip_points[0][2]};
  float a[3], b[3];
  body_point(rider, shoulder_local, a);
  body_point(bike->bodies[kBodyForkUpper], grip_local, b);
  float d = distance(a, b), k = (d - 1.0f) / d;
  const dReal *p = dBodyGetPosition(rider);
  dBodySetPosition(rider, p[0] + (b[0] - a[0]) * k, p[1] + (b[1] - a[1]) * k,
                   p[2] + (b[2] - a[2]) * k);
  RiderFrame frame;
  EXPECT_NEAR(0.25f, rider_draw_frame(bike, &frame), 1e-4f);
  // Pitched back by atan(0.09375) = 5.36 degrees, the up axis toward +z, about the left hip.
  EXPECT_NEAR(5.36f * kDegree, atan2f(frame.rotation[7], frame.rotation[4]), 0.01f * kDegree);
  EXPECT_NEAR(0, frame.rotation[1], 1e-6f);
  float hip[3], hip_drawn[3];
  body_point(rider, m.hip_points[0], hip);
  const float *h = m.hip_points[0], *r = frame.rotation;
  for (int i = 0; i < 3; i++)
    hip_drawn[i] = frame.position[i] + r[3 * i] * h[0] + r[3 * i + 1] * h[1] + r[3 * i + 2] * h[2];
  EXPECT_LT(distance(hip, hip_drawn), 1e-5f);
  // Standing still upright, the face looks down ahead: the head's backward axis is tilted up by
  // atan(0.594) = 30.7 degrees.
  float head[3], head_rotation[9];
  RiderFrame upright;
  dBodySetPosition(rider, p[0], p[1], p[2] - 5);  // far from the bars: no lean
  EXPECT_EQ(0, rider_draw_frame(bike, &upright));
  rider_head_frame(bike, &upright, head, head_rotation);
  EXPECT_NEAR(30.7f * kDegree, atan2f(head_rotation[5], head_rotation[8]), 0.05f * kDegree);
  EXPECT_NEAR(0, head_rotation[2], 1e-6f);
  EXPECT_NEAR(1, head_rotation[0], 1e-5f);  // no roll: the head's x axis stays level
  float look[3];
  body_point(rider, m.look_point, look);
  EXPECT_LT(distance(look, head), 1e-5f);
  destroy_bike(bike);
}


TEST_F(BikeDrawTest, ViewModesAndBodiesLeftAsTheyWere) {
  if (!window) GTEST_SKIP() << "no display";
  Bike *bike = model_pose_bike();
  // A camera 12 ft to the bike's right, looking at it across the frame.
  set_projection(kWidth, kHeight);
  const float eye[3] = {12, 3, 3.5f};
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(-90, 0, 1, 0);
  glTranslatef(-eye[0], -eye[1], -eye[2]);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHT0);
  dQuaternion before_q, after_q;
  dVector3 before_p;
  memcpy(before_q, dBodyGetQuaternion(bike->bodies[kBodyRider]), sizeof before_q);
  memcpy(before_p, dBodyGetPosition(bike->bodies[kBodyRider]), sizeof before_p);
  RiderFrame frame;
  ASSERT_GT(rider_draw_frame(bike, &frame), 0);  // the model pose leans the rider back
  int pixels[3];
  for (int mode = 0; mode < 3; mode++) {
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_bike(bike, mode, eye);
    pixels[mode] = pixels_drawn_over_blue(kWidth, kHeight);
  }
  memcpy(after_q, dBodyGetQuaternion(bike->bodies[kBodyRider]), sizeof after_q);
  EXPECT_EQ(0, memcmp(before_q, after_q, sizeof before_q));
  EXPECT_EQ(0, memcmp(before_p, dBodyGetPosition(bike->bodies[kBodyRider]), sizeof before_p));
  EXPECT_GT(pixels[0], 8000);
  // Without the rider (and the hidden swingarm and rear wheel) far less is drawn; the
  // first-person body (or the rider body) brings the rider back, without its head.
  EXPECT_LT(pixels[1], pixels[0] * 3 / 4);
  EXPECT_GT(pixels[2], pixels[1]);
  EXPECT_LT(pixels[2], pixels[0]);
  destroy_bike(bike);
}

// Held on the brakes behind the gate, then full throttle from the drop: the rear wheel spins up
// and throws its roost.
void full_throttle(Bike *bike, void *) {
  int go = race_clock.tick >= race_clock.start_tick;
  bike_set_clutch(bike, 1);
  bike_set_throttle(bike, go ? 1.0f : 0.0f);
  bike_set_front_brake(bike, go ? 0.0f : 1.0f);
  bike_set_rear_brake(bike, go ? 0.0f : 1.0f);
}

TEST_F(BikeDrawTest, ChaseViewWithRiderAndRoost) {
  if (!window) GTEST_SKIP() << "no display";
  set_projection(kWidth, kHeight);
  race_harness_run(race_clock.start_tick - race_clock.tick + 60, full_throttle, nullptr);
  Bike *bike = bike_table[slot];
  int flying = 0;
  for (DirtClod *c = dirt_clod_active; c; c = c->next) flying++;
  EXPECT_GT(flying, 20);
  dBodyID body = bike_frame_body(bike);
  ChaseCameraInput input = {};
  dVector3 target;
  dBodyGetRelPointPos(body, 0, 2.52, 0.52, target);
  const dReal *r = dBodyGetRotation(body), *v = dBodyGetLinearVel(body);
  for (int k = 0; k < 3; k++) {
    input.target[k] = (float)target[k];
    input.forward[k] = (float)-r[k * 4 + 2];
    input.velocity[k] = (float)v[k];
  }
  input.own_bike = 1;
  float eye[3], rotation[9];
  chase_camera_pose(&input, track_terrain, eye, rotation);
  for (int i = 0; i < 100; i++) render_scene(eye, rotation, -1);
  std::vector<unsigned char> shot((size_t)kWidth * kHeight * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, shot.data());
  std::string path = std::string(getenv("KX_TEST_OUTPUT") ? getenv("KX_TEST_OUTPUT") : "/tmp") +
                     "/rider_chase.png";
  ASSERT_TRUE(image_write_png_rgb_bottom_up(path.c_str(), shot.data(), kWidth, kHeight));

  // What the bike with its rider and what the roost add to the view: the same scene drawn with
  // the bike moved away, and with the clods hidden.
  auto differing = [&](std::vector<unsigned char> &other) {
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, other.data());
    int n = 0;
    for (size_t i = 0; i < shot.size(); i += 3)
      n += abs(shot[i] - other[i]) + abs(shot[i + 1] - other[i + 1]) +
               abs(shot[i + 2] - other[i + 2]) >
           24;
    return n;
  };
  std::vector<unsigned char> other(shot.size());
  translate_bike(bike, 0, 1000, 0);
  render_scene(eye, rotation, -1);
  int bike_pixels = differing(other);
  translate_bike(bike, 0, -1000, 0);
  std::vector<unsigned> textures;
  for (int i = 0; i < kClodBillboards; i++) {
    Billboard &b = grow_array_get<Billboard>(billboard_list, i);
    textures.push_back(b.texture);
    b.texture = 0;
  }
  render_scene(eye, rotation, -1);
  int roost_pixels = differing(other);
  for (int i = 0; i < kClodBillboards; i++)
    grow_array_get<Billboard>(billboard_list, i).texture = textures[i];
  EXPECT_GT(bike_pixels, 3000) << path;
  EXPECT_GT(roost_pixels, 500) << path;
}

// A ghost (a remote bike offline) beside the player's bike, at distances from it around a fade
// distance of 10 ft: unseen within 5 ft, half seen at 7.5 ft, drawn whole from 10 ft, against the
// same view without it and with it drawn as a robot's.
TEST_F(BikeDrawTest, GhostsFadeInWithTheirDistanceFromThePlayer) {
  if (!window) GTEST_SKIP() << "no display";
  set_projection(kWidth, kHeight);
  Bike *player = bike_table[slot];
  int ghost_slot = -1;
  for (int s = kMaxBikes - 1; s >= 0 && ghost_slot < 0; s--)
    if (!bike_table[s]) ghost_slot = s;
  ASSERT_GE(ghost_slot, 0);
  Bike *ghost = model_pose_bike();
  const dReal *p = dBodyGetPosition(bike_frame_body(player));
  const dReal *r = dBodyGetRotation(bike_frame_body(player));
  const dReal *g = dBodyGetPosition(bike_frame_body(ghost));
  ChaseCameraInput input = {};
  const float centre[3] = {0, 2.52f, 0.52f};
  ASSERT_TRUE(chase_camera_follow(player, centre, &input));
  input.own_bike = 1;
  float eye[3], rotation[9];
  chase_camera_pose(&input, track_terrain, eye, rotation);
  scene_settings.ghost_fade_distance = 10;
  auto frame_with = [&](int kind) {
    if (kind >= 0) {
      bike_table[ghost_slot] = ghost;
      bike_kinds[ghost_slot] = kind;
    }
    render_scene(eye, rotation, -1);
    bike_table[ghost_slot] = nullptr;
    std::vector<unsigned char> shot((size_t)kWidth * kHeight * 3);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, shot.data());
    return shot;
  };
  for (int i = 0; i < 100; i++) frame_with(-1);  // the ground's near ring settles
  float placed[3] = {(float)g[0], (float)g[1], (float)g[2]};
  for (float d : {4.0f, 7.5f, 12.0f}) {
    // Beside the player along its own x axis, at the frame bodies' distance d.
    float to[3];
    for (int k = 0; k < 3; k++) to[k] = (float)p[k] + (float)r[4 * k] * d;
    translate_bike(ghost, to[0] - placed[0], to[1] - placed[1], to[2] - placed[2]);
    memcpy(placed, to, sizeof placed);
    std::vector<unsigned char> without = frame_with(-1), faded = frame_with(BIKE_REMOTE),
                               whole = frame_with(BIKE_ROBOT);
    int apart_from_none = 0, apart_from_whole = 0, between = 0;
    for (size_t i = 0; i < faded.size(); i += 3) {
      int a = abs(faded[i] - without[i]) + abs(faded[i + 1] - without[i + 1]) +
              abs(faded[i + 2] - without[i + 2]);
      int b = abs(faded[i] - whole[i]) + abs(faded[i + 1] - whole[i + 1]) +
              abs(faded[i + 2] - whole[i + 2]);
      apart_from_none += a > 0;
      apart_from_whole += b > 0;
      between += a > 24 && b > 24;
    }
    if (d < 5) {
      EXPECT_EQ(0, apart_from_none) << d << " ft: not drawn at all";
      EXPECT_GT(apart_from_whole, 2000) << d << " ft";
    } else if (d < 10) {
      EXPECT_GT(between, 1000) << d << " ft: blended with what stands behind";
    } else {
      EXPECT_EQ(0, apart_from_whole) << d << " ft: drawn as any bike";
      EXPECT_GT(apart_from_none, 2000) << d << " ft";
    }
  }
  bike_kinds[ghost_slot] = 0;
  destroy_bike(ghost);
}

// Course flaggers along the lap: the one watching the gate a fallen rider rides toward shows its
// "down" texture, the others their own; also on a later lap, where the sequence wraps.
TEST_F(BikeDrawTest, CourseFlaggersWaveTheDownFlagForTheGateOfAFallenRider) {
  if (!window) GTEST_SKIP() << "no display";
  ASSERT_GT(first_lap_length + normal_lap_length, 2);
  set_projection(kWidth, kHeight);
  Bike *bike = bike_table[slot];
  int row = -1;
  for (int i = 0; i < running_order_count; i++)
    if (running_order[i].slot == slot) row = i;
  ASSERT_GE(row, 0);
  GrowArray *saved = course_flagger_list;
  course_flagger_list = grow_array_create(sizeof(CourseFlagger), 4);
  // One flagger per gate of the lap, each on a billboard of its own that draws nothing.
  for (int g = 0; g < timing_gate_count; g++) {
    Billboard b = {};
    b.size = 1, b.aspect = 1;
    grow_array_append(billboard_list, &b);
    grow_array_append(billboard_draw_order, nullptr);
    grow_array_append(billboard_draw_order, nullptr);
    CourseFlagger f = {billboard_list->count - 1, 1000u + g, 2000u + g, {-1, g, -1, -1}};
    grow_array_append(course_flagger_list, &f);
  }
  const int first = first_lap_length, lap = normal_lap_length;
  for (int passed : {0, 1, first + lap + 1}) {
    running_order[row].gates_passed = passed;
    for (int down : {0, 1}) {
      bike->crash_state = down;
      const float eye[3] = {0, 100, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      render_scene(eye, rotation, -1);
      int entry = passed < first ? passed : first + (passed - first) % lap;
      int gate = lap_sequence[entry] > 99999 ? lap_sequence[entry] - 100000 : lap_sequence[entry];
      for (int g = 0; g < timing_gate_count; g++) {
        const CourseFlagger &f = grow_array_get<CourseFlagger>(course_flagger_list, g);
        unsigned shown = grow_array_get<Billboard>(billboard_list, f.billboard).texture;
        EXPECT_EQ(down && g == gate ? f.down_texture : f.texture, shown)
            << passed << " gates passed, down " << down << ", gate " << g;
      }
    }
  }
  bike->crash_state = 0;
  billboard_list->count -= timing_gate_count;
  billboard_draw_order->count -= 2 * timing_gate_count;
  grow_array_free(course_flagger_list);
  course_flagger_list = saved;
}

}  // namespace
