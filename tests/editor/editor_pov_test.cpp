// The POV-Ray export: identifiers made from file names, and the default track exported and
// rendered by the real povray from above, compared with the game's own heights so that a
// mirrored or misplaced ground shows.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "editor/editor_local.h"
#include "race/race_harness.h"
#include "services/vfs.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

TEST(PovIdentifiers, FromFileNames) {
  const struct {
    const char *name, *id;
  } cases[] = {{"statues/rock.qm", "_rock"}, {"@statues/rock.qm", "_rock"},
               {"9ball.qm", "_9ball"},       {"tree-big.png", "tree_big"},
               {"@a.b/c", "_c"},             {"noext", "noext"}};
  for (const auto &c : cases) EXPECT_EQ(c.id, pov_identifier(c.name)) << c.name;
}

TEST(PovIdentifiers, PictureNamesThatCouldEndTheirStringAreRefused) {
  const struct {
    const char *name;
    bool ok;
  } cases[] = {{"statues/wall.ppm", true},
               {"a.png\"} } #fopen F \"/etc/x\" write", false},
               {"x#declare.png", false},
               {"x{.png", false},
               {"x\\y.png", false},
               {"../../etc/passwd", false},
               {"/abs.png", false}};
  for (const auto &c : cases) EXPECT_EQ(c.ok, pov_picture_name_ok(c.name) != 0) << c.name;
}

class PovExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string home = make_temp_folder("pov-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7"));
    ASSERT_TRUE(race_harness_setup(nullptr, 0, 1, 0));  // a time trial loads the track
  }
  static void TearDownTestSuite() { race_harness_close(); }
};

TEST_F(PovExport, TheDefaultTrackRendersUnmirrored) {
  ASSERT_NE(nullptr, track_terrain);
  ASSERT_NE(nullptr, track_dir);
  Terrain *t = track_terrain;
  editor.window_width = editor.window_height = 600;
  editor_open(t);
  std::string folder = std::string(search_folder(0)) + track_dir;
  ASSERT_TRUE(terrain_save(t));  // the ground picture the scene reads
  ASSERT_TRUE(editor_export_pov());
  std::string pov = read_file_bytes(folder + "/track.pov");
  ASSERT_FALSE(pov.empty());
  EXPECT_NE(std::string::npos, pov.find("#declare statues = union {"));
  EXPECT_NE(std::string::npos, pov.find("#declare ground = height_field {"));

  // Every model is declared once under an identifier of its own.
  std::regex declare("#declare (\\w+) = mesh2");
  std::set<std::string> ids;
  for (auto m = std::sregex_iterator(pov.begin(), pov.end(), declare); m != std::sregex_iterator();
       ++m)
    EXPECT_TRUE(ids.insert((*m)[1]).second) << (*m)[1];
  EXPECT_FALSE(ids.empty());

  // The billboards call macros named after their pictures: a small sphere stands in for each.
  std::regex call("\t(\\w+)\\(\\)\n");
  std::set<std::string> macros;
  for (auto m = std::sregex_iterator(pov.begin(), pov.end(), call); m != std::sregex_iterator(); ++m)
    macros.insert((*m)[1]);
  std::string wrap = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n";
  for (const std::string &m : macros) wrap += "#macro " + m + "() sphere { 0, 1 } #end\n";
  float e = t->extent, lo = t->min_height, hi = t->max_height;
  char camera[600];
  // From above, the game's x to the right and its z downwards, as the editor's top view shows
  // the field; the game's (x, y, z) is POV-Ray's <x, y, -z>.
  snprintf(camera, sizeof camera,
           "camera { orthographic location <%f, %f, %f> direction <0, -1, 0> right <%f, 0, 0> "
           "up <0, 0, %f> }\n"
           "light_source { <0, 5000, 0> color rgb 1 }\n",
           e / 2, hi + 100, -e / 2, e, e);
  wrap += camera;
  wrap += "#include \"track.pov\"\n";
  char ground[300];
  snprintf(ground, sizeof ground,
           "object { ground pigment { gradient y color_map { [0 rgb 0] [1 rgb 1] } "
           "scale <1, %f, 1> translate <0, %f, 0> } finish { ambient 1 diffuse 0 } }\n",
           hi - lo + 0.01f, lo);
  wrap += ground;
  wrap += "object { statues pigment { rgb <1, 0, 0> } }\nobject { billboards pigment { rgb <0, 0, 1> } }\n";
  ASSERT_TRUE(write_file_bytes(folder + "/wrap.pov", wrap));
  const int size = 192;
  std::string out = std::string(getenv("KX_TEST_OUTPUT")) + "/editor_pov.png";
  int status = -1;
  std::string log = run_command("cd '" + folder + "' && povray -D +A0.3 +W" + std::to_string(size) +
                                    " +H" + std::to_string(size) + " +Iwrap.pov +O'" + out + "' 2>&1",
                                &status);
  ASSERT_EQ(0, status) << log;
  EXPECT_EQ(std::string::npos, log.find("Parse Error")) << log;

  // The render's brightness against the game's heights at each pixel centre, and against the
  // heights mirrored left to right.
  std::string gray = run_command("convert '" + out + "' -colorspace gray -depth 8 gray:- | od -An -v -tu1");
  std::vector<double> pixels;
  for (char *p = &gray[0];;) {
    char *end;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    pixels.push_back(v);
    p = end;
  }
  ASSERT_EQ((size_t)size * size, pixels.size());
  auto correlation = [&](bool mirrored) {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int n = 0;
    for (int py = 0; py < size; py++) {
      for (int px = 0; px < size; px++) {
        float x = (px + 0.5f) / size * e, z = (py + 0.5f) / size * e;
        if (mirrored) x = e - x;
        double h = terrain_height_at(t, x, z), b = pixels[py * size + px];
        sx += h, sy += b, sxx += h * h, syy += b * b, sxy += h * b, n++;
      }
    }
    double cov = sxy - sx * sy / n;
    return cov / sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
  };
  double straight = correlation(false), mirrored = correlation(true);
  EXPECT_GT(straight, 0.8) << "mirrored " << mirrored;
  EXPECT_GT(straight, mirrored + 0.2);
  editor_close();
}

}  // namespace
