// The whole scene of the default track near the start, from the chase camera and from the
// rider's eyes, saved as pictures and checked for the sky above and textured ground below; a
// look down on the tyre marks of a berm; and the HUD over the race, its map and the bikes' dots
// probed where the track and the bikes lie.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <GL/gl.h>

#include <math.h>

#include <string>
#include <vector>

#include "frontend/cameras.h"
#include "platform/window.h"
#include "race/race_harness.h"
#include "race/race_tick.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "services/texture.h"
#include "sim/bike.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"

namespace {

const int kWidth = 1280, kHeight = 720;

std::vector<unsigned char> read_frame() {
  std::vector<unsigned char> pixels((size_t)kWidth * kHeight * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

const unsigned char *pixel_at(const std::vector<unsigned char> &p, int x, int y) {
  return &p[((size_t)(kHeight - 1 - y) * kWidth + x) * 3];
}

std::string output_path(const char *name) {
  const char *root = getenv("KX_TEST_OUTPUT");
  return std::string(root ? root : "/tmp") + "/" + name;
}

// Distinct colours (reduced to 5 bits a channel) among the pixels of rows y0..y1 (from the top).
int colour_variety(const std::vector<unsigned char> &p, int y0, int y1) {
  std::vector<char> seen(1 << 15, 0);
  int count = 0;
  for (int y = y0; y < y1; y++) {
    const unsigned char *row = &p[(size_t)(kHeight - 1 - y) * kWidth * 3];
    for (int x = 0; x < kWidth; x++) {
      int key = (row[x * 3] >> 3) << 10 | (row[x * 3 + 1] >> 3) << 5 | (row[x * 3 + 2] >> 3);
      if (!seen[key]) seen[key] = 1, count++;
    }
  }
  return count;
}

class SceneTest : public ::testing::Test {
 protected:
  static Window *window;
  static FrameInfo *frame;
  static int slot;

  static void SetUpTestSuite() {
    if (!test_display_available()) return;
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    setenv("XDG_DATA_HOME", make_temp_folder("scene-home").c_str(), 1);
    window = open_test_window("scene test", kWidth, kHeight, &frame);
    if (!window) return;
    gl_probe_capabilities();
    glEnable(GL_CULL_FACE);
    if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) return;
    int lineup[kMaxBikes] = {1, 2, 2, 2};
    if (!race_harness_setup(lineup, 0, 3, 0)) return;
    for (int s = 0; s < kMaxBikes; s++)
      if (bike_table[s] && bike_kinds[s] == BIKE_LOCAL) slot = s;
    race_harness_run(64, nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    race_harness_close();
    if (window) {
      frame_end(window);
      window_close_gl(window);
    }
  }
  void SetUp() override {
    if (!window || slot < 0) GTEST_SKIP() << "no display or no race";
  }

  // The chase camera behind the player's bike on the grid, with the scene's projection.
  static void chase_view_of_the_start(float eye[3], float rotation[9]) {
    set_projection(kWidth, kHeight);
    ChaseCameraInput input = {};
    const float centre[3] = {0, 2.52f, 0.52f};
    ASSERT_TRUE(chase_camera_follow(bike_table[slot], centre, &input));
    input.own_bike = 1;
    chase_camera_pose(&input, track_terrain, eye, rotation);
  }

  // Draws a view, saves it and checks what every race view shows: a textured sky in the top
  // rows and the ground, not one flat colour, in the bottom ones.
  void check_view(const char *name) {
    std::vector<unsigned char> pixels = read_frame();
    ASSERT_TRUE(image_write_png_rgb_bottom_up(output_path(name).c_str(), pixels.data(), kWidth,
                                              kHeight));
    EXPECT_GT(colour_variety(pixels, 0, 60), 8) << name << ": the sky box";
    EXPECT_GT(colour_variety(pixels, kHeight - 200, kHeight), 40) << name << ": the ground";
    EXPECT_GT(track_terrain->drawn_vertex_count, 1000) << name;
    EXPECT_GT(billboards_drawn, 0) << name;
  }
};

Window *SceneTest::window;
FrameInfo *SceneTest::frame;
int SceneTest::slot = -1;

TEST_F(SceneTest, ChaseAndFirstPersonViewsOfTheStart) {
  Bike *bike = bike_table[slot];
  float eye[3], rotation[9];
  ASSERT_NO_FATAL_FAILURE(chase_view_of_the_start(eye, rotation));
  // A few frames, so the near ring of ground textures fills in around the viewer.
  for (int i = 0; i < 100; i++) render_scene(eye, rotation, -1);
  check_view("scene_chase.png");
  for (int i = 0; i < 100; i++) render_on_bike_view(bike_rider_body(bike), slot);
  check_view("scene_first_person.png");
}

// The view from above a berm, looking down along the first tyre marks of the track.
TEST_F(SceneTest, TyreMarksLieInTheBerms) {
  ASSERT_NE(nullptr, track_terrain->decal_list);
  ASSERT_GT(track_terrain->decal_list->count, 20);
  const Decal &marks = grow_array_get<Decal>(track_terrain->decal_list, 0);
  set_projection(kWidth, kHeight);
  float ahead[3] = {marks.sin_angle, 0, marks.cos_angle};  // the picture's y: along the turn
  float ground = terrain_height_at(track_terrain, marks.x, marks.z);
  float eye[3] = {marks.x - ahead[0] * 9, ground + 9, marks.z - ahead[2] * 9};
  // Looking 45 degrees down along the marks: the camera's z axis points back and up.
  float back[3] = {-ahead[0] * 0.70710678f, 0.70710678f, -ahead[2] * 0.70710678f};
  float right[3] = {-ahead[2], 0, ahead[0]};
  float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                 back[0] * right[1] - back[1] * right[0]};
  float rotation[9] = {right[0], up[0], back[0], right[1], up[1], back[1], right[2], up[2], back[2]};
  for (int i = 0; i < 100; i++) render_scene(eye, rotation, -1);
  std::vector<unsigned char> pixels = read_frame();
  ASSERT_TRUE(image_write_png_rgb_bottom_up(output_path("scene_berm.png").c_str(), pixels.data(),
                                            kWidth, kHeight));
  // The ruts are darker than the dirt around them: dark pixels in the middle of the view.
  int dark = 0;
  for (int y = kHeight / 3; y < kHeight * 2 / 3; y++)
    for (int x = kWidth / 3; x < kWidth * 2 / 3; x++) {
      const unsigned char *p = pixel_at(pixels, x, y);
      dark += p[0] + p[1] + p[2] < 200;
    }
  EXPECT_GT(dark, 500) << "tyre marks under the view's centre";
}

// The HUD drawn over the chase view of the start: the map fills the top right corner, opaque
// where the course lies and clear elsewhere (which a mirrored or turned map would swap), and the
// watched bike's red arrow points the way it faces, along the chute (+x).
TEST_F(SceneTest, TheHudShowsTheMapAndTheBikesOverTheRace) {
  ASSERT_NE(0u, track_map_texture);
  load_fonts();
  hud_tach_texture = texture_get("!@tach.png");
  hud_shifter_texture = texture_get("!@shifter.png");
  hud_pitboard_texture = texture_get("!@pitboard.png");
  Bike *bike = bike_table[slot];
  viewed_bike = slot;
  float eye[3], rotation[9];
  ASSERT_NO_FATAL_FAILURE(chase_view_of_the_start(eye, rotation));
  for (int i = 0; i < 100; i++) render_scene(eye, rotation, -1);
  std::vector<unsigned char> scene = read_frame();
  render_scene(eye, rotation, -1);
  hud_draw_rider(slot);
  hud_draw_overlay_text(slot);
  std::vector<unsigned char> pixels = read_frame();
  ASSERT_TRUE(image_write_png_rgb_bottom_up(output_path("hud_race.png").c_str(), pixels.data(),
                                            kWidth, kHeight));

  // The map's square: side s in view units at the top right, world x to the right and z
  // downwards. Each screen pixel in it is either changed by the map or shows the scene as it was.
  const float hw = view_half_width, hh = view_half_height, extent = track_terrain->extent;
  const float s = hh * 0.46680502547313985f;
  auto map_pixel = [&](float x, float z, int *px, int *py) {
    float vx = hw - s + s * x / extent, vy = hh - s * z / extent;
    *px = (int)((vx / hw + 1) / 2 * kWidth);
    *py = (int)((1 - vy / hh) / 2 * kHeight);
  };
  // The dirt tiles within reach ft of (x, z): 0 none, 1 every one.
  const Terrain *t = track_terrain;
  int tiles = 1 << t->size_exponent;
  auto dirt_within = [&](float x, float z, float reach) {
    int dirt = 0, all = 0, r = (int)(reach / t->tile_size);
    for (int dz = -r; dz <= r; dz++)
      for (int dx = -r; dx <= r; dx++) {
        int tx = (int)(x / t->tile_size) + dx, tz = (int)(z / t->tile_size) + dz;
        if (tx < 0 || tz < 0 || tx >= tiles || tz >= tiles) continue;
        all++;
        dirt += t->tile_map[(size_t)tz * tiles + tx] == 0;
      }
    return all ? (float)dirt / (float)all : 0.0f;
  };
  const dReal *at = dBodyGetPosition(bike_frame_body(bike));
  int x0, y0, x1, y1;
  map_pixel(0, 0, &x0, &y0);
  map_pixel(extent, extent, &x1, &y1);
  int on = 0, on_changed = 0, off = 0, off_changed = 0;
  for (int py = y0; py < y1; py++)
    for (int px = x0; px < x1 && px < kWidth; px++) {
      float x = ((float)px + 0.5f - (float)x0) / (float)(x1 - x0) * extent;
      float z = ((float)py + 0.5f - (float)y0) / (float)(y1 - y0) * extent;
      if (hypotf(x - (float)at[0], z - (float)at[2]) < 80) continue;  // the dots and the arrow
      const unsigned char *hud = pixel_at(pixels, px, py), *bare = pixel_at(scene, px, py);
      int changed = abs(hud[0] - bare[0]) + abs(hud[1] - bare[1]) + abs(hud[2] - bare[2]) > 24;
      if (dirt_within(x, z, 3) >= 1) on++, on_changed += changed;
      if (dirt_within(x, z, 30) == 0) off++, off_changed += changed;
    }
  ASSERT_GT(on, 50);
  ASSERT_GT(off, 5000);
  EXPECT_GT(on_changed, on * 8 / 10) << "the map shows the course where it lies";
  EXPECT_LT(off_changed, off / 100) << "and leaves the scene clear elsewhere";

  // The arrow: red around the watched bike's place, its broad base and tail behind the bike and
  // its narrow tip ahead (+x, along the chute).
  int bx, by;
  map_pixel((float)at[0], (float)at[2], &bx, &by);
  int red = 0, ahead = 0;
  for (int y = by - 12; y <= by + 12; y++)
    for (int x = bx - 12; x <= bx + 12; x++) {
      const unsigned char *p = pixel_at(pixels, x, y);
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) red++, ahead += x > bx ? 1 : (x < bx ? -1 : 0);
    }
  EXPECT_GT(red, 6) << "the arrow";
  EXPECT_LT(ahead, -2) << "more of it behind the bike than ahead";
}

}  // namespace
