// The GL side of the services on a real display (Xvfb with Mesa in the test run): the capability
// probe, the five shader programs and their shading, texture uploads read back level by level,
// the texture cache with animations and the purge, and text drawn with the generated fonts.
// Every case fails when there is no display.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <SDL.h>

#include "platform/window.h"
#include "services/font.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "services/image_fixture.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/texture_local.h"
#include "support/test_display.h"

namespace {

const int kWidth = 320, kHeight = 240;

class GlTest : public ImageTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
    ImageTest::SetUp();
    window = open_test_window("Kestrax test", kWidth, kHeight, &frame);
    ASSERT_NE(nullptr, window);
    gl_probe_capabilities();
    glViewport(0, 0, kWidth, kHeight);
  }
  void TearDown() override {
    if (!window) return;
    shader_use(0);
    shader_delete_all();
    texture_caches_reset();
    texture_generation = 0;
    texture_memory_bytes = 0;
    texture_detail = 0;
    debug_level = 0;
    if (text_font.texture) glDeleteTextures(1, &text_font.texture);
    for (Font *font : {&text_font, &digit_font, &digit_font_condensed}) {
      free(font->pixels);
      memset(font, 0, sizeof *font);
    }
    if (frame) frame_end(window);
    window_close_gl(window);
    ImageTest::TearDown();
  }
  // Pixels of one level of a texture as GL holds them.
  static std::vector<unsigned char> level_pixels(unsigned id, int level, int channels, int *w,
                                                 int *h) {
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
    std::vector<unsigned char> pixels((size_t)*w * *h * channels);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                  pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
  }
  static std::vector<unsigned char> read_frame() {
    std::vector<unsigned char> rgb((size_t)kWidth * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  }
  static std::vector<unsigned char> centre_pixel() {
    std::vector<unsigned char> rgb(3);
    glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  }
  static std::string last_message() {
    return message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines];
  }
  Window *window = nullptr;
  FrameInfo *frame = nullptr;
};

TEST(GlExtensionWords, WholeWordsOnly) {
  const char *list = "GL_ARB_multitexture_extra GL_EXT_framebuffer_object GL_ARB_vertex_shader";
  EXPECT_EQ(0, gl_extension_listed(list, "GL_ARB_multitexture"));
  EXPECT_EQ(1, gl_extension_listed(list, "GL_EXT_framebuffer_object"));
  EXPECT_EQ(1, gl_extension_listed(list, "GL_ARB_vertex_shader"));
  EXPECT_EQ(0, gl_extension_listed(list, "GL_ARB_vertex"));
  EXPECT_EQ(0, gl_extension_listed(list, "_EXT_framebuffer_object"));
  EXPECT_EQ(0, gl_extension_listed(nullptr, "GL_ARB_vertex_shader"));
  float rotation[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, packed[9];
  shader_pack_mat3(rotation, packed);
  EXPECT_EQ(std::vector<float>({1, 4, 7, 2, 5, 8, 3, 6, 9}),
            std::vector<float>(packed, packed + 9));
}

TEST_F(GlTest, ProbeReadsTheDriverAndItsEntryPoints) {
  EXPECT_STRNE("NULL", gl_vendor_text);
  EXPECT_STRNE("NULL", gl_version_text);
  EXPECT_EQ(1, gl_ext_multitexture) << gl_extensions_text;
  EXPECT_EQ(1, gl_ext_fragment_shader);
  EXPECT_EQ(1, gl_ext_vertex_shader);
  EXPECT_EQ(1, gl_ext_framebuffer_object);
  EXPECT_GE(gl_texture_units, 2);
  // Each group holds the entry points its extension publishes, counted from the extensions'
  // own lists (multitexture 34, framebuffer objects 17, shader objects 39, vertex attributes
  // 46), and each was fetched under its published name: the driver gives the same address.
  int counts[4] = {}, group = 0;
#define KX_CHECK(type, name)                                                              \
  counts[group]++;                                                                        \
  EXPECT_NE(nullptr, (void *)gl_entry.name) << #name;                                    \
  EXPECT_EQ(SDL_GL_GetProcAddress(#name), (void *)gl_entry.name) << #name;
  KX_GL_MULTITEXTURE_ENTRIES(KX_CHECK)
  group++;
  KX_GL_FRAMEBUFFER_OBJECT_ENTRIES(KX_CHECK)
  group++;
  KX_GL_SHADER_OBJECTS_ENTRIES(KX_CHECK)
  group++;
  KX_GL_VERTEX_SHADER_ENTRIES(KX_CHECK)
#undef KX_CHECK
  EXPECT_EQ(std::vector<int>({34, 17, 39, 46}), std::vector<int>(counts, counts + 4));
}

TEST_F(GlTest, ShaderProgramsBuildAndSwitch) {
  ASSERT_EQ(1, shader_build_all());
  for (int slot = 1; slot <= 5; slot++) EXPECT_NE(0u, shader_handle(slot)) << slot;
  EXPECT_EQ(0u, shader_handle(0));
  EXPECT_EQ(0, shader_current());
  int before = shader_switch_count;
  shader_use(6);
  shader_use(0);
  EXPECT_EQ(before, shader_switch_count) << "an unknown slot and the current one do nothing";
  shader_use(kShaderNormSpecLit);
  EXPECT_EQ(before + 1, shader_switch_count);
  shader_use(0);
  // A program that does not compile deletes every program and logs its info log.
  GLhandleARB program = 0, vertex = 0, fragment = 0;
  EXPECT_EQ(0, shader_build_program(&program, &vertex, &fragment, "void main() { nonsense }",
                                    "void main() {}", "broken"));
  EXPECT_EQ(0u, program);
  EXPECT_EQ(0u, shader_handle(kShaderLit));

  // Without the vertex shader extension no program is built.
  ASSERT_EQ(1, shader_build_all());
  gl_ext_vertex_shader = 0;
  EXPECT_EQ(0, shader_build_all());
  gl_ext_vertex_shader = 1;
}

// Orthographic view with the near plane at 0 and the far at 2: a quad at eye z = -1 has window
// depth 0.5 and w 1, which the fog of the lit programs takes as its distance.
void flat_view() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 0, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
}

void quad_facing_viewer() {
  glBegin(GL_QUADS);
  glNormal3f(0, 0, 1);
  glColor4f(1, 1, 1, 1);
  glTexCoord2f(0, 0);
  glVertex3f(-1, -1, -1);
  glTexCoord2f(1, 0);
  glVertex3f(1, -1, -1);
  glTexCoord2f(1, 1);
  glVertex3f(1, 1, -1);
  glTexCoord2f(0, 1);
  glVertex3f(-1, 1, -1);
  glEnd();
}

TEST_F(GlTest, LitProgramShadesWithLightAndFog) {
  ASSERT_EQ(1, shader_build_all());
  flat_view();
  const unsigned char white[3] = {255, 255, 255};
  unsigned tex = texture_create(white, 1, 1, 3, 0, 0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, tex);
  const float light_position[4] = {0, 0, 1, 0}, diffuse[4] = {0.5f, 0.5f, 0.5f, 1},
              ambient[4] = {0.1f, 0.2f, 0.3f, 1}, none[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, light_position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_SPECULAR, none);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10);
  const float fog_colour[4] = {1, 0, 0, 1};
  glFogfv(GL_FOG_COLOR, fog_colour);
  struct Case {
    float density;
    float expected[3];
  } cases[] = {
      {0, {0.6f, 0.7f, 0.8f}},  // ambient plus the full diffuse light
      {2, {0.6f * expf(-1) + (1 - expf(-1)), 0.7f * expf(-1), 0.8f * expf(-1)}},  // e^-(2 x 0.5)
  };
  for (const Case &c : cases) {
    glFogf(GL_FOG_DENSITY, c.density);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(kShaderLit);
    quad_facing_viewer();
    shader_use(0);
    std::vector<unsigned char> got = centre_pixel();
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(c.expected[i] * 255, got[i], 3) << "density " << c.density << " channel " << i;
  }
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

TEST_F(GlTest, ChromeProgramTakesTheEnvironmentInWorldSpace) {
  ASSERT_EQ(1, shader_build_all());
  flat_view();
  // Left half red, right half green: the angular map puts world +x at s = 0.75, -x at 0.25.
  const unsigned char map[2 * 3] = {255, 0, 0, 0, 255, 0};
  unsigned tex = texture_create(map, 2, 1, 3, 0, 0);
  // A flat normal map on unit 1 and the model tangent in texture set 1, for norm_env.
  const unsigned char flat[3] = {128, 128, 255};
  unsigned normals = texture_create(flat, 1, 1, 3, 0, 0);
  gl_entry.glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, normals);
  gl_entry.glActiveTextureARB(GL_TEXTURE0_ARB);
  gl_entry.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, 1, 0, 0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, tex);
  glFogf(GL_FOG_DENSITY, 0);
  // The camera turned a quarter about y: its +z axis (toward the viewer) is world +x. Rows hold
  // the camera's axes as columns.
  const float rotation[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  int before = shader_switch_count;
  shader_set_envmat(rotation);
  EXPECT_EQ(0, shader_current());
  EXPECT_EQ(before + 3, shader_switch_count);
  for (int slot : {kShaderEnv, kShaderNormEnv}) {
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(slot);
    quad_facing_viewer();
    shader_use(0);
    // The normal map's 128 is a hair off flat: a texel's worth of tolerance.
    std::vector<unsigned char> got = centre_pixel();
    EXPECT_NEAR(0, got[0], 3) << "slot " << slot << ": the reflection looks along world +x";
    EXPECT_NEAR(255, got[1], 3) << "slot " << slot;
    EXPECT_NEAR(0, got[2], 3) << "slot " << slot;
  }
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
  glDeleteTextures(1, &normals);
}

TEST_F(GlTest, UploadsEveryLevelAndReadsBack) {
  struct Case {
    int w, h, channels, repeat_s, repeat_t;
  } cases[] = {{8, 4, 3, 0, 0}, {4, 4, 4, 1, 0}, {1, 8, 3, 0, 1}, {5, 3, 3, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" +
                 std::to_string(c.channels));
    std::vector<unsigned char> rgba = test_pixels(c.w, c.h, (unsigned)(c.w * 10 + c.h));
    std::vector<unsigned char> chain(image_chain_pixels(c.w, c.h) * c.channels);
    std::vector<unsigned char> top = keep_channels(rgba, c.channels);
    memcpy(chain.data(), top.data(), top.size());
    image_build_mips(chain.data(), c.w, c.h, c.channels, 0);
    int memory = texture_memory_bytes;
    unsigned id = texture_create(chain.data(), c.w, c.h, c.channels, c.repeat_s, c.repeat_t);
    ASSERT_NE(0u, id);
    EXPECT_EQ((int)chain.size(), texture_memory_bytes - memory);
    size_t offset = 0;
    for (int level = 0, lw = c.w, lh = c.h;; level++) {
      int w, h;
      std::vector<unsigned char> got = level_pixels(id, level, c.channels, &w, &h);
      ASSERT_EQ(lw, w) << "level " << level;
      ASSERT_EQ(lh, h) << "level " << level;
      EXPECT_EQ(0, memcmp(got.data(), chain.data() + offset, got.size())) << "level " << level;
      offset += got.size();
      if (lw == 1 && lh == 1) break;
      lw = lw > 1 ? lw / 2 : 1;
      lh = lh > 1 ? lh / 2 : 1;
    }
    EXPECT_EQ(chain.size(), offset);
    GLint wrap_s, wrap_t, min_filter;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(c.repeat_s ? GL_REPEAT : GL_CLAMP_TO_EDGE, wrap_s);
    EXPECT_EQ(c.repeat_t ? GL_REPEAT : GL_CLAMP_TO_EDGE, wrap_t);
    EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, min_filter);
    glDeleteTextures(1, &id);
  }
  EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
}

TEST_F(GlTest, TextureGetFitsDropsAndCaches) {
  // A 1024 x 512 Q6 at detail 2 becomes 256 x 128, its first level the file's third.
  std::vector<unsigned char> rgba = test_pixels(1024, 512, 6);
  put(data + "big-repeat.q6", encode_predictive(rgba, 1024, 512, 3));
  texture_detail = 2;
  unsigned id = texture_get("@big-repeat.q6");
  ASSERT_NE(0u, id);
  int w, h;
  std::vector<unsigned char> got = level_pixels(id, 0, 3, &w, &h);
  EXPECT_EQ(256, w);
  EXPECT_EQ(128, h);
  std::vector<unsigned char> chain(image_chain_pixels(1024, 512) * 3);
  std::vector<unsigned char> top = keep_channels(rgba, 3);
  memcpy(chain.data(), top.data(), top.size());
  image_build_mips_rgb(chain.data(), 1024, 512);
  EXPECT_EQ(0, memcmp(got.data(), chain.data() + (1024 * 512 + 512 * 256) * 3, got.size()));
  GLint wrap;
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
  EXPECT_EQ(GL_REPEAT, wrap);
  EXPECT_STREQ("@big-repeat.q6", texture_name(id));

  // "!" and other letter case find the cached texture (made at the reduced detail).
  EXPECT_EQ(id, texture_get("!@big-repeat.q6"));
  EXPECT_EQ(id, texture_get("@BIG-repeat.q6"));
  EXPECT_EQ("Warning: case mismatch on '@BIG-repeat.q6'", last_message());

  // A 300 x 200 PNG asked for at full detail: warned about and resampled to 512 x 256.
  convert("-size 300x200 gradient:red-blue PNG24:'" + data + "odd.png'");
  unsigned odd = texture_get("!@odd.png");
  ASSERT_NE(0u, odd);
  level_pixels(odd, 0, 3, &w, &h);
  EXPECT_EQ(512, w);
  EXPECT_EQ(256, h);
  EXPECT_EQ(1, log_lines_with("Warning: Non power of 2 texture '@odd.png'"));
  EXPECT_STREQ("@odd.png", texture_name(odd));

  debug_level = 1;
  EXPECT_EQ(0u, texture_get("@nothing.png"));
  EXPECT_EQ(1, log_lines_with("Can't open texture \"@nothing.png\""));
  put(data + "junk.png", "not an image at all");
  EXPECT_EQ(0u, texture_get("@junk.png"));
  EXPECT_EQ(2, texture_cache->count) << "failures are not cached";
}

// A texture drawn as a quad over the whole view: the colour at its centre.
std::vector<unsigned char> drawn_centre(unsigned id) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBindTexture(GL_TEXTURE_2D, id);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  std::vector<unsigned char> rgb(3);
  glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

TEST_F(GlTest, CachedTexturesAreMadeAgainInTheNextContext) {
  // A red texture and a dark animation, cached in this window's context.
  put(data + "red.ppm", std::string("P6\n2 2\n255\n") + std::string("\xff\0\0\xff\0\0\xff\0\0\xff\0\0", 12));
  put(data + "dark.seq",
      "ANIM1\n1 1 4 1\n0\n" + encode_predictive(std::vector<unsigned char>(16, 0), 2, 2, 4));
  unsigned red = texture_get("@red.ppm");
  ASSERT_NE(0u, red);
  ASSERT_NE(0u, texture_get("@dark.seq"));
  EXPECT_EQ(std::vector<unsigned char>({255, 0, 0}), drawn_centre(red));
  // The window closes with its context (as a switch of video mode may), another opens, and the
  // first texture made there is green: it may well get the name the red one had.
  frame_end(window);
  window_close_gl(window);
  window = open_test_window("Kestrax test", kWidth, kHeight, &frame);
  ASSERT_NE(nullptr, window);
  const unsigned char green[] = {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0};
  unsigned other = texture_create(green, 2, 2, 3, 0, 0);
  EXPECT_EQ(std::vector<unsigned char>({0, 255, 0}), drawn_centre(other));
  unsigned again = texture_get("@red.ppm");
  ASSERT_NE(0u, again);
  EXPECT_NE(other, again);
  EXPECT_EQ(GL_TRUE, glIsTexture(again));
  EXPECT_EQ(std::vector<unsigned char>({255, 0, 0}), drawn_centre(again));
  // The animation was made again with its texture: it still shows its own frame.
  unsigned anim = texture_get("@dark.seq");
  ASSERT_NE(0u, anim);
  EXPECT_NE(other, anim);
  texture_anims_update(100);
  EXPECT_EQ(std::vector<unsigned char>({0, 0, 0}), drawn_centre(anim));
  EXPECT_EQ(1, anim_list->count);
  glDeleteTextures(1, &other);
}

TEST_F(GlTest, PurgeDeletesExactlyTheStaleTextures) {
  for (const char *name : {"a", "b", "c", "d"})
    put(data + name + std::string(".q7"), encode_predictive(test_pixels(4, 4, 1), 4, 4, 4));
  put(data + "flag.seq", "ANIM1\n2 2 10 1\n0 1\n" +
                             encode_predictive(test_pixels(2, 2, 3), 2, 2, 4) +
                             encode_predictive(test_pixels(2, 2, 4), 2, 2, 4));
  unsigned a = texture_get("@a.q7");  // before the first race: permanent
  texture_generation = 1;
  unsigned b = texture_get("@b.q7"), c = texture_get("@c.q7"), flag = texture_get("@flag.seq");
  texture_generation = 2;
  EXPECT_EQ(b, texture_get("@b.q7"));  // asked for again by the next race
  unsigned d = texture_get("@d.q7");
  ASSERT_EQ(1, anim_list->count);
  debug_level = 1;
  textures_purge_stale();
  EXPECT_TRUE(glIsTexture(a));
  EXPECT_TRUE(glIsTexture(b));
  EXPECT_TRUE(glIsTexture(d));
  EXPECT_FALSE(glIsTexture(c));
  EXPECT_FALSE(glIsTexture(flag));
  EXPECT_EQ(nullptr, texture_name(c));
  EXPECT_EQ(3, texture_cache->count);
  EXPECT_EQ(0, anim_list->count);
  EXPECT_EQ("deleting anim 0 for tid " + std::to_string(flag), last_message());
}

TEST_F(GlTest, AnimatedTextureShowsTheFrameOfTheTick) {
  std::vector<unsigned char> frame0 = test_pixels(4, 2, 10), frame1 = test_pixels(4, 2, 11);
  put(data + "light.seq", "ANIM1\n4 2 32 0\n0 1 0 1\n" + encode_predictive(frame0, 4, 2, 4) + "\n" +
                              encode_predictive(frame1, 4, 2, 4));
  unsigned id = texture_get("@light.seq");
  ASSERT_NE(0u, id);
  texture_anim_start(id, 100);
  struct Step {
    int tick;
    const std::vector<unsigned char> *frame;
  } steps[] = {{131, &frame0}, {132, &frame1}, {164, &frame0}, {196, &frame1}, {5000, &frame1}};
  for (const Step &s : steps) {
    texture_anims_update(s.tick);
    int w, h;
    EXPECT_EQ(*s.frame, level_pixels(id, 0, 4, &w, &h)) << "tick " << s.tick;
  }
  texture_anim_start(id, 1000);
  texture_anim_stop(id);
  texture_anims_update(1040);
  int w, h;
  EXPECT_EQ(frame1, level_pixels(id, 0, 4, &w, &h)) << "stopped on the frame it shows";
  // The smallest levels of a non-square texture keep the first frame shown: 4 x 2, 2 x 1 are
  // replaced, 1 x 1 (past a side of 0) is not.
  std::vector<unsigned char> chain0(image_chain_pixels(4, 2) * 4);
  memcpy(chain0.data(), frame0.data(), frame0.size());
  image_build_mips_rgba(chain0.data(), 4, 2);
  EXPECT_EQ(std::vector<unsigned char>(chain0.end() - 4, chain0.end()),
            level_pixels(id, 2, 4, &w, &h));
}

TEST_F(GlTest, TextFromTheGeneratedFontsReachesTheScreen) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  vfs_reset();
  load_fonts();
  ASSERT_NE(0u, text_font.texture) << "@font.png from the base archive";
  EXPECT_EQ(nullptr, text_font.pixels);
  ASSERT_NE(nullptr, digit_font.pixels);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.15f, 0.25f, 0.45f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glPushMatrix();
  glTranslatef(12, 180, 0);
  glScalef(32, 32, 1);
  draw_text_white("Kestrax 0123");
  glPopMatrix();
  glPushMatrix();
  glTranslatef(12, 140, 0);
  glScalef(18, 18, 1);
  draw_text_shadowed(1, 0.8f, 0.2f, 1, "Lap 3/10\tP1 +1.5");
  glTranslatef(0, -1.2f, 0);
  draw_text_centered_shadowed(0.5f, 1, 0.5f, 1, 0, 15, "Final Results");
  glTranslatef(0, -1.2f, 0);
  draw_text(0, 0, 0, 1, "abcdefghijklmnopqrstuvwxyz");
  glTranslatef(0, -1.2f, 0);
  draw_text_right_shadowed(1, 1, 1, 1, 15, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  glPopMatrix();

  // A number plate made from the digit font, shown at the bottom right.
  unsigned plate = texture_from_text("23", 128, 128);
  ASSERT_NE(0u, plate);
  glBindTexture(GL_TEXTURE_2D, plate);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex2f(262, 2);
  glTexCoord2f(1, 1);
  glVertex2f(318, 2);
  glTexCoord2f(1, 0);
  glVertex2f(318, 58);
  glTexCoord2f(0, 0);
  glVertex2f(262, 58);
  glEnd();

  std::vector<unsigned char> shot = read_frame();
  std::string path = std::string(getenv("KX_TEST_OUTPUT") ? getenv("KX_TEST_OUTPUT") : "/tmp") +
                     "/services_text_frame.png";
  create_folders_along(path.c_str());
  EXPECT_EQ(1, image_write_png_rgb_bottom_up(path.c_str(), shot.data(), kWidth, kHeight)) << path;

  // The first line's glyph area holds white ink; the background elsewhere is untouched.
  int bright = 0;
  for (int y = 180; y < 212; y++)
    for (int x = 12; x < 300; x++) {
      const unsigned char *p = &shot[((size_t)y * kWidth + x) * 3];
      bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
  EXPECT_GT(bright, 500);
  const unsigned char *corner = &shot[((size_t)(kHeight - 2) * kWidth + kWidth - 2) * 3];
  EXPECT_EQ(std::vector<unsigned char>({38, 64, 115}),
            std::vector<unsigned char>(corner, corner + 3));

  // The plate: ink inside, every level's outermost pixels transparent.
  int w, h;
  std::vector<unsigned char> level = level_pixels(plate, 0, 4, &w, &h);
  int ink = 0;
  for (size_t i = 3; i < level.size(); i += 4) ink += level[i] > 200;
  EXPECT_GT(ink, 1000);
  for (int l = 0; l < 7; l++) {
    level = level_pixels(plate, l, 4, &w, &h);
    for (int x = 0; x < w; x++) {
      ASSERT_EQ(0, level[(size_t)x * 4 + 3]) << "level " << l;
      ASSERT_EQ(0, level[((size_t)(h - 1) * w + x) * 4 + 3]) << "level " << l;
    }
  }
}

}  // namespace
