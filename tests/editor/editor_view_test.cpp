// The editor's top view of the default track under the suite's display, drawn as the game draws
// it: after a race view that leaves face culling on. The ground from above, the panel on the
// left, the brush around the pointer, the timing gates' rings and numbers and the chosen tile's
// picture, saved as a player sees them.
#include <GL/gl.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "platform/window.h"
#include "race/race_harness.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "services/model.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "services/vfs_local.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"

namespace {

const int kWidth = 1280, kHeight = 720;

class EditorView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_display_available()) << "no display";
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    setenv("XDG_DATA_HOME", make_temp_folder("editor-view-home").c_str(), 1);
    window = open_test_window("editor view", kWidth, kHeight, &frame);
    ASSERT_NE(nullptr, window);
    gl_probe_capabilities();
    load_fonts();
    ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
    ASSERT_TRUE(race_harness_setup(nullptr, 0, 1, 0));
    screen_width = kWidth;
    screen_height = kHeight;
    set_projection(kWidth, kHeight);
    // The race view first, with culling on as the game turns it on at start-up.
    glEnable(GL_CULL_FACE);
    const float eye[3] = {track_terrain->extent / 2, track_terrain->max_height + 20,
                          track_terrain->extent / 2};
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    render_scene(eye, rotation, -1);
  }
  static void TearDownTestSuite() {
    race_harness_close();
    if (window) {
      frame_end(window);
      window_close_gl(window);
    }
  }
  void SetUp() override {
    editor_open(track_terrain);
    editor_zoom.value = 1;  // half the field across the window height
    glEnable(GL_CULL_FACE);
  }
  void TearDown() override { editor_close(); }

  // The editor's frame with the tool, read back top row first.
  void draw(int tool, int frames = 1) {
    editor.current_tool = tool;
    for (int i = 0; i < frames; i++) editor_draw();
    pixels.resize((size_t)kWidth * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  }
  const unsigned char *at(int x, int y) const {
    return &pixels[((size_t)(kHeight - 1 - y) * kWidth + x) * 3];
  }
  // Pixels within a square of half side s around field point (x, z) that pass test.
  template <typename Test>
  int count_near(float x, float z, float s, Test test) const {
    float k = editor_feet_per_pixel();
    int cx = (int)lroundf((x - editor.view_x) / k) + kWidth / 2;
    int cy = (int)lroundf((z - editor.view_z) / k) + kHeight / 2;
    int n = 0, h = (int)ceilf(s / k);
    for (int y = cy - h; y <= cy + h; y++)
      for (int px = cx - h; px <= cx + h; px++)
        if (px >= 0 && px < kWidth && y >= 0 && y < kHeight && test(at(px, y))) n++;
    return n;
  }
  static bool white(const unsigned char *c) { return c[0] > 230 && c[1] > 230 && c[2] > 230; }
  static bool bright(const unsigned char *c) { return c[0] > 180 && c[1] > 180 && c[2] > 180; }
  static bool grey(const unsigned char *c) {
    return abs(c[0] - 128) < 12 && abs(c[1] - 128) < 12 && abs(c[2] - 128) < 12;
  }

  static Window *window;
  static FrameInfo *frame;
  std::vector<unsigned char> pixels;
};

Window *EditorView::window = nullptr;
FrameInfo *EditorView::frame = nullptr;

TEST_F(EditorView, TheTopViewShowsTheGroundThePanelAndTheBrush) {
  cursor_x = 900, cursor_y = 360;
  draw(TOOL_RAISE, 60);
  // The brush's white circle of Radius 64 pixels around the pointer.
  int ring = 0;
  for (int a = 0; a < 360; a += 5) {
    int x = 900 + (int)(64 * cosf(a * 3.14159f / 180)), y = 360 + (int)(64 * sinf(a * 3.14159f / 180));
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++)
        if (white(at(x + dx, y + dy))) {
          ring++;
          dx = dy = 2;
        }
  }
  EXPECT_GT(ring, 50);
  // The ground has many colours; the panel (its left 225 pixels) is darkened beside it.
  double panel = 0, ground = 0;
  for (int y = 600; y < 700; y++)
    for (int x = 0; x < 200; x++) panel += at(x, y)[0] + at(x, y)[1] + at(x, y)[2];
  for (int y = 600; y < 700; y++)
    for (int x = 400; x < 600; x++) ground += at(x, y)[0] + at(x, y)[1] + at(x, y)[2];
  EXPECT_LT(panel, ground * 0.8);
  EXPECT_GT(track_terrain->drawn_vertex_count, 100);
}

// Each gate shows rings at its centre and its handle and its number at the centre; the selected
// gate's rings are black and white, the others' grey and black. Counted against the same view
// with a tool that marks no gates.
TEST_F(EditorView, TimingGatesShowTheirRingsAndNumbers) {
  ASSERT_GT(timing_gate_count, 2);
  cursor_x = cursor_y = -1000;  // no brush in the picture
  draw(TOOL_RAISE, 20);
  std::vector<unsigned char> plain = pixels;
  editor.selected_gate = 1;
  draw(TOOL_TIMING_GATE);
  std::string out = std::string(getenv("KX_TEST_OUTPUT")) + "/editor.png";
  std::vector<unsigned char> bottom_up(pixels);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
  ASSERT_TRUE(image_write_png_rgb_bottom_up(out.c_str(), bottom_up.data(), kWidth, kHeight));

  float r = editor_pick_unit(), k = editor_feet_per_pixel();
  int shown = 0;
  for (int i = 0; i < timing_gate_count; i++) {
    const TimingGate &g = timing_gate_array[i];
    float sx = (g.centre[0] - editor.view_x) / k + kWidth / 2;
    float sy = (g.centre[2] - editor.view_z) / k + kHeight / 2;
    if (sx < 300 || sx > kWidth - 20 || sy < 20 || sy > kHeight - 20) continue;  // off the map
    shown++;
    float length = hypotf(g.direction[0], g.direction[2]);
    float hx = g.centre[0] + g.direction[0] * g.radius / length;
    float hz = g.centre[2] + g.direction[2] * g.radius / length;
    std::vector<unsigned char> gates = pixels;
    auto counts = [&](const std::vector<unsigned char> &p, float x, float z, float s,
                      bool (*test)(const unsigned char *)) {
      pixels = p;
      int n = count_near(x, z, s, test);
      pixels = gates;
      return n;
    };
    // The digits, white and smoothed at their edges, inside the centre's square of the text's
    // height.
    int digits = counts(gates, g.centre[0], g.centre[2], r, bright) -
                 counts(plain, g.centre[0], g.centre[2], r, bright);
    EXPECT_GT(digits, 12) << "gate " << i;
    // The handle's rings: white inside for the selected gate, grey outside for the others.
    bool selected = i == editor.selected_gate;
    auto test = selected ? white : grey;
    int rings = counts(gates, hx, hz, 0.7f * r, test) - counts(plain, hx, hz, 0.7f * r, test);
    EXPECT_GT(rings, 12) << "gate " << i << (selected ? " (selected)" : "");
  }
  EXPECT_GT(shown, 2);
}

// Tilemap Edit shows the chosen tile's picture 4 x 4 panel units under the Tile slider, from the
// tile's own image, whatever composes the ground.
TEST_F(EditorView, TilemapEditShowsTheChosenTile) {
  cursor_x = cursor_y = -1000;
  editor_tile.value = 1;
  draw(TOOL_TILEMAP_EDIT);
  const Terrain *t = track_terrain;
  ASSERT_NE(nullptr, t->tile_images[1]) << "method " << t->rendering_method;
  int w = t->tile_image_width[1], h = t->tile_image_height[1];
  // 25 rows of 1.5 units down to the slider, then the picture from 0.5 to 4.5 units below it.
  float unit = kHeight / 64.0f;
  int matched = 0, sampled = 0;
  for (float v = 0.1f; v < 0.95f; v += 0.2f)
    for (float u = 0.1f; u < 0.95f; u += 0.2f) {
      const unsigned char *want = t->tile_images[1] + ((size_t)(int)(v * h) * w + (int)(u * w)) * 4;
      const unsigned char *got = at((int)(u * 4 * unit), (int)((37.5f + 0.5f + v * 4) * unit));
      sampled++;
      matched += abs(got[0] - want[0]) < 24 && abs(got[1] - want[1]) < 24 && abs(got[2] - want[2]) < 24;
    }
  EXPECT_GE(matched, sampled * 3 / 4);
}

// A scene for povray around the export pov: an orthographic camera straight down over the
// field t, a light of the given brightness above it, a stand-in sphere for every model macro the
// export names, then the export itself and the objects to show.
std::string pov_wrap(const std::string &pov, const Terrain *t, const char *defaults, int light,
                     const char *objects) {
  std::string wrap = std::string("#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n") +
                     defaults;
  for (size_t at = pov.find("()\n"); at != std::string::npos; at = pov.find("()\n", at + 1)) {
    size_t start = pov.rfind('\t', at);
    std::string macro = pov.substr(start + 1, at - start - 1);
    if (wrap.find("#macro " + macro + "()") == std::string::npos)
      wrap += "#macro " + macro + "() sphere { 0, 0.01 } #end\n";
  }
  float e = t->extent;
  char camera[400];
  snprintf(camera, sizeof camera,
           "camera { orthographic location <%f, %f, %f> direction <0, -1, 0> right <%f, 0, 0> "
           "up <0, 0, %f> }\nlight_source { <%f, 5000, %f> color rgb %d }\n",
           e / 2, t->max_height + 100, -e / 2, e, e, e / 2, -e / 2, light);
  return wrap + camera + "#include \"track.pov\"\n" + objects;
}

// The export of the track as loaded for play, with its textures, rendered by the real povray
// from a copy of the export folder alone: every picture the scene names is in that folder, and
// the statues stand where the game has them, not mirrored. Seen from above, the game's x to the
// right and z downwards as in the editor, on a black ground.
TEST_F(EditorView, TheExportRendersFromItsOwnFolder) {
  const Terrain *t = track_terrain;
  ASSERT_TRUE(terrain_save(track_terrain));
  ASSERT_TRUE(editor_export_pov());
  std::string folder = std::string(search_folder(0)) + track_dir;
  std::string pov = read_file_bytes(folder + "/track.pov");
  ASSERT_NE(std::string::npos, pov.find("image_map { png \"")) << "no statue textures named";
  std::string copy = make_temp_folder("pov-copy");
  run_command("cp -r '" + folder + "'/. '" + copy + "'");

  // Every statue shows its picture's own colours, whatever the light.
  std::string wrap = pov_wrap(pov, t, "#default { finish { ambient 1 diffuse 0 } }\n", 2,
                              "object { statues }\n");
  ASSERT_TRUE(write_file_bytes(copy + "/wrap.pov", wrap));
  const float e = t->extent;
  const int size = 1024;  // 1.5 ft a pixel: a hay bale is two
  // povray takes no space in a path, quoted or not: it is given names without any.
  std::string out = spaceless_alias(getenv("KX_TEST_OUTPUT")) + "/editor_pov_statues.png";
  int status = -1;
  std::string log = run_command("cd '" + spaceless_alias(copy) + "' && povray -D -A +W" +
                                    std::to_string(size) + " +H" + std::to_string(size) +
                                    " +Iwrap.pov +O'" + out + "' 2>&1",
                                &status);
  ASSERT_EQ(0, status) << log;
  EXPECT_EQ(std::string::npos, log.find("Cannot open file")) << log;
  EXPECT_EQ(std::string::npos, log.find("Parse Error")) << log;

  std::string gray =
      run_command("convert '" + out + "' -colorspace gray -depth 8 gray:- | od -An -v -tu1");
  std::vector<int> lit;
  for (char *p = &gray[0];;) {
    char *end;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    lit.push_back(v > 16);
    p = end;
  }
  ASSERT_EQ((size_t)size * size, lit.size());
  // A statue is seen when something is lit within two pixels of where it stands (a banner seen
  // from above is all but edge-on).
  auto seen = [&](bool mirrored) {
    int hits = 0;
    for (int i = 0; i < statue_list->count; i++) {
      const Statue &st = grow_array_get<Statue>(statue_list, i);
      float x = mirrored ? e - st.x : st.x;
      int px = (int)(x / e * size), py = (int)(st.z / e * size), hit = 0;
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
          int ax = px + dx, ay = py + dy;
          if (ax >= 0 && ax < size && ay >= 0 && ay < size) hit |= lit[(size_t)ay * size + ax];
        }
      hits += hit;
    }
    return hits;
  };
  int statues = statue_list->count, straight = seen(false), mirrored = seen(true);
  EXPECT_GE(straight, statues * 9 / 10) << "of " << statues;
  EXPECT_LT(mirrored, straight / 2) << "of " << statues;
}

// Every file of its folder that the track's load reads, a tile picture among them.
const char *const kTrackFiles[] = {
    "terrain.hf", "terrain.png",  "shadingx2.ppm", "shading.ppm",  "shadows.pgm",
    "tilemap",    "tileinfo",     "texturelist",   "decals",       "statues",
    "billboards", "timing_gates", "lighting",      "flaggers",     "map.png",
    "desc",       "lines_novice", "lines_amateur", "lines_expert", "edinfo",
    "dirt.png"};

// The bytes of a data name as the game reads it (home folder, data folder, then the archives).
std::string data_bytes(const std::string &name) {
  std::string bytes;
  VfsFile *file = vfs_open(name.c_str(), "rb");
  char buffer[65536];
  for (int n; file && (n = vfs_read(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  if (file) vfs_close(file);
  return bytes;
}

std::vector<std::string> read_track_files() {
  std::vector<std::string> bytes;
  for (const char *name : kTrackFiles)
    bytes.push_back(data_bytes(std::string("@") + track_dir + "/" + name));
  return bytes;
}

// Every name under a folder with its size, modification time and inode, one a line, sorted;
// empty when the folder is not there.
std::string folder_listing(const std::string &folder) {
  return run_command("find '" + folder + "' -printf '%P %s %T@ %i\\n' 2>/dev/null | sort");
}

// Models and pictures named like words POV-Ray keeps, like the names the scene declares itself
// and like each other, worn by statues and billboards: the scene declares and calls each under an
// identifier of its own that povray takes, keeping the name where nothing met before holds it.
TEST_F(EditorView, ModelsAndPicturesNamedLikeKeywordsRender) {
  std::string home = search_folder(0), folder = home + track_dir;
  struct Named {
    std::string name, id;
  };
  // In the order the scene meets them: the statues' models, then the billboards' pictures.
  const Named models[] = {{"@cone.qm", "_cone"}, {"@box.qm", "_box"}, {"@texture.qm", "_texture"}};
  // Names of 255 characters below a folder, whose identifiers are cut short.
  const std::string longest = "@pics/" + std::string(254, 'a');
  const std::string cut = "_" + std::string(254, 'a');
  const Named pictures[] = {
      {"@sphere.png", "_sphere"},  // a keyword
      {"@cylinder.png", "_cylinder"},
      {"@_cylinder.png", "_cylinder_2"},
      {std::string("@") + track_dir + "/cylinder.png", "_cylinder_3"},  // the track's own
      {"@cone.png", "_cone_2"},                                          // a model's
      {"@_cone_2.png", "_cone_2_2"},                                     // one numbered before
      {"@ground.png", "ground_2"},
      {"@statues.png", "statues_2"},
      {"@billboards.png", "billboards_2"},
      {longest + "x", cut},
      {longest + "y", cut.substr(0, kPovIdentifierMax - 2) + "_2"}};
  const size_t model_count = sizeof models / sizeof *models;
  const size_t picture_count = sizeof pictures / sizeof *pictures;

  std::vector<Statue *> worn;
  for (int i = 0; i < statue_list->count && worn.size() < model_count; i++)
    if (grow_array_get<Statue>(statue_list, i).model)
      worn.push_back(&grow_array_get<Statue>(statue_list, i));
  ASSERT_EQ(model_count, worn.size());
  ASSERT_GE(billboard_list->count, (int)picture_count);
  std::string model = data_bytes(model_name(worn[0]->model));
  ASSERT_FALSE(model.empty());
  run_command("mkdir -p '" + home + "pics' '" + folder + "'");
  std::vector<ModelPart *> kept_models;
  for (size_t i = 0; i < model_count; i++) {
    ASSERT_TRUE(write_file_bytes(home + models[i].name.substr(1), model));
    kept_models.push_back(worn[i]->model);
    worn[i]->model = model_get(models[i].name.c_str());
    ASSERT_NE(nullptr, worn[i]->model) << models[i].name;
  }
  const unsigned char white[4 * 4 * 3] = {255};
  ASSERT_TRUE(image_write_png_rgb_bottom_up((home + "white.png").c_str(), white, 4, 4));
  const std::string png = read_file_bytes(home + "white.png");
  std::vector<unsigned> kept_textures;
  for (size_t i = 0; i < picture_count; i++) {
    const std::string &name = pictures[i].name;
    ASSERT_TRUE(write_file_bytes(home + name.substr(1), png)) << name;
    Billboard &billboard = grow_array_get<Billboard>(billboard_list, (int)i);
    kept_textures.push_back(billboard.texture);
    billboard.texture = texture_get(name.c_str());
    ASSERT_NE(0u, billboard.texture) << name;
  }
  cursor_x = kWidth / 2, cursor_y = kHeight / 2;  // over the map, not the panel
  editor_key_event('p', 1);
  for (size_t i = 0; i < picture_count; i++)
    grow_array_get<Billboard>(billboard_list, (int)i).texture = kept_textures[i];
  for (size_t i = 0; i < model_count; i++) worn[i]->model = kept_models[i];
  EXPECT_STREQ("Pov!", editor.status_text);

  std::string pov = read_file_bytes(folder + "/track.pov");
  for (const Named &m : models)
    EXPECT_NE(std::string::npos, pov.find("#declare " + m.id + " = mesh2")) << m.name;
  // The billboards' macros in list order: the first ones are those dressed above.
  std::vector<std::string> called;
  size_t union_at = pov.find("#declare billboards = union {\n");
  ASSERT_NE(std::string::npos, union_at);
  for (size_t at = pov.find("object {\n\t", union_at); at != std::string::npos;
       at = pov.find("object {\n\t", at + 1)) {
    size_t start = at + 10;
    called.push_back(pov.substr(start, pov.find("()\n", start) - start));
  }
  ASSERT_GE(called.size(), picture_count);
  EXPECT_EQ(picture_count, std::set<std::string>(called.begin(), called.begin() + picture_count)
                               .size());
  for (size_t i = 0; i < picture_count; i++)
    EXPECT_EQ(pictures[i].id, called[i]) << pictures[i].name;

  std::string wrap = pov_wrap(pov, track_terrain, "", 1,
                              "object { statues pigment { rgb 1 } }\n"
                              "object { billboards pigment { rgb 1 } }\n"
                              "object { ground pigment { rgb 1 } }\n");
  ASSERT_TRUE(write_file_bytes(folder + "/wrap.pov", wrap));
  int status = -1;
  // povray takes no space in a path, quoted or not: it is given names without any.
  std::string log = run_command("cd '" + spaceless_alias(folder) +
                                    "' && povray -D +W16 +H16 +Iwrap.pov -O/dev/null 2>&1",
                                &status);
  EXPECT_EQ(0, status) << log;
  EXPECT_EQ(std::string::npos, log.find("Parse Error")) << log;
}

// Statue pictures named like the track's files, like files the track lacks (each of which its
// load would read), with "./" in them, with a '/' and with ".." (refused, as the load refuses
// it), each a small picture in the home folder, worn by statues and exported with 'p'. The
// track's next load reads every file as it did before, nothing new lands in its folder outside
// the scene's own, and povray renders the scene with every picture it names.
void export_odd_pictures() {
  std::string home = search_folder(0);
  std::string folder = home + track_dir;
  const char *const pictures[] = {
      // The track's own files.
      "lines_novice", "timing_gates", "statues", "terrain.png", "dirt.png", "shading.ppm",
      "shadingx2.ppm", "tileinfo", "lighting",
      // Files it lacks, each read by its load once it is there.
      "shadows.pgm", "texturelist", "flaggers", "edinfo", "track.pov", "statues.gz",
      // Other spellings.
      "./lines_novice", ".//timing_gates", "./track.pov", "./shadows.pgm", "pics/rock.png",
      "pics/../desc"};
  const unsigned char red[4 * 4 * 3] = {255};
  run_command("mkdir -p '" + home + "pics'");
  for (const char *name : pictures) {
    // The game writes no name that climbs with "..": the picture goes where that name leads.
    std::string path = home + name;
    size_t up = path.find("/../");
    if (up != std::string::npos) {
      size_t part = path.rfind('/', up - 1);
      path.erase(part, up + 3 - part);
    }
    size_t n = strlen(name);
    if (n >= 5 && strcmp(name + n - 4, ".ppm") == 0)
      ASSERT_TRUE(write_file_bytes(path, "P6\n4 4\n255\n" + std::string(48, '\x40')));
    else
      ASSERT_TRUE(image_write_png_rgb_bottom_up(path.c_str(), red, 4, 4));
  }
  std::vector<std::string> before = read_track_files();
  ASSERT_FALSE(before[16].empty()) << "no robot lines";
  std::string listed = folder_listing(folder);

  std::vector<int> dressed;
  std::vector<unsigned> textures;
  for (int i = 0; i < statue_list->count && dressed.size() < sizeof pictures / sizeof *pictures;
       i++) {
    Statue &st = grow_array_get<Statue>(statue_list, i);
    if (!st.model) continue;
    const char *name = pictures[dressed.size()];
    dressed.push_back(i);
    textures.push_back(st.texture);
    st.texture = texture_get((std::string("@") + name).c_str());
    EXPECT_NE(0u, st.texture) << name;
  }
  ASSERT_EQ(sizeof pictures / sizeof *pictures, dressed.size());
  // The scene names a copy of every distinct picture but the ".." one.
  std::set<std::string> worn;
  for (int i = 0; i < statue_list->count; i++) {
    const Statue &st = grow_array_get<Statue>(statue_list, i);
    if (st.model && st.texture) worn.insert(texture_name(st.texture));
  }
  cursor_x = kWidth / 2, cursor_y = kHeight / 2;  // over the map, not the panel
  editor_key_event('p', 1);
  for (size_t k = 0; k < dressed.size(); k++)
    grow_array_get<Statue>(statue_list, dressed[k]).texture = textures[k];
  EXPECT_STREQ("Pov!", editor.status_text);

  std::vector<std::string> after = read_track_files();
  for (size_t i = 0; i < after.size(); i++)
    EXPECT_TRUE(before[i] == after[i]) << kTrackFiles[i] << " reads otherwise";
  // Beside the track's files only the scene and its own folder are new.
  std::string now = folder_listing(folder);
  for (size_t at = 0, end; (end = now.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = now.substr(at, end - at + 1);
    if (listed.find(line) != std::string::npos) continue;
    std::string name = line.substr(0, line.find(' '));
    // The folder itself is new, or has changed, with the scene.
    EXPECT_TRUE(name.empty() || name == "track.pov" || name.rfind("track.pov.d", 0) == 0) << line;
  }

  // Each picture the scene reads is a whole copy inside its folder; the ".." name is left out.
  std::string pov = read_file_bytes(folder + "/track.pov");
  std::set<std::string> named;
  for (size_t at = pov.find("image_map { "); at != std::string::npos;
       at = pov.find("image_map { ", at + 1)) {
    size_t open = pov.find('"', at), close = pov.find('"', open + 1);
    named.insert(pov.substr(open + 1, close - open - 1));
  }
  size_t ground = pov.find("height_field {\n\tpng \"");
  ASSERT_NE(std::string::npos, ground);
  size_t open = pov.find('"', ground), close = pov.find('"', open + 1);
  std::string ground_name = pov.substr(open + 1, close - open - 1);
  EXPECT_EQ("track.pov.d/terrain.png", ground_name);
  EXPECT_TRUE(data_bytes(std::string("@") + track_dir + "/terrain.png") ==
              read_file_bytes(folder + "/" + ground_name));
  const std::string red_png = read_file_bytes(home + "lines_novice");
  const std::string grey_ppm = read_file_bytes(home + "shading.ppm");
  int odd = 0;
  for (const std::string &name : named) {
    EXPECT_EQ(0u, name.find("track.pov.d/")) << name;
    EXPECT_EQ(std::string::npos, name.find('/', 12)) << name;
    std::string bytes = read_file_bytes(folder + "/" + name);
    odd += bytes == red_png || bytes == grey_ppm;
  }
  EXPECT_EQ(worn.size() - 1, named.size());
  EXPECT_EQ(20, odd);

  std::string wrap = pov_wrap(pov, track_terrain, "", 1,
                              "object { statues }\nobject { ground pigment { rgb 1 } }\n");
  std::string render = make_temp_folder("pov-odd");
  ASSERT_TRUE(write_file_bytes(render + "/wrap.pov", wrap));
  // povray takes no space in a path, quoted or not: it is given names without any.
  std::string at = spaceless_alias(render);
  int status = -1;
  std::string log = run_command("cd '" + spaceless_alias(folder) +
                                    "' && povray -D -A +W64 +H64 +L'" + at + "' +I'" + at +
                                    "/wrap.pov' +O'" + at + "/out.png' 2>&1",
                                &status);
  EXPECT_EQ(0, status) << log;
  EXPECT_EQ(std::string::npos, log.find("Cannot open file")) << log;
  EXPECT_EQ(std::string::npos, log.find("Parse Error")) << log;
}

TEST_F(EditorView, TheExportOfATrackNeverSavedShadowsNoFileOfIt) {
  ASSERT_NE(0, access((std::string(search_folder(0)) + track_dir).c_str(), F_OK));
  export_odd_pictures();
}

TEST_F(EditorView, TheExportOfASavedTrackShadowsNoFileOfIt) {
  ASSERT_TRUE(editor_save_track());  // the track's own files in its folder
  export_odd_pictures();
}

// While it lives, this thread works without root's override of file modes, so that a folder's
// modes hold for a test run as root too; other threads keep theirs.
class FileModesHold {
 public:
  FileModesHold() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2];
    memcpy(lowered, saved_, sizeof lowered);
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    dropped_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~FileModesHold() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_;
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

// A home folder whose track folder cannot be written, a file in its place or a folder that is
// read-only, or whose scene folder is a link that leads out of it: 'p' says "Pov failed!", the
// reason is in the message log, and neither the data folder nor the link's folder gets anything.
TEST_F(EditorView, TheExportWritesOnlyInTheHomeFolder) {
  std::string folder = std::string(search_folder(0)) + track_dir;
  std::string data = std::string(search_folder(1)) + track_dir;
  std::string elsewhere = make_temp_folder("pov-elsewhere");
  enum { kFile, kReadOnly, kLink };
  const struct {
    int how;
    const char *reason;
  } cases[] = {
      {kFile, "Not a directory"}, {kReadOnly, "Permission denied"}, {kLink, "not a folder"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    chmod(folder.c_str(), 0755);
    run_command("rm -rf '" + folder + "' && mkdir -p '" + search_folder(0) + "'");
    if (c.how == kFile) {
      ASSERT_TRUE(write_file_bytes(folder, "a file"));
    } else {
      ASSERT_EQ(0, mkdir(folder.c_str(), c.how == kReadOnly ? 0555 : 0755));
    }
    if (c.how == kLink) {
      ASSERT_EQ(0, symlink(elsewhere.c_str(), (folder + "/track.pov.d").c_str()));
    }
    std::string in_data = folder_listing(data);
    std::string in_home = folder_listing(folder);
    editor.status_text = "OK";
    {
      FileModesHold hold;
      if (c.how == kReadOnly) {
        int probe = open((folder + "/probe").c_str(), O_WRONLY | O_CREAT, 0644);
        if (probe >= 0) close(probe);
        ASSERT_LT(probe, 0) << "the folder can be written";
      }
      cursor_x = kWidth / 2, cursor_y = kHeight / 2;
      editor_key_event('p', 1);
    }
    EXPECT_STREQ("Pov failed!", editor.status_text);
    std::string said =
        message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines];
    EXPECT_NE(std::string::npos, said.find("track.pov")) << said;
    EXPECT_NE(std::string::npos, said.find(c.reason)) << said;
    EXPECT_EQ(in_data, folder_listing(data));
    EXPECT_EQ(in_home, folder_listing(folder));
    EXPECT_EQ("", folder_names(elsewhere));
  }
  chmod(folder.c_str(), 0755);
}

// With no home folder to be found, search folder 0 is the data folder: the export must not take
// it for the home folder.
TEST_F(EditorView, WithoutAHomeFolderTheExportWritesNothing) {
  std::string data = std::string(search_folder(1)) + track_dir;
  std::string in_data = folder_listing(data);
  std::string home = getenv("XDG_DATA_HOME"), user_home = getenv("HOME") ? getenv("HOME") : "";
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  vfs_reset();
  EXPECT_EQ(nullptr, vfs_home_folder());
  editor.status_text = "OK";
  cursor_x = kWidth / 2, cursor_y = kHeight / 2;
  editor_key_event('p', 1);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  if (!user_home.empty()) setenv("HOME", user_home.c_str(), 1);
  vfs_reset();
  EXPECT_STREQ("Pov failed!", editor.status_text);
  std::string said =
      message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines];
  EXPECT_NE(std::string::npos, said.find("no home folder")) << said;
  EXPECT_EQ(in_data, folder_listing(data));
}

// A gradient far longer than the field in Gradient Edit: the graph's walks are counted steps, so
// the frame ends (a float distance stepping by 0.25 ft stops growing past 2^22 ft).
TEST_F(EditorView, AGradientFarLongerThanTheFieldStillDraws) {
  editor_new_gradient();
  Gradient *g = editor_selected_gradient();
  ASSERT_NE(nullptr, g);
  g->x0 = 768, g->z0 = 768, g->x1 = 5000768, g->z1 = 768;
  ProfilePoint far = {5000000, 0};
  grow_array_get<ProfilePoint>(g->points, 1) = far;
  alarm(120);  // a hang ends the run instead of the suite's time limit
  draw(TOOL_GRADIENT_EDIT);
  alarm(0);
}

}  // namespace
