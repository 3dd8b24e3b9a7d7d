// Model drawing on a real display (Xvfb with Mesa in the test run): display lists compiled at
// load, vertex arrays and immediate calls give the same pixels; the lit pass stops at the first
// chrome part and the chrome pass draws only chrome; levels of detail follow the view camera.
// Every case fails when there is no display.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "services/model_local.h"
#include "services/vfs_fixture.h"
#include "services/view_camera.h"
#include "support/test_display.h"

namespace {

const int kWidth = 160, kHeight = 120;

// A lit sphere part of rings x segments, centred at (cx, 0, 0), as ".qm" part text.
std::string sphere_part(const char *material, float cx, float radius, int rings, int segments) {
  std::string text = material;
  char line[200];
  snprintf(line, sizeof line, " %d %d\n", (rings + 1) * (segments + 1), rings * segments * 2);
  text += line;
  for (int r = 0; r <= rings; r++) {
    for (int s = 0; s <= segments; s++) {
      float theta = 3.14159265f * r / rings, phi = 6.2831853f * s / segments;
      float n[3] = {sinf(theta) * cosf(phi), cosf(theta), sinf(theta) * sinf(phi)};
      snprintf(line, sizeof line, "%f %f %f %f %f %f %f %f\n", cx + radius * n[0], radius * n[1],
               radius * n[2], n[0], n[1], n[2], (float)s / segments, (float)r / rings);
      text += line;
    }
  }
  for (int r = 0; r < rings; r++) {
    for (int s = 0; s < segments; s++) {
      int a = r * (segments + 1) + s, b = a + segments + 1;
      snprintf(line, sizeof line, "%d %d %d %d %d %d\n", a, b, a + 1, a + 1, b, b + 1);
      text += line;
    }
  }
  return text;
}

class ModelGlTest : public VfsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
    VfsTest::SetUp();
    window = open_test_window("Kestrax model test", kWidth, kHeight, &frame);
    ASSERT_NE(nullptr, window);
    set_up_view();
  }
  // The probe and the view every case draws in: an orthographic box, lit by light 0.
  static void set_up_view() {
    gl_probe_capabilities();
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -1.5, 1.5, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float light[4] = {0.4f, 0.7f, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light);
  }
  void TearDown() override {
    if (!window) return;
    model_cache_reset();
    view_camera = ViewCamera();
    if (frame) frame_end(window);
    window_close_gl(window);
    VfsTest::TearDown();
  }
  static std::vector<unsigned char> draw(void (*how)(const ModelPart *), const ModelPart *model) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const ModelPart *p = model; p; p = p->next) how(p);
    return frame_pixels();
  }
  static std::vector<unsigned char> frame_pixels() {
    glFinish();
    std::vector<unsigned char> rgb((size_t)kWidth * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  }
  // Lit pixels (any channel above 8) in the columns x0..x1 of the frame.
  static int lit_in(const std::vector<unsigned char> &rgb, int x0, int x1) {
    int lit = 0;
    for (int y = 0; y < kHeight; y++)
      for (int x = x0; x < x1; x++) {
        const unsigned char *p = &rgb[((size_t)y * kWidth + x) * 3];
        lit += p[0] > 8 || p[1] > 8 || p[2] > 8;
      }
    return lit;
  }
  Window *window = nullptr;
  FrameInfo *frame = nullptr;
};

TEST_F(ModelGlTest, DisplayListArraysAndImmediateDrawTheSamePixels) {
  put(data + "ball.qm", "QM1\n" + sphere_part("20 1 0.8 0.8 0.8", 0, 1.2f, 12, 20));
  ModelPart *model = model_read("@ball.qm");
  ASSERT_NE(nullptr, model);
  ASSERT_NE(0u, model->display_list);  // compiled at load: the context is current
  std::vector<unsigned char> listed = draw(model_part_draw, model);
  std::vector<unsigned char> arrays = draw(model_part_draw_arrays, model);
  std::vector<unsigned char> immediate = draw(model_part_draw_immediate, model);
  EXPECT_GT(lit_in(listed, 0, kWidth), 3000);
  EXPECT_TRUE(listed == arrays);
  EXPECT_TRUE(listed == immediate);
  // Without its list the part takes the path the settings choose, with the same picture.
  glDeleteLists(model->display_list, 1);
  model->display_list = 0;
  no_vertex_arrays = 1;
  EXPECT_TRUE(draw(model_part_draw, model) == listed);
  no_vertex_arrays = 0;
  EXPECT_EQ(0, glGetError());
  model_parts_free(model);
}

TEST_F(ModelGlTest, CachedModelsGetTheirListsAgainInTheNextContext) {
  put(data + "ball.qm", "QM1\n" + sphere_part("20 1 0.8 0.8 0.8", 0, 1.2f, 12, 20));
  put(data + "ball_lod4.qm", "QM1\n" + sphere_part("20 1 0.8 0.8 0.8", 0, 1.2f, 4, 6));
  ModelPart *model = model_get("@ball.qm");
  ASSERT_NE(nullptr, model);
  ASSERT_NE(nullptr, model->next_lod);
  EXPECT_NEAR(1.2f, model_radius(model), 1e-4f);
  std::vector<unsigned char> before = draw(model_part_draw, model);
  ASSERT_GT(lit_in(before, 0, kWidth), 3000);
  // The window closes with its context (as a switch of video mode may) and another opens; the
  // first list made there may well get the number the model's list had.
  frame_end(window);
  window_close_gl(window);
  window = open_test_window("Kestrax model test", kWidth, kHeight, &frame);
  ASSERT_NE(nullptr, window);
  set_up_view();
  GLuint other = glGenLists(1);
  glNewList(other, GL_COMPILE);
  glEndList();
  // Until it is asked for again the model draws from its arrays; then from lists of its own.
  EXPECT_EQ(0u, model->display_list);
  EXPECT_TRUE(draw(model_part_draw, model) == before);
  ASSERT_EQ(model, model_get("@ball.qm"));
  for (const ModelPart *variant : {model, model->next_lod}) {
    EXPECT_NE(0u, variant->display_list);
    EXPECT_NE(other, variant->display_list);
    EXPECT_EQ(GL_TRUE, glIsList(variant->display_list));
  }
  EXPECT_TRUE(draw(model_part_draw, model) == before);
  glDeleteLists(other, 1);
  EXPECT_EQ(0, glGetError());
}

TEST_F(ModelGlTest, LitPassStopsAtTheFirstChromePart) {
  gl_ext_fragment_shader = 0;  // fixed function: chrome coordinates come from the processor
  put(data + "three.qm", "QM1\n" + sphere_part("20 1 0.8 0.8 0.8", -1.3f, 0.5f, 8, 12) +
                             sphere_part("-1 0.8 1 1 1", 0, 0.5f, 8, 12) +
                             sphere_part("20 1 0.8 0.8 0.8", 1.3f, 0.5f, 8, 12));
  ModelPart *model = model_get("@three.qm");
  ASSERT_NE(nullptr, model);
  ASSERT_NE(nullptr, model->next);
  EXPECT_EQ(0u, model->next->display_list);  // chrome without shaders has none
  const float eye[3] = {0, 0, 5}, position[3] = {0, 0, 0};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  models_triangles_drawn = 0;
  model_draw_rigid(model, eye, position, identity);
  std::vector<unsigned char> lit = frame_pixels();
  EXPECT_EQ(model->triangle_count, models_triangles_drawn);
  EXPECT_GT(lit_in(lit, 0, kWidth / 3), 300);  // the first sphere only
  EXPECT_EQ(0, lit_in(lit, kWidth / 3, kWidth));

  glDisable(GL_LIGHTING);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  model_draw_chrome_rigid(model, eye, position, identity);
  std::vector<unsigned char> chrome = frame_pixels();
  EXPECT_EQ(0, lit_in(chrome, 0, kWidth / 3));
  EXPECT_GT(lit_in(chrome, kWidth / 3, 2 * kWidth / 3), 300);
  EXPECT_EQ(0, lit_in(chrome, 2 * kWidth / 3, kWidth));
  for (int i = 0; i < 2 * model->next->vertex_count; i++)
    EXPECT_TRUE(isfinite(model->next->texcoords[i]));
  EXPECT_EQ(0, glGetError());
}

TEST_F(ModelGlTest, LevelOfDetailFollowsTheViewCamera) {
  put(data + "far.qm", "QM1\n" + sphere_part("20 1 1 1 1", 0, 1.2f, 16, 24));
  put(data + "far_lod3.qm", "QM1\n" + sphere_part("20 1 1 1 1", 0, 1.2f, 4, 6));
  ModelPart *model = model_get("@far.qm");
  ASSERT_NE(nullptr, model);
  ASSERT_NE(nullptr, model->next_lod);
  const float eye[3] = {0, 0, 0}, position[3] = {0, 0, 0};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (float distance : {7.9f, 8.0f}) {
    view_camera.position[2] = distance;
    models_triangles_drawn = 0;
    model_draw_rigid(model, eye, position, identity);
    EXPECT_EQ(distance < 8 ? model->triangle_count : model->next_lod->triangle_count,
              models_triangles_drawn)
        << distance;
  }
}

}  // namespace
