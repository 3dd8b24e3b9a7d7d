// The editor's ground tools on small grids: brush heights against hand-worked figures, Smooth
// against a brute-force disc mean, Snap on coarse cells, the backup surface against the terrain's
// own, the gradient profile and brushes, Gradient Placement and Edit, the undo ring, and the
// "edinfo" file read back with its hostile lines.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "services/vfs.h"
#include "support/test_files.h"
#include "terrain/terrain.h"

namespace {

class EditorGround : public ::testing::Test {
 protected:
  // A flat field of 2^(k+1) + 1 vertices a side, shown one foot a pixel.
  void open(int k, float spacing, const std::string &edinfo = "") {
    ASSERT_TRUE(terrain_create_flat(&terrain, k, spacing));
    // A track folder of this case alone: the cases of the suite run side by side.
    folder_name = std::string("editortest-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
    track_dir = folder_name.c_str();
    std::string folder = std::string(search_folder(0)) + folder_name;
    run_command("mkdir -p '" + folder + "'");
    if (edinfo.empty())
      remove((folder + "/edinfo").c_str());
    else
      ASSERT_TRUE(write_file_bytes(folder + "/edinfo", edinfo));
    editor_zoom.value = 0;
    editor_strength.value = 3;
    editor_focus.value = 0.5;
    editor_radius.value = 16;
    editor_submode.selected = SUBMODE_ASSIGN;
    editor_granularity.value = 0;
    screen_width = screen_height = (int)terrain.extent;  // 1 ft a pixel
    editor_open(&terrain);
  }
  void TearDown() override {
    editor_close();
    terrain_free(&terrain);
    track_dir = nullptr;
  }
  int N() const { return terrain.vertex_count; }
  float &height(int i, int j) { return terrain.heights[j * terrain.vertex_count + i]; }
  void stroke(int tool, float x, float z, int calls = 1) {
    editor.current_tool = tool;
    editor.pressed_target = 1;
    editor.update_counter = 0;
    editor_tool_press(x, z);
    for (int c = 0; c < calls; c++) editor_tool_drag(x, z);
    editor_tool_release();
    editor.pressed_target = 0;
  }
  // A gradient from (x0, z0) to (x1, z1) with the given points, all Line, selected.
  void gradient(float x0, float z0, float x1, float z1, std::vector<ProfilePoint> points) {
    editor_new_gradient();
    Gradient *g = editor_selected_gradient();
    ASSERT_NE(nullptr, g);
    g->x0 = x0, g->z0 = z0, g->x1 = x1, g->z1 = z1;
    g->points->count = g->segment_types->count = 0;
    uint8_t line = SEGMENT_LINE;
    for (const ProfilePoint &p : points) {
      grow_array_append(g->points, &p);
      grow_array_append(g->segment_types, &line);
    }
  }
  void random_heights(unsigned seed, float amplitude) {
    srand(seed);
    for (int j = 0; j < terrain.vertex_count; j++)
      for (int i = 0; i < terrain.vertex_count; i++)
        height(i, j) = amplitude * (float)rand() / (float)RAND_MAX;
    editor.backup_dirty = 1;
    editor_take_snapshot();
  }
  Terrain terrain = {};
  std::string folder_name;
};

TEST_F(EditorGround, RaiseLiftsByStrengthWithItsFalloffAndOnlyOncePerStroke) {
  open(7, 2);  // 257 x 257 vertices, 512 ft
  // Strength 3 lifts by 8 ft; radius 16 ft, full strength out to 8 ft; a vertex at 12 ft has
  // t = 0.5 and weight 0.5.
  stroke(TOOL_RAISE, 32, 32, 65);
  EXPECT_FLOAT_EQ(8, height(16, 16));
  EXPECT_FLOAT_EQ(8, height(19, 16));  // 6 ft out
  EXPECT_FLOAT_EQ(4, height(22, 16));  // 12 ft out
  EXPECT_FLOAT_EQ(0, height(24, 16));  // 16 ft: outside
  EXPECT_EQ(1, terrain.modified);
  EXPECT_FLOAT_EQ(8, terrain.max_height);
  stroke(TOOL_RAISE, 32, 32);
  EXPECT_FLOAT_EQ(16, height(16, 16));
  EXPECT_FLOAT_EQ(8, height(22, 16));

  editor_submode.selected = SUBMODE_LOWER_ONLY;
  stroke(TOOL_RAISE, 32, 32);
  EXPECT_FLOAT_EQ(16, height(16, 16));
  editor_submode.selected = SUBMODE_ASSIGN;
  terrain.edit_lock = 1;
  stroke(TOOL_LOWER, 32, 32);
  EXPECT_FLOAT_EQ(16, height(16, 16));
  EXPECT_STREQ("OK", editor.status_text);
}

TEST_F(EditorGround, SmoothTakesTheDiscMeanOfTheBackup) {
  open(7, 2);
  random_heights(7, 10);
  std::vector<float> before(terrain.heights, terrain.heights + N() * N());
  editor_focus.value = 1;
  editor_strength.value = 2;  // disc radius 4 cells
  stroke(TOOL_SMOOTH, 30, 34);
  auto at = [&](int i, int j) {
    i = i < 0 ? 0 : i > N() - 1 ? N() - 1 : i;
    j = j < 0 ? 0 : j > N() - 1 ? N() - 1 : j;
    return before[j * N() + i];
  };
  int checked = 0;
  for (int j = 0; j < N(); j++) {
    for (int i = 0; i < N(); i++) {
      if (hypotf(i * 2.0f - 30, j * 2.0f - 34) >= 16) {
        EXPECT_EQ(before[j * N() + i], height(i, j));
        continue;
      }
      double sum = 0;
      int count = 0;
      for (int dy = -3; dy <= 3; dy++) {
        int hw = (int)sqrtf(16.0f - dy * dy);
        for (int dx = -hw; dx <= hw; dx++, count++) sum += at(i + dx, j + dy);
      }
      EXPECT_NEAR(sum / count, height(i, j), 1e-4) << i << "," << j;
      checked++;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST_F(EditorGround, SmudgeWaitsForThePointerToMove) {
  open(7, 2);
  random_heights(3, 10);
  std::vector<float> before(terrain.heights, terrain.heights + N() * N());
  stroke(TOOL_SMUDGE, 32, 32, 65);
  EXPECT_EQ(before, std::vector<float>(terrain.heights, terrain.heights + N() * N()));
  editor.current_tool = TOOL_SMUDGE;
  editor_tool_press(32, 32);
  editor_apply_brush(36, 32);
  EXPECT_NE(before, std::vector<float>(terrain.heights, terrain.heights + N() * N()));
  EXPECT_FLOAT_EQ(35, editor.smudge_trail_x);  // one foot from the pointer towards its old place
}

TEST_F(EditorGround, SnapPutsOneCoarseCellOnItsPlanes) {
  const struct {
    float strength;
    int cells;
  } cases[] = {{0, 1}, {3, 4}};
  for (const auto &c : cases) {
    open(7, 2);
    random_heights(11, 10);
    std::vector<float> before(terrain.heights, terrain.heights + N() * N());
    editor_strength.value = c.strength;
    stroke(TOOL_SNAP, 19, 21);  // vertex (9, 10): the coarse cell from (8, 8)
    int d = c.cells, x0 = 9 / d * d, z0 = 10 / d * d;
    for (int j = 0; j < N(); j++) {
      for (int i = 0; i < N(); i++) {
        bool inside = i >= x0 && i <= x0 + d && j >= z0 && j <= z0 + d;
        if (!inside) {
          EXPECT_EQ(before[j * N() + i], height(i, j)) << i << "," << j;
          continue;
        }
        // Corners keep their height; every other vertex lies on the plane of its triangle.
        float s = (float)(i - x0) / d, t = (float)(j - z0) / d;
        float h00 = before[z0 * N() + x0], h10 = before[z0 * N() + x0 + d];
        float h01 = before[(z0 + d) * N() + x0], h11 = before[(z0 + d) * N() + x0 + d];
        float expect = ((x0 / d + z0 / d) % 2 == 0)
                           ? (t <= s ? h00 + s * (h10 - h00) + t * (h11 - h10)
                                     : h00 + t * (h01 - h00) + s * (h11 - h01))
                           : (s + t <= 1 ? h00 + s * (h10 - h00) + t * (h01 - h00)
                                         : h11 + (1 - s) * (h01 - h11) + (1 - t) * (h10 - h11));
        EXPECT_NEAR(expect, height(i, j), 1e-5) << d << ": " << i << "," << j;
      }
    }
    editor_close();
    terrain_free(&terrain);
  }
}

TEST_F(EditorGround, TheBackupSurfaceIsTheTerrainsOwn) {
  open(7, 3);
  random_heights(5, 20);
  srand(9);
  for (int k = 0; k < 500; k++) {
    float x = -10 + 70.0f * rand() / RAND_MAX, z = -10 + 70.0f * rand() / RAND_MAX;
    EXPECT_NEAR(terrain_height_at(&terrain, x, z), editor_height_at_level(1, x, z), 1e-4)
        << x << "," << z;
  }
  EXPECT_TRUE(isfinite(editor_height_at_level(1, NAN, 1e30f)));
}

TEST_F(EditorGround, GradientProfilesAndBrushes) {
  open(7, 1);  // 256 ft
  gradient(0, 0, 100, 0, {{0, 0}, {100, 10}});
  EXPECT_FLOAT_EQ(5, gradient_linear_height(50, 20));
  EXPECT_FLOAT_EQ(0.5f, gradient_radial_height(-20, 5));  // behind the start: distance to the line
  EXPECT_FLOAT_EQ(sqrtf(425) / 10, gradient_radial_height(20, 5));
  EXPECT_FLOAT_EQ(0, gradient_profile_value(-5));
  EXPECT_FLOAT_EQ(10, gradient_profile_value(150));

  editor_radius.value = 8;
  stroke(TOOL_GRADIENT_LINEAR_PAINT, 50, 20);
  EXPECT_FLOAT_EQ(5, height(50, 20));
  EXPECT_FLOAT_EQ(5.2f, height(52, 20));

  // A Curve through points on one line is that line, and its joints are smooth.
  gradient(0, 0, 60, 0, {{0, 0}, {20, 4}, {40, 8}, {60, 12}});
  Gradient *g = editor_selected_gradient();
  for (int i = 0; i < 4; i++) grow_array_get<uint8_t>(g->segment_types, i) = SEGMENT_CURVE;
  for (float x = 0; x < 60; x += 2.5f) EXPECT_NEAR(x / 5, gradient_profile_value(x), 1e-4) << x;
  grow_array_get<ProfilePoint>(g->points, 2).height = 2;
  const float e = 1e-3f;
  float left = (gradient_profile_value(40 - e) - gradient_profile_value(40 - 2 * e)) / e;
  float right = (gradient_profile_value(40 + 2 * e) - gradient_profile_value(40 + e)) / e;
  EXPECT_NEAR(left, right, 0.05f);
}

TEST_F(EditorGround, DegenerateGradientsWriteNoNaN) {
  open(7, 2);
  gradient(20, 20, 20, 20, {{0, 3}});  // no length, one point
  for (int tool : {TOOL_GRADIENT_LINEAR_PAINT, TOOL_GRADIENT_RADIAL_ADD}) stroke(tool, 20, 20);
  for (int k = 0; k < N() * N(); k++) ASSERT_TRUE(isfinite(terrain.heights[k]));
  EXPECT_FLOAT_EQ(3, height(10, 10));
  EXPECT_FLOAT_EQ(0, gradient_profile_slope(0));
  EXPECT_FLOAT_EQ(3, gradient_curve_value(0, 0.5f));
}

TEST_F(EditorGround, PlacementAndEditKeepTheProfileSound) {
  open(7, 1);
  gradient(10, 60, 70, 60, {{0, 0}, {30, 6}, {60, 0}});
  // The end handle of a shaped profile turns the line about its start, keeping its length.
  editor.current_tool = TOOL_GRADIENT_PLACEMENT;
  editor_tool_press(70, 60);
  EXPECT_EQ(2, editor.drag_mode);
  editor_tool_drag(10, 100);
  Gradient *g = editor_selected_gradient();
  EXPECT_NEAR(10, g->x1, 1e-4);
  EXPECT_NEAR(120, g->z1, 1e-4);
  editor_tool_drag(10, 60);  // onto the start: no direction, nothing moves
  EXPECT_NEAR(120, g->z1, 1e-4);
  editor_tool_release();

  // Edit: the middle point's graph position is (x0 + 30, z0 - 6); dragging it past its right
  // neighbour deletes it.
  editor.current_tool = TOOL_GRADIENT_EDIT;
  editor_tool_press(40, 54);
  EXPECT_EQ(1, editor.selected_point);
  editor_tool_drag(45, 50);
  EXPECT_FLOAT_EQ(35, grow_array_get<ProfilePoint>(g->points, 1).distance);
  EXPECT_FLOAT_EQ(10, grow_array_get<ProfilePoint>(g->points, 1).height);
  editor_tool_drag(80, 50);
  EXPECT_EQ(2, g->points->count);
  EXPECT_EQ(2, g->segment_types->count);
  EXPECT_EQ(-1, editor.selected_point);
  // A press between two points inserts one there.
  editor_tool_press(30, 57);
  EXPECT_EQ(3, g->points->count);
  EXPECT_FLOAT_EQ(20, grow_array_get<ProfilePoint>(g->points, 1).distance);
  EXPECT_FLOAT_EQ(3, grow_array_get<ProfilePoint>(g->points, 1).height);
}

TEST_F(EditorGround, SevenUndosAndThenNoMore) {
  open(7, 2);
  editor_undo();
  EXPECT_STREQ("No more undo levels!", editor.status_text);
  std::vector<std::vector<float>> states;
  states.emplace_back(terrain.heights, terrain.heights + N() * N());
  for (int k = 0; k < 9; k++) {
    stroke(TOOL_RAISE, 8.0f + 5 * k, 32);
    states.emplace_back(terrain.heights, terrain.heights + N() * N());
  }
  for (int k = 0; k < 7; k++) {
    editor_undo();
    EXPECT_STREQ("Undo!", editor.status_text);
    EXPECT_EQ(states[8 - k], std::vector<float>(terrain.heights, terrain.heights + N() * N())) << k;
  }
  editor_undo();
  EXPECT_STREQ("No more undo levels!", editor.status_text);
}

TEST_F(EditorGround, EdinfoRoundTripAndHostileLines) {
  open(7, 2,
       "add_gradient 1.5 2 30 2\n"
       "add_point 0 0 0\n"
       "  add_point 1 10.25 3.5\n"
       "add_point 2 20 1\n"           // only 1 means Curve
       "add_pointer 0 25 1\n"         // the keyword runs on: not a point
       "add_point 0 15 9\n"           // not beyond the last distance
       "add_point 0 nan 1\n"
       "add_point 0 30 inf\n"
       "add_point 0 5000 1\n"        // drawn far beyond the field's far edge
       "add_point 0 25 -3000\n"      // and far below it
       "add_gradient 0 0 5\n"         // too few numbers
       "add_gradient 4 4 nan 4\n"
       "add_point 0 99 1\n"          // belongs to the refused gradient
       "add_gradient 768 768 5000768 768\n"  // ends thousands of fields away
       "add_point 0 0 0\n"
       "add_point 0 5000000 0\n"
       "add_gradient 5 6 7 8\n"      // a gradient without points
       // 600 ft on the diagonal, its points placed along it: x0 + 600 is past the far edge.
       "add_gradient 500 20 20 380\n"
       "add_point 0 0 0\n"
       "add_point 1 300 4\n"
       "add_point 0 600 0\n"         // at its end, as every gradient's last point
       "add_point 0 700 0\n"         // beyond its end, at (-60, 440)
       "add_point 0 1300 0\n");      // at (-540, 800), beyond the field's near side
  ASSERT_EQ(3, editor.gradient_list->count);
  const Gradient &a = grow_array_get<Gradient>(editor.gradient_list, 0);
  EXPECT_FLOAT_EQ(1.5f, a.x0);
  ASSERT_EQ(3, a.points->count);
  EXPECT_FLOAT_EQ(10.25f, grow_array_get<ProfilePoint>(a.points, 1).distance);
  EXPECT_EQ(SEGMENT_CURVE, grow_array_get<uint8_t>(a.segment_types, 1));
  EXPECT_EQ(SEGMENT_LINE, grow_array_get<uint8_t>(a.segment_types, 2));
  EXPECT_EQ(0, grow_array_get<Gradient>(editor.gradient_list, 1).points->count);
  EXPECT_STREQ("OK", editor.status_text);

  ASSERT_TRUE(edinfo_save());
  std::string saved = read_file_bytes(std::string(search_folder(0)) + folder_name + "/edinfo");
  EXPECT_EQ("add_gradient 1.500000 2.000000 30.000000 2.000000\n"
            "add_point 0 0.000000 0.000000\n"
            "add_point 1 10.250000 3.500000\n"
            "add_point 0 20.000000 1.000000\n"
            "add_gradient 5.000000 6.000000 7.000000 8.000000\n"
            "add_gradient 500.000000 20.000000 20.000000 380.000000\n"
            "add_point 0 0.000000 0.000000\n"
            "add_point 1 300.000000 4.000000\n"
            "add_point 0 600.000000 0.000000\n"
            "add_point 0 700.000000 0.000000\n",
            saved);
  editor_close();
  editor_open(&terrain);
  ASSERT_EQ(3, editor.gradient_list->count);
  EXPECT_EQ(3, grow_array_get<Gradient>(editor.gradient_list, 0).points->count);
  EXPECT_EQ(4, grow_array_get<Gradient>(editor.gradient_list, 2).points->count);
}

// A gradient that ends on the field's far bound with its last point at its full length reads
// back whole, although the save rounds its start to six decimals and so shortens it a little.
TEST_F(EditorGround, AGradientEndingOnTheBoundReadsBackWithEveryPoint) {
  open(7, 2);  // 512 ft: points are taken up to 1024 ft
  const float x0 = 6.09402466f, z0 = 6.91003513f;
  const float length = hypotf(1024 - x0, 1024 - z0);
  gradient(x0, z0, 1024, 1024, {{0, 0}, {length / 2, 3}, {length, 0}});
  ASSERT_TRUE(edinfo_save());
  editor_close();
  editor_open(&terrain);
  ASSERT_EQ(1, editor.gradient_list->count);
  const Gradient &g = grow_array_get<Gradient>(editor.gradient_list, 0);
  ASSERT_EQ(3, g.points->count);
  EXPECT_NEAR(length, grow_array_get<ProfilePoint>(g.points, 2).distance, 1e-3);
}

}  // namespace
