// The parts of the scene on a small window without a track: the projection against its closed
// form, a marker where a pinhole camera puts it, the sky box's faces, the billboards' depth
// order, the lens flares' visibility, the ground's three composition methods, the first-person
// camera; and the scene's rules that need no GL (ghost fade, flaggers, the radix sort).
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "render/render_local.h"
#include "render/scene.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "services/model.h"
#include "services/texture.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const int kWidth = 320, kHeight = 240;
const float kDeg = 3.14159265f / 180;

Window *window;
FrameInfo *frame;

class PartsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    setenv("XDG_DATA_HOME", make_temp_folder("scene-parts-home").c_str(), 1);
    if (!test_display_available()) return;
    window = open_test_window("scene parts", kWidth, kHeight, &frame);
    if (window) gl_probe_capabilities();
  }
  void TearDown() override {
    if (!window) return;
    frame_end(window);
    window_close_gl(window);
  }
};
::testing::Environment *const parts_environment =
    ::testing::AddGlobalTestEnvironment(new PartsEnvironment);

// A texture of one flat colour (w x h, all texels equal unless rows are given top to bottom).
unsigned flat_texture(std::vector<uint32_t> rows, int alpha = 255) {
  int h = (int)rows.size();
  std::vector<unsigned char> chain(image_chain_pixels(2, h) * 4, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < 2; x++) {
      unsigned char *p = &chain[(y * 2 + x) * 4];
      p[0] = rows[y] >> 16, p[1] = rows[y] >> 8, p[2] = rows[y], p[3] = alpha;
    }
  image_build_mips_rgba(chain.data(), 2, h);
  unsigned id = texture_create(chain.data(), 2, h, 4, 0, 0);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  return id;
}

// 0xRRGGBB of the pixel (x, y from the top left).
uint32_t pixel(int x, int y) {
  unsigned char p[3];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
}

const float kNorth[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A scene with no track: only the sky, the given billboards and flares.
class SceneParts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window) GTEST_SKIP() << "no display";
    fugly_mode = 0;
    scene_settings = SceneSettings{110, 0, 0, 0, 10, 1, 50};
    billboard_list = grow_array_create(sizeof(Billboard), 16);
    billboard_draw_order = grow_array_create(sizeof(int), 16);
    light_flare_list = grow_array_create(sizeof(LightFlare), 4);
    sky(0x000000);
    set_projection(kWidth, kHeight);
  }
  void TearDown() override {
    grow_array_free(billboard_list);
    grow_array_free(billboard_draw_order);
    grow_array_free(light_flare_list);
    billboard_list = billboard_draw_order = light_flare_list = nullptr;
    for (unsigned &t : sky_textures) t = 0;
  }
  void sky(uint32_t colour) {
    for (unsigned &t : sky_textures) t = flat_texture({colour});
  }
  void billboard(float x, float y, float z, float size, unsigned texture, uint32_t rgb,
                 int alpha) {
    Billboard b = {};
    b.x = x, b.y = y, b.z = z, b.size = size, b.aspect = 1, b.texture = texture;
    b.colour[0] = rgb >> 16, b.colour[1] = rgb >> 8, b.colour[2] = rgb, b.colour[3] = alpha;
    grow_array_append(billboard_list, &b);
    grow_array_append(billboard_draw_order, nullptr);
    grow_array_append(billboard_draw_order, nullptr);
  }
};

TEST(Projection, MatrixAndHalfExtentsForThreeWindowShapes) {
  if (!window) GTEST_SKIP() << "no display";
  scene_settings.field_of_view = 110;
  struct Case {
    float w, h, half_width, half_height;
  } cases[] = {{1920, 1080, 1.9042f, 1.0711f}, {800, 600, 1.4281f, 1.0711f},
               {600, 800, 1.4281f, 1.9042f}};
  for (const Case &c : cases) {
    set_projection(c.w, c.h);
    EXPECT_NEAR(view_half_width, c.half_width, 1e-4) << c.w;
    EXPECT_NEAR(view_half_height, c.half_height, 1e-4) << c.w;
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[0], 1 / c.half_width, 1e-4);
    EXPECT_NEAR(m[5], 1 / c.half_height, 1e-4);
    EXPECT_NEAR(m[8], 0, 1e-6);
    EXPECT_NEAR(m[9], 0, 1e-6);
    EXPECT_NEAR(m[10], -5000.25 / 4999.75, 1e-5);
    EXPECT_NEAR(m[11], -1, 1e-6);
    EXPECT_NEAR(m[14], -2500 / 4999.75, 1e-5);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], (int)c.w);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[12], 0);
  }
  set_projection(kWidth, kHeight);
}

TEST_F(SceneParts, AMarkerLandsWhereAPinholeCameraPutsIt) {
  // The camera turned 30 degrees to the right of north and looking 10 degrees up.
  float yaw = -30 * kDeg, pitch = 10 * kDeg;
  float rotation[9] = {cosf(yaw), 0, sinf(yaw), 0, 1, 0, -sinf(yaw), 0, cosf(yaw)};
  tilt_camera(rotation, -pitch);
  float eye[3] = {100, 20, 300};
  // A marker 200 ft away, 12 degrees right of and 5 degrees above the view direction.
  float ex = 200 * tanf(12 * kDeg), ey = 200 * tanf(5 * kDeg), ez = -200;
  float world[3];
  for (int k = 0; k < 3; k++)
    world[k] = eye[k] + rotation[k * 3] * ex + rotation[k * 3 + 1] * ey + rotation[k * 3 + 2] * ez;
  billboard(world[0], world[1] - 1, world[2], 2, flat_texture({0xffffff}), 0xffffff, 255);
  render_scene(eye, rotation, -1);
  double sx = 0, sy = 0;
  int count = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      if (pixel(x, y) == 0xffffff) sx += x + 0.5, sy += y + 0.5, count++;
  ASSERT_GT(count, 0);
  double px = (ex / -ez + view_half_width) / (2 * view_half_width) * kWidth;
  double py = (view_half_height - ey / -ez) / (2 * view_half_height) * kHeight;
  EXPECT_NEAR(sx / count, px, 1.0);
  EXPECT_NEAR(sy / count, py, 1.0);
  EXPECT_EQ(billboards_drawn, 1);
}

// The view's frustum for passing over what it cannot see, against the pinhole camera's own
// bounds: a sphere of 1 ft just inside and just outside each side plane, the near and the far
// plane; outside the race view nothing is passed over.
TEST_F(SceneParts, SpheresOutsideTheFrustumAreSeenAsSuch) {
  float yaw = 40 * kDeg;
  float rotation[9] = {cosf(yaw), 0, sinf(yaw), 0, 1, 0, -sinf(yaw), 0, cosf(yaw)};
  const float eye[3] = {10, 2, -7};
  memcpy(view_camera.position, eye, sizeof eye);
  memcpy(view_camera.rotation, rotation, sizeof rotation);
  const float hw = view_half_width, hh = view_half_height, d = 50;
  // Eye-space centres whose sphere touches a plane from outside when pushed out by 1 ft along
  // the plane's normal (e.g. the right plane x = hw (-z), normal (1, 0, hw) / sqrt(1 + hw^2)).
  struct Plane {
    float centre[3], normal[3];
  } planes[] = {
      {{hw * d, 0, -d}, {1, 0, hw}},  {{-hw * d, 0, -d}, {-1, 0, hw}},
      {{0, hh * d, -d}, {0, 1, hh}},  {{0, -hh * d, -d}, {0, -1, hh}},
      {{0, 0, -0.25f}, {0, 0, 1}},    {{0, 0, -5000}, {0, 0, -1}},
  };
  for (const Plane &p : planes) {
    float n = sqrtf(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2]);
    for (float push : {0.9f, 1.6f}) {
      float e[3], world[3];
      for (int k = 0; k < 3; k++) e[k] = p.centre[k] + p.normal[k] / n * push;
      for (int k = 0; k < 3; k++)
        world[k] = eye[k] + rotation[3 * k] * e[0] + rotation[3 * k + 1] * e[1] +
                   rotation[3 * k + 2] * e[2];
      view_culling = 1;
      EXPECT_EQ(push < 1 ? 1 : 0, sphere_in_view(world, 1)) << p.normal[0] << p.normal[1] << push;
      view_culling = 0;
      EXPECT_EQ(1, sphere_in_view(world, 1));
    }
  }
}

TEST_F(SceneParts, EachSkyFaceShowsWhereTheCameraLooks) {
  const uint32_t top[kSkyFaces] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff};
  for (int f = 0; f < kSkyFaces; f++) sky_textures[f] = flat_texture({top[f], top[f] & 0x7f7f7f});
  struct View {
    int face;
    float rotation[9];
  } views[] = {
      {kSkyNorth, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {kSkyEast, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
      {kSkySouth, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {kSkyWest, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
      {kSkyUp, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
  };
  float eye[3] = {0, 0, 0};
  for (const View &v : views) {
    render_scene(eye, v.rotation, -1);
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2 - 1), top[v.face]) << v.face;
    if (v.face != kSkyUp) {
      // The picture's top row is up in the sky.
      EXPECT_EQ(pixel(kWidth / 2, kHeight / 4), top[v.face]) << v.face;
      EXPECT_EQ(pixel(kWidth / 2, kHeight * 3 / 4), top[v.face] & 0x7f7f7f) << v.face;
    }
  }
}

TEST_F(SceneParts, BillboardsAreDrawnFarthestFirst) {
  unsigned white = flat_texture({0xffffff});
  // Listed nearest first, so only sorting by depth draws the far one first.
  billboard(0, -5, -30, 10, white, 0x0000ff, 128);
  billboard(0, -5, -60, 20, white, 0xff0000, 128);
  float eye[3] = {0, 0, 0};
  render_scene(eye, kNorth, -1);
  uint32_t p = pixel(kWidth / 2, kHeight / 2);
  int r = p >> 16, b = p & 255;
  EXPECT_NEAR(b, 128, 2) << "the near blue on top";
  EXPECT_NEAR(r, 64, 2) << "the far red behind it";
  EXPECT_EQ(billboards_drawn, 2);
  // A billboard behind the camera is not drawn.
  billboard(0, -5, 30, 10, white, 0x00ff00, 255);
  render_scene(eye, kNorth, -1);
  EXPECT_EQ(billboards_drawn, 2);
}

// Three billboards far to near: A and B share a texture, M between them has another. Grouping
// (on by default) draws B right after A when it does not overlap M, saving a bind; where it
// overlaps M the depth order stands, and B stays on top of M.
TEST_F(SceneParts, BillboardsOfOneTextureComeTogetherUnlessTheyOverlap) {
  unsigned shared = flat_texture({0xffffff}), other = flat_texture({0xffffff});
  struct Case {
    const char *what;
    int lookahead;
    float m_x;
    int binds;
    uint32_t centre;  // where B (and M when overlapping) cover the view's centre
  } cases[] = {
      {"apart: grouped", 8, 12, 2, 0x000080},
      {"overlapping: kept in depth order", 8, 0, 3, 0x7f0080},
      {"no grouping window", 1, 12, 3, 0x000080},
  };
  EXPECT_EQ(8, billboard_optimize_lookahead);
  for (const Case &c : cases) {
    billboard_list->count = billboard_draw_order->count = 0;
    billboard(-12, -2, -30, 4, shared, 0x00ff00, 255);  // A
    billboard(c.m_x, -2, -20, 4, other, 0xff0000, 255);  // M
    billboard(0, -2, -10, 4, shared, 0x0000ff, 128);     // B
    billboard_optimize_lookahead = c.lookahead;
    float eye[3] = {0, 0, 0};
    render_scene(eye, kNorth, -1);
    billboard_optimize_lookahead = 8;
    EXPECT_EQ(3, billboards_drawn) << c.what;
    EXPECT_EQ(c.binds, texture_change_count) << c.what;
    uint32_t p = pixel(kWidth / 2, kHeight / 2);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR((int)(c.centre >> shift & 255), (int)(p >> shift & 255), 2) << c.what;
  }
}

TEST_F(SceneParts, FlaresAreSeenOnBrightSkyAndHiddenBehindNearerThings) {
  unsigned white = flat_texture({0xffffff});
  struct Case {
    const char *what;
    int kind;
    float position[3];
    uint32_t sky_colour;
    float ridge_distance;  // 0 = none
    float visibility;
  } cases[] = {
      {"sun ahead on white sky", 1, {0, 0, -1}, 0xffffff, 0, 1},
      {"sun behind a ridge", 1, {0, 0, -1}, 0xffffff, 40, 0},
      {"sun on grey sky", 1, {0, 0, -1}, 0xdfdfdf, 0, 0},
      {"sun behind the eye", 1, {0, 0, 1}, 0xffffff, 0, 0},
      {"point light in front of a ridge", 0, {256, 5, 280}, 0xffffff, 40, 1},
      {"point light behind a ridge", 0, {256, 5, 240}, 0xffffff, 40, 0},
      {"sun half a fade from the edge", 1, {1.4281480f - 0.0167360f, 0, -1}, 0xffffff, 0, 0.5f},
  };
  for (const Case &c : cases) {
    billboard_list->count = billboard_draw_order->count = 0;
    light_flare_list->count = 0;
    sky(c.sky_colour);
    // Billboards write no depth; the ground does: a white ridge across the view.
    Terrain *t = track_terrain;
    if (c.ridge_distance > 0) {
      ASSERT_TRUE(terrain_create_flat(t, 7, 2.0f));
      int n = t->vertex_count, row = (int)((300 - c.ridge_distance) / 2);
      for (int r = row; r < row + 4; r++)
        for (int col = 0; col < n; col++) t->heights[r * n + col] = 50;
      t->max_height = 50;
      t->height_generation++;
      terrain_build_lod_metric(t, 2147483647);
    }
    LightFlare f = {};
    memcpy(f.position, c.position, sizeof f.position);
    f.kind = c.kind;
    f.element_count = 1;
    f.element_pair[0][1] = 1;
    f.element_size[0] = 0.05f;
    f.element_texture[0] = white;
    grow_array_append(light_flare_list, &f);
    float eye[3] = {256, 5, 300};
    render_scene(eye, kNorth, -1);
    terrain_free(t);
    const LightFlare &seen = grow_array_get<LightFlare>(light_flare_list, 0);
    EXPECT_NEAR(seen.visibility, c.visibility, 0.02) << c.what;
  }
}

// A square of 200 ft standing on the origin, facing the model's +z: a plain part, or a chrome one.
ModelPart *square_model(const char *name, int chrome) {
  std::string path = make_temp_folder("statue-model") + "/" + name;
  std::string text = chrome ? "QM1\n-1 1 1 1 1 4 2\n" : "QM1\n20 1 0 0 0 4 2\n";
  text += "-100 -100 0 0 0 1 0 0\n100 -100 0 0 0 1 1 0\n100 100 0 0 0 1 1 1\n"
          "-100 100 0 0 0 1 0 1\n0 1 2 0 2 3\n";
  write_file_bytes(path, text);
  return model_get(path.c_str());
}

// Statues in front of a camera looking north, on a black sky: the distance culling of low model
// detail, a statue without texture, the chrome pass on the sky's environment map, and the turn of
// camera-facing statues (also of one behind the eye, which draws nothing).
TEST_F(SceneParts, StatuesAreCulledSkippedChromedAndTurned) {
  track_lighting = Lighting{{0, 1, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}};
  unsigned white = flat_texture({0xffffff});
  sky_env_texture = flat_texture({0xff0000});
  ModelPart *plain = square_model("plain.qm", 0), *chrome = square_model("chrome.qm", 1);
  ASSERT_TRUE(plain && chrome);
  statue_list = grow_array_create(sizeof(Statue), 4);
  struct Case {
    const char *what;
    float detail, distance;
    int chrome, textured;
    uint32_t centre;
  } cases[] = {
      {"detail 5 within 500 ft", 5, 499, 0, 1, 0xffffff},
      {"detail 5 beyond 500 ft", 5, 501, 0, 1, 0x000000},
      {"detail 10 beyond 2000 ft", 10, 2001, 0, 1, 0x000000},
      {"detail 11 is never culled by distance", 11, 2001, 0, 1, 0xffffff},
      {"detail 0 draws none", 0, 5, 0, 1, 0x000000},
      {"no texture", 50, 20, 0, 0, 0x000000},
      {"chrome on the environment map", 50, 20, 1, 1, 0xff0000},
      {"chrome without texture", 50, 20, 1, 0, 0x000000},
  };
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const Case &c : cases) {
    statue_list->count = 0;
    Statue statue = {};
    statue.model = c.chrome ? chrome : plain;
    statue.texture = c.textured ? white : 0;
    memcpy(statue.orientation, identity, sizeof identity);
    grow_array_append(statue_list, &statue);
    scene_settings.model_detail = c.detail;
    float eye[3] = {0, 0, c.distance};
    render_scene(eye, kNorth, -1);
    EXPECT_EQ(c.centre, pixel(kWidth / 2, kHeight / 2)) << c.what;
  }
  // A statue of angle 4 (facing 16 ft) turns its +z toward the eye from beyond 16 ft, keeps
  // what it had within, and is turned behind the eye too.
  scene_settings.model_detail = 50;
  lod_bias = 0, lod_scale = 1;
  struct Turn {
    float eye[3];
    float z_axis[3];  // the model's +z in the world after the frame
  } turns[] = {
      {{30, 0, 0}, {1, 0, 0}},    // turned east, toward the eye
      {{0, 0, 10}, {1, 0, 0}},    // within 16 ft: still east
      {{0, 0, -30}, {0, 0, -1}},  // behind the eye, which looks north: turned to it all the same
  };
  statue_list->count = 0;
  Statue facing = {};
  facing.model = plain;
  facing.texture = white;
  facing.facing = 16;
  memcpy(facing.orientation, identity, sizeof identity);
  grow_array_append(statue_list, &facing);
  for (const Turn &t : turns) {
    render_scene(t.eye, kNorth, -1);
    const float *o = grow_array_get<Statue>(statue_list, 0).orientation;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(t.z_axis[k], o[3 * k + 2], 1e-6f) << t.eye[0];
    EXPECT_NEAR(1, o[4], 1e-6f);
  }
  grow_array_free(statue_list);
  statue_list = nullptr;
  sky_env_texture = 0;
  track_lighting = Lighting{};
}

// Mean difference per channel between two composed images of side 128, the second read
// mirrored across its columns and/or its rows.
double image_difference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b,
                        bool mirror_x, bool mirror_y) {
  double total = 0;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++)
      for (int k = 0; k < 3; k++) {
        int bx = mirror_x ? 127 - x : x, by = mirror_y ? 127 - y : y;
        total += abs(a[(y * 128 + x) * 3 + k] - b[(by * 128 + bx) * 3 + k]);
      }
  return total / (128 * 128 * 3);
}

// The ground of the default track around a decal of stones past the course's edge (dirt, grass
// and the tiles between, shading, the decal) composed by each method and read back: the card
// samples and shades a little differently, but far closer to the processor's picture than that
// picture is to itself turned over or mirrored.
TEST(GroundMethods, TheThreeCompositionMethodsAgreeLoosely) {
  if (!window) GTEST_SKIP() << "no display";
  ground_texture_size = 128;
  std::vector<unsigned char> images[4];
  const int kTiles = 4;
  int column = -1, row = -1;
  for (int method = 1; method <= 4; method++) {
    Terrain *t = track_terrain;
    ASSERT_EQ(terrain_load(t, "@rabbithill", method == 4 ? 2 : method), 1) << method;
    ASSERT_EQ(t->rendering_method, method == 4 ? 2 : method);
    if (column < 0) {
      // The smallest decal (stones), in the middle of the area.
      ASSERT_NE(nullptr, t->decal_list);
      const Decal *stones = nullptr;
      for (int i = 0; i < t->decal_list->count; i++) {
        const Decal &d = grow_array_get<Decal>(t->decal_list, i);
        if (!stones || d.size < stones->size) stones = &d;
      }
      ASSERT_NE(nullptr, stones);
      column = (int)(stones->x / t->tile_size) - kTiles / 2;
      row = (int)(stones->z / t->tile_size) - kTiles / 2;
    }
    set_projection(kWidth, kHeight);
    if (method == 4) glViewport(0, 0, 64, 64);  // a window smaller than the texture
    unsigned texture = t->near_ring[2][0][0];
    ground_compose_texture(t, texture, column, row, kTiles);
    images[method - 1].resize(128 * 128 * 3);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, images[method - 1].data());
    terrain_free(t);
  }
  set_projection(kWidth, kHeight);
  const std::vector<unsigned char> &processor = images[0];
  double flipped = image_difference(processor, processor, false, true);
  double mirrored = image_difference(processor, processor, true, false);
  EXPECT_GT(flipped, 8) << "an area that shows which way up it lies";
  EXPECT_GT(mirrored, 8);
  for (int m = 1; m <= 2; m++) {
    double d = image_difference(images[m], processor, false, false);
    EXPECT_LT(d, 4) << "method " << m + 1;
    EXPECT_LT(d, flipped / 3) << "method " << m + 1;
    EXPECT_LT(d, mirrored / 3) << "method " << m + 1;
  }
  EXPECT_EQ(images[3], images[0]) << "a window too small for copying composes on the processor";
  int lit = 0;
  for (unsigned char v : images[0]) lit += v > 20;
  EXPECT_GT(lit, 128 * 128 * 2) << "the ground was composed, not left black";
}

// The default track under the copying method: a change of shading marks its low-detail block
// dirty, and each refresh uploads one dirty block in turn (its texels then hold the new shading,
// 32 cells of border included) and marks the far patches on it for composing again.
TEST(GroundMethods, LowDetailBlocksAreRefreshedOneAtATime) {
  if (!window) GTEST_SKIP() << "no display";
  Terrain *t = track_terrain;
  ASSERT_EQ(terrain_load(t, "@rabbithill", kRenderingCopy), 1);
  int b = t->low_detail_per_side, n = t->vertex_count;
  ASSERT_GE(b, 2);
  int patches = 1 << (t->size_exponent - 6);
  auto texel = [&](int block, int i, int j) {
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, t->low_detail_textures[block]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    std::vector<unsigned char> level((size_t)w * w * 3 + 64 * 64 * 3);
    GLint h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    level.resize((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, level.data());
    const unsigned char *p = &level[((size_t)j * w + i) * 3];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  };
  // Cell (100, 100) lies in block 0 at texel (132, 132); cell (460, 10) in block 1 at (44, 42)
  // and, within its 32-cell border, in block 0 at (492, 42).
  const int cells[2][2] = {{100, 100}, {460, 10}};
  for (const int *c : cells) {
    unsigned char *v = t->shading + ((size_t)c[1] * n + c[0]) * 3;
    v[0] = 250, v[1] = 5, v[2] = 240;
    terrain_mark_textures_dirty(t, c[0], c[1], c[0], c[1]);
  }
  memset(t->far_patch_dirty, 0, (size_t)(patches * patches + 7) / 8);
  EXPECT_NE(0xfa05f0u, texel(0, 132, 132));
  t->low_detail_next = 0;
  ground_refresh_low_detail(t, 1);
  EXPECT_EQ(0xfa05f0u, texel(0, 132, 132)) << "the first dirty block";
  EXPECT_EQ(0xfa05f0u, texel(0, 492, 42)) << "its border";
  EXPECT_NE(0xfa05f0u, texel(1, 44, 42)) << "the second waits for the next refresh";
  EXPECT_TRUE(t->far_patch_dirty[0] & 1) << "the far patch on block 0";
  ground_refresh_low_detail(t, 1);
  EXPECT_EQ(0xfa05f0u, texel(1, 44, 42));
  // Only what was marked is uploaded: shading changed without a mark stays off the textures.
  t->shading[((size_t)100 * n + 100) * 3 + 1] = 200;
  ground_refresh_low_detail(t, 0);
  EXPECT_EQ(0xfa05f0u, texel(0, 132, 132));
  terrain_free(t);
}

TEST_F(SceneParts, TheFirstPersonEyeRidesTheBodyAndPrintsToStandardError) {
  dInitODE();
  dWorldID world = dWorldCreate();
  dBodyID body = dBodyCreate(world);
  dBodySetPosition(body, 10, 5, 20);
  scene_settings.first_person_height = 1;
  scene_settings.first_person_angle = 10;
  print_orientation = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  render_on_bike_view(body, -1);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  print_orientation = 0;
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "t=0.000000 p0=10.000000 p1=6.058383 p2=18.806631 x0=1.000000 x1=0.000000 "
            "x2=0.000000 z0=0.000000 z1=0.000000 z2=1.000000\n");
  EXPECT_NEAR(view_camera.position[1], 6.058383, 1e-5);
  // Tilted down by 10 degrees: the view direction (minus the third column) points below level.
  EXPECT_NEAR(-view_camera.rotation[5], -sinf(10 * kDeg), 1e-6);
  EXPECT_NEAR(-view_camera.rotation[8], -cosf(10 * kDeg), 1e-6);
  dWorldDestroy(world);
  dCloseODE();
}

TEST(SceneRules, GhostsFadeBetweenHalfTheDistanceAndTheDistance) {
  struct Case {
    float distance, fade, opacity;
  } cases[] = {{4, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {12, 10, 1}, {0.1f, 0, 1}};
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(ghost_opacity(c.distance, c.fade), c.opacity) << c.distance;
}

TEST(SceneRules, FlaggersFollowTheClockAndTheLeader) {
  // Starter tick 1000 (7.8125 s, whole second 7), slide 2 s.
  struct Step {
    double now;
    int texture;
    float slide;
  } steps[] = {{7.05, 1, 0}, {7.2, 2, 0}, {7.9, 3, 0}, {8.0, 4, 0}, {9.0, 4, 0.5f},
               {9.99, 4, 0.995f}, {10.0, 5, 1}, {20, 5, 1}};
  for (const Step &s : steps) {
    EXPECT_EQ(starter_flagger_texture(s.now, 7, 2), s.texture) << s.now;
    EXPECT_NEAR(starter_flagger_slide(s.now, 7, 2), s.slide, 1e-5) << s.now;
  }
  // First lap of 5 entries, later laps of 4, final lap 4, half-way lap 2.
  const int gates[] = {3, 4, 8, 12, 16}, textures[] = {1, 1, 2, 3, 4};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(finish_flagger_texture(gates[i], 5, 4, 4, 2), textures[i]) << gates[i];
  EXPECT_EQ(finish_flagger_texture(8, 5, 4, 3, 2), 3) << "last lap wins over half-way";
  EXPECT_EQ(finish_flagger_texture(8, 5, 0, 3, 2), 1) << "no repeating lap";
}

TEST(SceneRules, TheDepthSortIsStableAndAscending) {
  unsigned keys[6] = {0x01000005, 0x00ffffff, 0x01000005, 7, 0x80000000u, 0x01000004};
  int order[12] = {0, 1, 2, 3, 4, 5};
  billboard_radix_sort(order, order + 6, 6, keys);
  const int expected[6] = {3, 1, 5, 0, 2, 4};
  for (int i = 0; i < 6; i++) EXPECT_EQ(order[i], expected[i]) << i;
}

}  // namespace
