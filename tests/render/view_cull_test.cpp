// The view's culling against the picture: a bike, a bike whose rider has a far variant larger
// than its full model, and a stretched statue with a far variant, each moved across the four
// side planes and the near plane of the frustum. Whatever the culling passes over must draw no
// pixel when drawn anyway, and what lies well beyond a plane is passed over.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"
#include "race/race_harness.h"
#include "render/bike_draw.h"
#include "render/render_local.h"
#include "render/scene.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "sim/bike.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "ui/bike_setup.h"

namespace {

const int kWidth = 480, kHeight = 360;
const float kDistance = 30;  // ft from the eye to the subject at the centre of the view

Window *window;
FrameInfo *frame;

class CullEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    setenv("XDG_DATA_HOME", make_temp_folder("view-cull-home").c_str(), 1);
    if (!test_display_available()) return;
    window = open_test_window("view cull test", kWidth, kHeight, &frame);
    if (window) gl_probe_capabilities();
    if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) {
      frame_end(window);
      window_close_gl(window);
      window = nullptr;
    }
  }
  void TearDown() override {
    if (!window) return;
    race_harness_close();
    frame_end(window);
    window_close_gl(window);
  }
};
::testing::Environment *const cull_environment =
    ::testing::AddGlobalTestEnvironment(new CullEnvironment);

// An octahedron of radius size about centre (in the model's frame), both windings, every
// vertex weighted wholly to bone when bones > 0; written as a ".qm" file and read back.
ModelPart *octahedron(const std::string &path, const float centre[3], float size, int bones,
                      int bone) {
  FILE *f = fopen(path.c_str(), "w");
  if (!f) return nullptr;
  if (bones > 0)
    fprintf(f, "QM2 %d test\n", bones);
  else
    fprintf(f, "QM1\n");
  fprintf(f, "32 1 1 1 1 6 16\n");
  const float tips[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const float *t : tips) {
    fprintf(f, "%g %g %g %g %g %g 0 0", centre[0] + size * t[0], centre[1] + size * t[1],
            centre[2] + size * t[2], t[0], t[1], t[2]);
    for (int b = 0; b < bones; b++) fprintf(f, " %d", b == bone ? 1 : 0);
    fprintf(f, "\n");
  }
  for (int x : {0, 1})
    for (int y : {2, 3})
      for (int z : {4, 5}) fprintf(f, "%d %d %d\n%d %d %d\n", x, y, z, x, z, y);
  fclose(f);
  return model_read(path.c_str());
}

// A model whose full detail is an octahedron of radius small and whose variant from 20 ft on
// is one of radius large, about the same centre.
ModelPart *growing_model(const std::string &name, const float centre[3], float small, float large,
                         int bones, int bone) {
  std::string folder = make_temp_folder("view-cull-models");
  ModelPart *full = octahedron(folder + "/" + name + ".qm", centre, small, bones, bone);
  ModelPart *far = octahedron(folder + "/" + name + "_lod1.qm", centre, large, bones, bone);
  if (!full || !far) {
    model_parts_free(full);
    model_parts_free(far);
    return nullptr;
  }
  far->lod_distance = 20;
  full->next_lod = far;
  return full;
}


// What is moved across the view: its reference point (world ft), a move by an offset, its
// drawing with the GL matrix of the view set, and the culling's answer for it.
struct Subject {
  std::function<void(float out[3])> where;
  std::function<void(const float by[3])> move;
  std::function<void()> draw;
  std::function<int()> in_view;
};

// The camera 30 ft from the subject, turned and pitched so that no plane is square to the world.
struct View {
  float eye[3];
  float rotation[9];
  void aim_at(const float target[3]) {
    float a = 0.6f, b = -0.25f;
    const float ry[9] = {cosf(a), 0, sinf(a), 0, 1, 0, -sinf(a), 0, cosf(a)};
    const float rx[9] = {1, 0, 0, 0, cosf(b), -sinf(b), 0, sinf(b), cosf(b)};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        rotation[3 * i + j] = 0;
        for (int k = 0; k < 3; k++) rotation[3 * i + j] += ry[3 * i + k] * rx[3 * k + j];
      }
    // The eye kDistance behind the target along the camera's own z axis (it looks along -z).
    for (int k = 0; k < 3; k++) eye[k] = target[k] + kDistance * rotation[3 * k + 2];
  }
  // A point given in eye coordinates, in the world.
  void world_point(const float e[3], float out[3]) const {
    for (int k = 0; k < 3; k++)
      out[k] = eye[k] + rotation[3 * k] * e[0] + rotation[3 * k + 1] * e[1] +
               rotation[3 * k + 2] * e[2];
  }
};

// The view's projection and matrix as the race view sets them, the colour buffer cleared.
void begin_view(const View &v) {
  set_projection(kWidth, kHeight);
  memcpy(view_camera.position, v.eye, sizeof v.eye);
  memcpy(view_camera.rotation, v.rotation, sizeof v.rotation);
  const float *r = v.rotation;
  const float m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(m);
  glTranslatef(-v.eye[0], -v.eye[1], -v.eye[2]);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_LIGHT0);
}

// Moves the subject from inside the view across each side plane and the near plane in steps of
// 0.25 ft; at every step its culling and its pixels must agree, and 20 ft beyond the plane it
// is passed over.
void sweep(const char *name, Subject &s) {
  View v;
  float home[3];
  s.where(home);
  v.aim_at(home);
  set_projection(kWidth, kHeight);
  const float hw = view_half_width, hh = view_half_height, d = kDistance;
  // Each plane through a point of it at the subject's depth, with its outward normal (eye
  // coordinates; e.g. the right plane x = hw (-z), normal (1, 0, hw) / sqrt(1 + hw^2)).
  struct Plane {
    const char *name;
    float point[3], normal[3];
  } planes[] = {
      {"right", {hw * d, 0, -d}, {1, 0, hw}},  {"left", {-hw * d, 0, -d}, {-1, 0, hw}},
      {"top", {0, hh * d, -d}, {0, 1, hh}},    {"bottom", {0, -hh * d, -d}, {0, -1, hh}},
      {"near", {0, 0, -0.25f}, {0, 0, 1}},
  };
  for (const Plane &p : planes) {
    const float *n = p.normal;
    float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    int drawn_steps = 0, culled_steps = 0;
    // past: the subject's signed distance beyond the plane (ft).
    for (int step = -48; step <= 80; step++) {
      float past = 0.25f * (float)step;
      float eye_space[3], target[3], now[3], by[3];
      for (int k = 0; k < 3; k++) eye_space[k] = p.point[k] + n[k] / length * past;
      v.world_point(eye_space, target);
      s.where(now);
      for (int k = 0; k < 3; k++) by[k] = target[k] - now[k];
      s.move(by);
      begin_view(v);
      view_culling = 1;
      int in_view = s.in_view();
      view_culling = 0;
      s.draw();
      int pixels = pixels_drawn_over_blue(kWidth, kHeight);
      drawn_steps += pixels > 0;
      culled_steps += !in_view;
      if (pixels > 0) {
        EXPECT_TRUE(in_view) << name << ", " << p.name << " plane: passed over " << past
                             << " ft past it with " << pixels << " pixels drawn";
      }
      if (step == 80) {
        EXPECT_FALSE(in_view) << name << ", " << p.name << " plane: still seen 20 ft past it";
      }
    }
    EXPECT_GT(drawn_steps, 8) << name << ", " << p.name;
    EXPECT_GT(culled_steps, 0) << name << ", " << p.name;
  }
  // Back home.
  float now[3], by[3];
  s.where(now);
  for (int k = 0; k < 3; k++) by[k] = home[k] - now[k];
  s.move(by);
}

Subject bike_subject(Bike *bike) {
  Subject s;
  s.where = [bike](float out[3]) {
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
    for (int k = 0; k < 3; k++) out[k] = (float)p[k];
  };
  s.move = [bike](const float by[3]) { translate_bike(bike, by[0], by[1], by[2]); };
  s.draw = [bike]() { draw_bike(bike, kBikeViewNormal, view_camera.position); };
  s.in_view = [bike]() { return bike_in_view(bike); };
  return s;
}

TEST(ViewCulling, ABikeAndItsRiderAcrossEveryPlane) {
  if (!window) GTEST_SKIP() << "no display";
  Bike *bike = create_bike("crf450(2011)", 100, "7", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bike, nullptr);
  ASSERT_NE(bike->rider_body_model, nullptr);
  Subject s = bike_subject(bike);
  sweep("bike", s);

  // A rider whose far variant reaches 6 ft from the torso where its full model reaches 0.1 ft:
  // 30 ft away the variant is the one drawn, and the culling must bound it.
  ModelPart *rider = growing_model("rider", bike->model.skin_points[kBoneTorso], 0.1f, 6,
                                   kRiderBones, kBoneTorso);
  ASSERT_NE(rider, nullptr);
  ModelPart *own_rider = bike->rider_body_model;
  bike->rider_body_model = rider;
  sweep("bike with a far rider variant", s);
  bike->rider_body_model = own_rider;
  model_lods_free(rider);
  model_parts_free(rider);
  destroy_bike(bike);
}

TEST(ViewCulling, AStretchedStatueWithAFarVariantAcrossEveryPlane) {
  if (!window) GTEST_SKIP() << "no display";
  const float origin[3] = {0, 0, 0};
  ModelPart *model = growing_model("statue", origin, 1, 4, 0, 0);
  ASSERT_NE(model, nullptr);
  // Turned, stretched to 2.5 times along one axis and sheared: not a rotation.
  float c = cosf(0.4f), s = sinf(0.4f);
  const float o[9] = {2.5f * c, 0.3f, s, 0, 1, 0, -2.5f * s, 0, c};
  float position[3] = {100, 10, 200};
  Subject statue;
  statue.where = [&](float out[3]) { memcpy(out, position, sizeof position); };
  statue.move = [&](const float by[3]) {
    for (int k = 0; k < 3; k++) position[k] += by[k];
  };
  statue.draw = [&]() {
    const float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
    glPushMatrix();
    glTranslatef(position[0], position[1], position[2]);
    glMultMatrixf(m);
    glEnable(GL_LIGHTING);
    model_draw_rigid(model, view_camera.position, position, o);
    glPopMatrix();
  };
  statue.in_view = [&]() { return model_in_view(model, position, o); };
  sweep("statue", statue);
  model_lods_free(model);
  model_parts_free(model);
}

}  // namespace
