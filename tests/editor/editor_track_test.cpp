// The editor on the default track: timing gates, billboards, statues and tiles edited with the
// object tools; and the POV-Ray export, its identifiers made from file names and the track
// rendered by the real povray from above, compared with the game's own heights so that a
// mirrored or misplaced ground shows.
#include <ctype.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_local.h"
#include "race/race_harness.h"
#include "services/vfs.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"

namespace {

// The bytes of a data name as the game reads it (home folder, data folder, then the archives).
std::string data_bytes(const char *name) {
  std::string bytes;
  VfsFile *file = vfs_open(name, "rb");
  if (!file) return bytes;
  char buffer[65536];
  for (int n; (n = vfs_read(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  vfs_close(file);
  return bytes;
}

TEST(PovIdentifiers, FromFileNames) {
  const std::string longest(kPovIdentifierMax, 'a');
  const struct {
    std::string name, id;
  } cases[] = {{"statues/rock.qm", "_rock"},
               {"@statues/rock.qm", "_rock"},
               {"9ball.qm", "_9ball"},
               {"tree-big.png", "tree_big"},
               {"@a.b/c", "_c"},
               {"noext", "noext"},
               // Words POV-Ray keeps: a keyword, an identifier it declares, a single letter.
               {"@cone.qm", "_cone"},
               {"texture.png", "_texture"},
               {"@image_width.qm", "_image_width"},
               {"x.qm", "_x"},
               // Only whole words in their own spelling are.
               {"@rabbithill/cone.qm", "_cone"},
               {"Cone.qm", "Cone"},
               {"cones.qm", "cones"},
               {"box-1.qm", "box_1"},
               // POV-Ray reads no longer identifier.
               {"@" + longest + "aaa.qm", longest}};
  for (const auto &c : cases) EXPECT_EQ(c.id, pov_identifier(c.name.c_str())) << c.name;
}

// Every name POV-Ray's own program holds that could be an identifier: the run of letters, digits
// and '_' that ends each of its strings and every shorter end of that run (the linker lets a
// short string share the tail of a longer one, "abs" that of "fabs"), up to 40 characters, and
// the single letters.
std::vector<std::string> povray_word_candidates(const std::string &program) {
  std::set<std::string> words;
  for (char c = 'a'; c <= 'z'; c++) words.insert(std::string(1, c));
  for (size_t end = program.find('\0'); end != std::string::npos;
       end = program.find('\0', end + 1)) {
    size_t start = end;
    while (start > 0 && end - start < 40 &&
           (isalnum((unsigned char)program[start - 1]) || program[start - 1] == '_'))
      start--;
    for (size_t at = start; at < end; at++)
      if (!isdigit((unsigned char)program[at])) words.insert(program.substr(at, end - at));
  }
  return std::vector<std::string>(words.begin(), words.end());
}

// The words povray refuses as a macro's name (which refuses every word a mesh's name refuses,
// and the identifiers POV-Ray declares itself). Each slice of the words is parsed as one macro a
// line; povray stops at the first word it refuses, and the slice goes on after it. The slices
// run side by side: povray spends most of each start waiting. *failed is set when povray stops
// for some other reason.
std::set<std::string> refused_by_povray(const std::vector<std::string> &words, bool *failed) {
  const int slices = 24;
  std::vector<std::string> folders;
  for (int i = 0; i < slices; i++)
    folders.push_back(spaceless_alias(make_temp_folder("pov-words")));
  std::vector<std::set<std::string>> refused(slices);
  std::vector<int> trouble(slices, 0);
  std::vector<std::thread> workers;
  for (int k = 0; k < slices; k++) {
    workers.emplace_back([&, k] {
      // Every slices-th word, so that each slice meets about as many refusals.
      std::vector<std::string> slice;
      for (size_t i = k; i < words.size(); i += slices) slice.push_back(words[i]);
      for (size_t first = 0; first < slice.size();) {
        std::string scene;
        for (size_t i = first; i < slice.size(); i++) scene += "#macro " + slice[i] + "() #end\n";
        write_file_bytes(folders[k] + "/s.pov", scene);
        int status = -1;
        std::string log = run_command(
            "cd '" + folders[k] + "' && povray -D +W1 +H1 +Is.pov -O/dev/null 2>&1", &status);
        if (status == 0) break;
        size_t at = log.find("File 's.pov' line ");
        int line = at == std::string::npos ? 0 : atoi(log.c_str() + at + 18);
        if (line < 1 || first + line > slice.size() ||
            log.find("Parse Error", at) == std::string::npos) {
          trouble[k] = 1;
          break;
        }
        refused[k].insert(slice[first + line - 1]);
        first += line;
      }
    });
  }
  for (std::thread &w : workers) w.join();
  std::set<std::string> all;
  for (int k = 0; k < slices; k++) {
    all.insert(refused[k].begin(), refused[k].end());
    *failed |= trouble[k] != 0;
  }
  return all;
}

// The export's list of reserved words is the one of the POV-Ray this machine has: among every
// name its program holds, povray itself refuses exactly the listed ones.
TEST(PovIdentifiers, TheReservedWordsAreThoseOfTheInstalledPovray) {
  int status = -1;
  std::string program = run_command("command -v povray", &status);
  ASSERT_EQ(0, status) << "povray is not installed (scripts/packages.txt lists it)";
  program = read_file_bytes(program.substr(0, program.find('\n')));
  ASSERT_FALSE(program.empty());
  std::vector<std::string> words = povray_word_candidates(program);
  std::set<std::string> listed(kPovReservedWords, kPovReservedWords + kPovReservedWordCount);
  for (const std::string &word : listed)
    EXPECT_TRUE(std::binary_search(words.begin(), words.end(), word)) << word << " not in povray";
  bool failed = false;
  std::set<std::string> refused = refused_by_povray(words, &failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(listed, refused);
  EXPECT_TRUE(std::is_sorted(kPovReservedWords, kPovReservedWords + kPovReservedWordCount,
                             [](const char *a, const char *b) { return strcmp(a, b) < 0; }));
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

class OnTheTrack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string home = make_temp_folder("pov-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
    ASSERT_TRUE(race_harness_setup(nullptr, 0, 1, 0));  // a time trial loads the track
  }
  static void TearDownTestSuite() { race_harness_close(); }
  void SetUp() override {
    screen_width = screen_height = 600;
    editor_open(track_terrain);
    editor_zoom.value = 3;  // pick unit 1.92 ft, h 0.96 ft
  }
  void TearDown() override { editor_close(); }
  void press(int tool, float x, float z) {
    editor.current_tool = tool;
    editor.update_counter = 0;
    editor_tool_press(x, z);
  }
};

TEST_F(OnTheTrack, KeysReachTheToolsAndThePanelTakesWhatIsOverIt) {
  named_keys.cursor_left = 0x2000;
  named_keys.left = 0x114b;
  cursor_x = cursor_y = 300;  // over the map
  editor.pointer_last_x = editor.pointer_last_y = -1;
  EXPECT_EQ(0, editor_key_event(kKeyTabChar, 1));
  EXPECT_EQ(1, editor_key_event(kKeyBackspaceChar, 1));
  EXPECT_STREQ("No more undo levels!", editor.status_text);
  editor_choose_tool(TOOL_SMOOTH);
  EXPECT_EQ(1, editor_key_event('1', 1));
  EXPECT_STREQ("Pressed 0x31 ('1')", editor.status_text);
  EXPECT_EQ(1, editor_key_event('2', 1));
  EXPECT_EQ(TOOL_SNAP, editor.current_tool);
  EXPECT_STREQ("OK", editor.status_text);
  editor_zoom.value = 1;
  for (int i = 0; i < 20; i++) editor_key_event('=', 1);
  EXPECT_FLOAT_EQ(11, editor_zoom.value);
  for (int i = 0; i < 40; i++) editor_key_event('-', 1);
  EXPECT_FLOAT_EQ(-3, editor_zoom.value);
  editor_zoom.value = 3;
  float x = editor.view_x;
  EXPECT_EQ(1, editor_key_event(named_keys.left, 1));
  EXPECT_FLOAT_EQ(x - track_terrain->extent / 32, editor.view_x);

  // A left press on the map starts a stroke; over a panel widget it acts on the widget and the
  // frame loop still gets the event.
  EXPECT_EQ(1, editor_key_event(named_keys.cursor_left, 1));
  EXPECT_EQ(1, editor.pressed_target);
  EXPECT_EQ(1, editor_key_event(named_keys.cursor_left, 0));
  EXPECT_EQ(0, editor.pressed_target);
  editor_tool_buttons[TOOL_RAISE].rect = WidgetRect{0, 0, 100, 20};
  cursor_x = 50, cursor_y = 10;
  EXPECT_EQ(0, editor_key_event(named_keys.cursor_left, 1));
  EXPECT_EQ(TOOL_RAISE, editor.current_tool);
  EXPECT_EQ(0x10000 + TOOL_RAISE, editor.pressed_target);
  editor_key_event(named_keys.cursor_left, 0);
  // 's' over the panel goes to the widget under the pointer, not to the save sequence.
  editor.status_text = "OK";
  EXPECT_EQ(1, editor_key_event('s', 1));
  EXPECT_STREQ("Pressed 0x73 ('s')", editor.status_text);
  editor_tool_buttons[TOOL_RAISE].rect = kClearedRect;
}

TEST_F(OnTheTrack, CopyGradientAndSetFromTerrain) {
  editor_new_gradient();
  Gradient *g = editor_selected_gradient();
  g->x0 = 0, g->z0 = 0, g->x1 = 100, g->z1 = 0;
  ProfilePoint p = {50, 3};
  uint8_t curve = SEGMENT_CURVE;
  grow_array_append(g->points, &p);
  grow_array_append(g->segment_types, &curve);
  editor_copy_gradient();
  ASSERT_EQ(2, editor.gradient_list->count);
  const Gradient &copy = grow_array_get<Gradient>(editor.gradient_list, 1);
  EXPECT_FLOAT_EQ(0, copy.x0);
  EXPECT_FLOAT_EQ(-10, copy.z0);
  EXPECT_FLOAT_EQ(100, copy.x1);
  EXPECT_FLOAT_EQ(-10, copy.z1);
  ASSERT_EQ(3, copy.points->count);
  EXPECT_FLOAT_EQ(3, grow_array_get<ProfilePoint>(copy.points, 2).height);

  // Over ground made flat at 7 ft the profile is its two ends joined by a Line.
  Terrain *t = track_terrain;
  std::vector<float> saved(t->heights, t->heights + (size_t)t->vertex_count * t->vertex_count);
  for (size_t k = 0; k < saved.size(); k++) t->heights[k] = 7;
  editor.backup_dirty = 1;
  editor_take_snapshot();
  editor_set_gradient_from_terrain();
  g = editor_selected_gradient();
  ASSERT_EQ(2, g->points->count);
  EXPECT_FLOAT_EQ(7, grow_array_get<ProfilePoint>(g->points, 0).height);
  EXPECT_FLOAT_EQ(100, grow_array_get<ProfilePoint>(g->points, 1).distance);
  EXPECT_EQ(SEGMENT_LINE, grow_array_get<uint8_t>(g->segment_types, 0));
  std::copy(saved.begin(), saved.end(), t->heights);
  editor.backup_dirty = 1;
  editor_take_snapshot();
}

TEST_F(OnTheTrack, ASavedEditLoadsAgain) {
  Terrain *t = track_terrain;
  int n = t->vertex_count;
  editor_strength.value = 2;
  editor_radius.value = 40;
  float x = 300, z = 300;
  editor.current_tool = TOOL_RAISE;
  editor_tool_press(x, z);
  editor_tool_drag(x, z);
  editor_tool_release();
  int i = (int)(x / t->spacing), j = (int)(z / t->spacing);
  float raised = t->heights[j * n + i];
  ASSERT_TRUE(editor_save_track());
  EXPECT_STREQ("Saved!", editor.status_text);
  editor_close();
  track_unload();
  ASSERT_TRUE(track_load());
  EXPECT_NEAR(raised, track_terrain->heights[j * n + i], 0.01f);
  editor_open(track_terrain);
}

TEST_F(OnTheTrack, AGateHandleDraggedBehindItsCentreTurnsTheGate) {
  ASSERT_GT(timing_gate_count, 0);
  TimingGate &g = timing_gate_array[0];
  float length = hypotf(g.direction[0], g.direction[2]);
  float ux = g.direction[0] / length, uz = g.direction[2] / length, radius = g.radius;
  press(TOOL_TIMING_GATE, g.centre[0] + ux * radius, g.centre[2] + uz * radius);
  ASSERT_EQ(0, editor.selected_gate);
  ASSERT_EQ(2, editor.drag_mode);
  editor_tool_drag(g.centre[0] - ux * radius, g.centre[2] - uz * radius);
  EXPECT_NEAR(-ux, g.direction[0] / g.radius, 1e-4);
  EXPECT_NEAR(-uz, g.direction[2] / g.radius, 1e-4);
  EXPECT_NEAR(radius, g.radius, 1e-3);
  editor_tool_drag(g.centre[0], g.centre[2]);  // onto the centre: the gate keeps its shape
  EXPECT_NEAR(radius, g.radius, 1e-3);
  EXPECT_TRUE(isfinite(g.direction[0]) && isfinite(g.direction[2]));
}

TEST_F(OnTheTrack, StatuesTurnByTheirAngleModes) {
  ASSERT_GT(statue_list->count, first_track_statue);
  Statue &s = grow_array_get<Statue>(statue_list, first_track_statue);
  float r = editor_pick_unit();
  const struct {
    float angle;
    bool turns;
    float offset;  // added to the new heading
  } cases[] = {{4, false, 0}, {-7, true, -4 * (float)M_PI}, {0.5f, true, 0}};
  for (const auto &c : cases) {
    s.angle = c.angle;
    press(TOOL_STATUES, s.x - 4 * r * sinf(c.angle), s.z - 4 * r * cosf(c.angle));
    ASSERT_EQ(first_track_statue, editor.selected_statue) << c.angle;
    ASSERT_EQ(2, editor.drag_mode);
    editor_tool_drag(s.x + 10, s.z);  // the handle to the statue's +x side
    EXPECT_FLOAT_EQ(c.turns ? atan2f(-10, 0) + c.offset : c.angle, s.angle) << c.angle;
  }
  // Moving it reseats it on the ground.
  press(TOOL_STATUES, s.x, s.z);
  ASSERT_EQ(1, editor.drag_mode);
  editor_tool_drag(s.x + 20, s.z + 5);
  EXPECT_FLOAT_EQ(terrain_height_at(track_terrain, s.x, s.z) + s.y_offset, s.y);
}

TEST_F(OnTheTrack, BillboardsAreCopiedInRowsAndOnlyTheTracksOwnDeleted) {
  ASSERT_GT(billboard_list->count, first_track_billboard);
  int count = billboard_list->count;
  Billboard first = grow_array_get<Billboard>(billboard_list, first_track_billboard);
  editor.template_billboard = first_track_billboard - 1;
  press(TOOL_BILLBOARDS, first.x + 0.5f, first.z);  // beside it: select it, place nothing
  EXPECT_EQ(first_track_billboard, editor.template_billboard);
  EXPECT_EQ(-1, editor.last_billboard);
  EXPECT_FLOAT_EQ(first.y_offset, editor_billboard_height.value);
  EXPECT_EQ(count, billboard_list->count);

  float x = 100, z = 100, width = first.size * first.aspect;
  press(TOOL_BILLBOARDS, x, z);
  ASSERT_EQ(count, editor.last_billboard);
  for (float step = 0.25f; step <= 10 * width; step += 0.25f) editor_tool_drag(x + step, z);
  int placed = billboard_list->count - count;
  EXPECT_GE(placed, 9);
  for (int i = count; i < billboard_list->count; i++)
    for (int j = i + 1; j < billboard_list->count; j++)
      EXPECT_GE(fabsf(grow_array_get<Billboard>(billboard_list, i).x -
                      grow_array_get<Billboard>(billboard_list, j).x),
                width - 1e-3f);

  // A clod's or flagger's billboard stays; a track billboard goes.
  const Billboard &fixed = grow_array_get<Billboard>(billboard_list, first_track_billboard - 1);
  editor.template_billboard = first_track_billboard - 2;
  int before = billboard_list->count;
  editor_delete_billboard(fixed.x, fixed.z);
  EXPECT_EQ(before, billboard_list->count);
  editor_delete_billboard(x, z);
  EXPECT_EQ(before - 1, billboard_list->count);
}

TEST_F(OnTheTrack, PaintedTilesGetTheirTransitionCorners) {
  Terrain *t = track_terrain;
  int side = 1 << t->size_exponent;
  auto all = [&](int c, int r, int material) {
    int m[4];
    if (!tile_corner_materials(t, t->tile_map[r * side + c], m)) return false;
    return m[0] == material && m[1] == material && m[2] == material && m[3] == material;
  };
  // A tile of plain material 0 with plain neighbours all round.
  int column = -1, row = -1;
  for (int r = 2; r < side - 2 && column < 0; r++)
    for (int c = 2; c < side - 2 && column < 0; c++) {
      bool plain = true;
      for (int dr = -1; dr <= 1; dr++)
        for (int dc = -1; dc <= 1; dc++) plain = plain && all(c + dc, r + dr, 0);
      if (plain) column = c, row = r;
    }
  ASSERT_GE(column, 0);
  editor_tile.value = 1;
  editor_radius.value = 1;  // 0.32 ft: one tile centre
  float cx = (2 * column + 1) * t->spacing, cz = (2 * row + 1) * t->spacing;
  press(TOOL_TILEMAP_EDIT, cx, cz);
  editor_tool_drag(cx, cz);
  EXPECT_TRUE(all(column, row, 1));
  // Each neighbour's corners that touch the painted tile are the new material, the others not.
  static const int kNeighbours[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                        {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
  for (const auto &nb : kNeighbours) {
    int m[4];
    ASSERT_TRUE(tile_corner_materials(t, t->tile_map[(row + nb[1]) * side + column + nb[0]], m));
    for (int k = 0; k < 4; k++)
      EXPECT_EQ((nb[2] & (8 >> k)) ? 1 : 0, m[k]) << nb[0] << "," << nb[1] << " corner " << k;
  }
  EXPECT_EQ(1, t->modified);
}

// The keys of the object tools act at the pointer: 'd' copies the selected statue there, 'x'
// and Delete take away only the track's own statues and billboards.
TEST_F(OnTheTrack, ObjectKeysAtThePointer) {
  ASSERT_GT(first_track_statue, 0);
  auto point_at = [](float x, float z) {
    editor.view_x = x, editor.view_z = z;
    cursor_x = screen_width / 2, cursor_y = screen_height / 2;
    editor.pointer_last_x = editor.pointer_last_y = -1;
  };
  editor_choose_tool(TOOL_STATUES);
  editor.selected_statue = first_track_statue;
  const Statue original = grow_array_get<Statue>(statue_list, first_track_statue);
  int statues = statue_list->count;
  point_at(200, 260);
  EXPECT_EQ(1, editor_key_event('d', 1));
  ASSERT_EQ(statues + 1, statue_list->count);
  const Statue &copy = grow_array_get<Statue>(statue_list, statues);
  EXPECT_FLOAT_EQ(200, copy.x);
  EXPECT_FLOAT_EQ(260, copy.z);
  EXPECT_FLOAT_EQ(original.angle, copy.angle);
  EXPECT_EQ(original.model, copy.model);
  EXPECT_EQ(first_track_statue, editor.selected_statue);  // the copy is not selected
  EXPECT_EQ(1, editor_key_event('x', 1));
  EXPECT_EQ(statues, statue_list->count);
  // A start-gate statue stays.
  const Statue &gate = grow_array_get<Statue>(statue_list, 0);
  point_at(gate.x, gate.z);
  EXPECT_EQ(1, editor_key_event(kKeyDeleteChar, 1));
  EXPECT_EQ(statues, statue_list->count);

  editor_choose_tool(TOOL_BILLBOARDS);
  const Billboard b = grow_array_get<Billboard>(billboard_list, first_track_billboard);
  int billboards = billboard_list->count;
  point_at(b.x, b.z);
  EXPECT_EQ(1, editor_key_event(kKeyDeleteChar, 1));
  EXPECT_EQ(billboards - 1, billboard_list->count);
  grow_array_append(billboard_list, &b);
}

// The Height slider lifts the template billboard off the ground by its value.
TEST_F(OnTheTrack, TheHeightSliderLiftsTheTemplateBillboard) {
  editor_choose_tool(TOOL_BILLBOARDS);
  editor.template_billboard = first_track_billboard;
  Billboard &b = grow_array_get<Billboard>(billboard_list, first_track_billboard);
  float offset = b.y_offset;
  editor_billboard_height.value = 2;
  editor.hovered_widget = 23;  // the Height slider
  named_keys.right = 0x114d;
  editor_widget_action(named_keys.right);
  EXPECT_FLOAT_EQ(2.25f, editor_billboard_height.value);
  EXPECT_FLOAT_EQ(2.25f, b.y_offset);
  EXPECT_FLOAT_EQ(terrain_height_at(track_terrain, b.x, b.z) + 2.25f, b.y);
  editor_billboard_height.value = offset;
  editor_set_billboard_height();
  editor.hovered_widget = -1;
}

// Set From Terrain samples the ground every grid spacing along the gradient and keeps only the
// points the shape needs: straight runs become Lines between their ends, and on a curve the
// points that lie close to the chord of their neighbours go.
TEST_F(OnTheTrack, SetFromTerrainThinsItsSamples) {
  Terrain *t = track_terrain;
  int n = t->vertex_count;
  float s = t->spacing, x0 = 40 * s, z = 40 * s, length = 64 * s;
  std::vector<float> saved(t->heights, t->heights + (size_t)n * n);
  const struct {
    const char *name;
    float (*height)(float d, float length);  // d: distance from the gradient's start
    int points_min, points_max;
    int lines;  // segments expected to be Line
  } cases[] = {
      {"plane", [](float d, float) { return 3 + 0.1f * d; }, 2, 2, 1},
      {"ridge", [](float d, float l) { return 20 - 0.2f * fabsf(d - l / 2); }, 3, 3, 2},
      {"parabola", [](float d, float l) { return 0.4f * (d - l / 2) * (d - l / 2) / l; }, 4, 60, 0},
  };
  for (const auto &c : cases) {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) t->heights[j * n + i] = c.height(i * s - x0, length);
    editor.backup_dirty = 1;
    editor_take_snapshot();
    editor_new_gradient();
    Gradient *g = editor_selected_gradient();
    g->x0 = x0, g->z0 = z, g->x1 = x0 + length, g->z1 = z;
    editor_set_gradient_from_terrain();
    int count = g->points->count;
    EXPECT_GE(count, c.points_min) << c.name;
    EXPECT_LE(count, c.points_max) << c.name;
    int lines = 0;
    for (int k = 0; k + 1 < count; k++)
      lines += grow_array_get<uint8_t>(g->segment_types, k) == SEGMENT_LINE;
    EXPECT_EQ(c.lines, lines) << c.name;
    EXPECT_FLOAT_EQ(length, grow_array_get<ProfilePoint>(g->points, count - 1).distance) << c.name;
    for (float d = 0; d <= length; d += s / 2)
      EXPECT_NEAR(c.height(d, length), gradient_profile_value(d), 0.1f) << c.name << " at " << d;
  }
  std::copy(saved.begin(), saved.end(), t->heights);
  editor.backup_dirty = 1;
  editor_take_snapshot();
}

// A save that fails at one file still writes the files after it, and says it failed.
TEST_F(OnTheTrack, ASaveThatFailsPartWaySaysSo) {
  std::string folder = std::string(search_folder(0)) + track_dir;
  run_command("mkdir -p '" + folder + "/statues' && rm -f '" + folder + "/edinfo'");
  editor_new_gradient();
  EXPECT_FALSE(editor_save_track());
  EXPECT_STREQ("Save failed!", editor.status_text);
  EXPECT_NE("", read_file_bytes(folder + "/edinfo"));
  EXPECT_NE("", read_file_bytes(folder + "/timing_gates"));
  run_command("rmdir '" + folder + "/statues'");
  EXPECT_TRUE(editor_save_track());
  EXPECT_STREQ("Saved!", editor.status_text);
}

// The Decals tool on a decal list of its own: pick, move, turn, paint along the pointer's path,
// add in every orientation, delete with the keys.
class DecalsOnTheTrack : public OnTheTrack {
 protected:
  void SetUp() override {
    OnTheTrack::SetUp();
    Terrain *t = track_terrain;
    saved_list = t->decal_list;
    t->decal_list = grow_array_create(sizeof(Decal), 16);
    Decal d = {};
    d.width = d.height = 4;
    d.x = 500, d.z = 500, d.size = 2, d.aspect = 1;
    d.angle = 0.3f, d.sin_angle = sinf(d.angle), d.cos_angle = cosf(d.angle);
    grow_array_append(t->decal_list, &d);
    decal_index_rebuild(t);
    editor.selected_decal = 0;
    editor_decal_spacing.value = 0.75;  // a step of 1.5 ft
    editor_hide_different.selected = 0;
    editor.current_tool = TOOL_DECALS;
  }
  void TearDown() override {
    grow_array_free(track_terrain->decal_list);
    track_terrain->decal_list = saved_list;
    decal_index_rebuild(track_terrain);
    OnTheTrack::TearDown();
  }
  Decal &decal(int i) { return grow_array_get<Decal>(track_terrain->decal_list, i); }
  int count() { return track_terrain->decal_list->count; }
  bool indexed_near(int i, float x, float z) {
    GrowArray *near = decals_in_rect(track_terrain, x - 1, z - 1, x + 1, z + 1);
    for (int k = 0; near && k < near->count; k++)
      if (grow_array_get<int>(near, k) == i) return true;
    return false;
  }
  GrowArray *saved_list = nullptr;
};

TEST_F(DecalsOnTheTrack, PickMoveTurnAndPaint) {
  float r = editor_pick_unit();
  press(TOOL_DECALS, 500.3f, 499.7f);
  ASSERT_EQ(1, editor.drag_mode);
  editor_tool_drag(900, 950);
  EXPECT_FLOAT_EQ(900, decal(0).x);
  EXPECT_TRUE(indexed_near(0, 900, 950));
  EXPECT_FALSE(indexed_near(0, 500, 500));
  // The handle lies 4r behind the heading; dragged round the decal it turns it.
  press(TOOL_DECALS, 900 - 4 * r * decal(0).sin_angle, 950 - 4 * r * decal(0).cos_angle);
  ASSERT_EQ(2, editor.drag_mode);
  editor_tool_drag(900 - 10 * sinf(1.0f), 950 - 10 * cosf(1.0f));
  EXPECT_NEAR(1.0f, decal(0).angle, 1e-5);
  EXPECT_NEAR(sinf(1.0f), decal(0).sin_angle, 1e-5);
  EXPECT_EQ(1, count());

  // Pressing on bare ground lays a copy there; dragging lays one each step along the path.
  editor_orientation.selected = 2;  // Flow
  press(TOOL_DECALS, 300, 300);
  ASSERT_EQ(2, count());
  EXPECT_EQ(1, editor.selected_decal);
  for (float x = 300; x <= 330; x += 0.25f) editor_tool_drag(x, 300);
  EXPECT_GE(count(), 2 + 30 / 2);
  EXPECT_LE(count(), 2 + 30 / 1.5f + 1);
  for (int i = 2; i < count(); i++) {
    EXPECT_GE(decal(i).x - decal(i - 1).x, 1.5f) << i;
    EXPECT_NEAR(-M_PI / 2, decal(i).angle, 1e-4) << i;  // facing back along the path
  }
}

TEST_F(DecalsOnTheTrack, AddedInEveryOrientation) {
  Terrain *t = track_terrain;
  int n = t->vertex_count;
  float s = t->spacing;
  std::vector<float> saved(t->heights, t->heights + (size_t)n * n);
  // A gentle slope of 1 in 1000 rising towards +x around (700, 700), flat ground around
  // (800, 800).
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      float x = i * s, z = j * s;
      if (fabsf(x - 700) < 20 && fabsf(z - 700) < 20) t->heights[j * n + i] = 5 + 0.001f * x;
      if (fabsf(x - 800) < 20 && fabsf(z - 800) < 20) t->heights[j * n + i] = 5;
    }
  const Decal d = decal(0);
  float half = 0.75f;  // half a step
  float bx = d.x - half * d.sin_angle, bz = d.z - half * d.cos_angle;  // Flow2's back end
  const struct {
    int orientation;
    float px, pz;
    float angle;  // NAN: any angle in -pi..pi
    float dx, dz;  // the new decal's offset from the pointer
  } cases[] = {
      {0, 510, 504, 0.3f, 0, 0},
      {1, 510, 504, NAN, 0, 0},
      {2, 510, 504, atan2f(-10, -4), 0, 0},
      {3, 510, 504, atan2f(-(510 - bx), -(504 - bz)), half * sinf(atan2f(-(510 - bx), -(504 - bz))),
       half * cosf(atan2f(-(510 - bx), -(504 - bz)))},
      {4, 700, 700, atan2f(-1, 0), 0, 0},  // the normal leans downhill, towards -x
      {4, 800, 800, 0, 0, 0},              // flat ground
  };
  for (const auto &c : cases) {
    editor.selected_decal = 0;
    editor_orientation.selected = c.orientation;
    int before = count();
    editor_add_decal(c.px, c.pz, 0);
    ASSERT_EQ(before + 1, count()) << c.orientation;
    const Decal &a = decal(count() - 1);
    EXPECT_EQ(count() - 1, editor.selected_decal);
    if (isnan(c.angle)) {
      EXPECT_TRUE(a.angle >= -M_PI && a.angle <= M_PI) << a.angle;
    } else {
      EXPECT_NEAR(c.angle, a.angle, 1e-4) << c.orientation << " at " << c.px;
    }
    EXPECT_NEAR(sinf(a.angle), a.sin_angle, 1e-6);
    EXPECT_NEAR(c.px + c.dx, a.x, 1e-3) << c.orientation;
    EXPECT_NEAR(c.pz + c.dz, a.z, 1e-3) << c.orientation;
    EXPECT_TRUE(indexed_near(count() - 1, a.x, a.z));
  }
  std::copy(saved.begin(), saved.end(), t->heights);
}

TEST_F(DecalsOnTheTrack, KeysLayAndDeleteDecals) {
  auto point_at = [](float x, float z) {
    editor.view_x = x, editor.view_z = z;
    cursor_x = screen_width / 2, cursor_y = screen_height / 2;
    editor.pointer_last_x = editor.pointer_last_y = -1;
  };
  editor_orientation.selected = 0;
  // 'd' lays a copy one step from the selected decal towards the pointer, five times.
  point_at(540, 500);
  for (int i = 0; i < 5; i++) EXPECT_EQ(1, editor_key_event('d', 1));
  ASSERT_EQ(6, count());
  EXPECT_NEAR(507.5f, decal(5).x, 1e-3);
  // Delete and 'x' take the one under the pointer and leave the key to the frame loop too; the
  // selection follows its decal down the list.
  point_at(decal(3).x, decal(3).z);
  EXPECT_EQ(0, editor_key_event(kKeyDeleteChar, 1));
  EXPECT_EQ(5, count());
  EXPECT_EQ(4, editor.selected_decal);
  EXPECT_EQ(0, editor_key_event('x', 1));  // nothing under the pointer any more
  EXPECT_EQ(5, count());
  // 'X' clears 50 ft around the pointer; a decal beyond stays.
  Decal far = decal(0);
  far.x = 600;
  grow_array_append(track_terrain->decal_list, &far);
  decal_index_insert(track_terrain, count() - 1);
  point_at(510, 500);
  EXPECT_EQ(1, editor_key_event('X', 1));
  ASSERT_EQ(1, count());
  EXPECT_FLOAT_EQ(600, decal(0).x);
  EXPECT_EQ(0, editor.selected_decal);
}

// The default track exported with 'p' and never saved: its ground lives in the base archive, and
// the export puts the picture the scene reads into the scene's own folder, where the track's
// next load does not look.
TEST_F(OnTheTrack, TheExportRendersUnmirrored) {
  ASSERT_NE(nullptr, track_terrain);
  ASSERT_NE(nullptr, track_dir);
  Terrain *t = track_terrain;
  screen_width = screen_height = 600;
  editor_open(t);
  std::string folder = std::string(search_folder(0)) + track_dir;
  remove((folder + "/terrain.png").c_str());  // an earlier case of this run may have saved
  std::string stored = data_bytes("@rabbithill/terrain.png");
  ASSERT_FALSE(stored.empty());
  cursor_x = cursor_y = 300;  // over the map, not the panel
  EXPECT_EQ(1, editor_key_event('p', 1));
  EXPECT_STREQ("Pov!", editor.status_text);
  // The track's own picture, and none beside the track's files: the next load reads the
  // archive's ground, as it did before.
  EXPECT_TRUE(stored == read_file_bytes(folder + "/track.pov.d/terrain.png"));
  EXPECT_NE(0, access((folder + "/terrain.png").c_str(), F_OK));
  EXPECT_TRUE(stored == data_bytes("@rabbithill/terrain.png"));
  std::string pov = read_file_bytes(folder + "/track.pov");
  ASSERT_FALSE(pov.empty());
  EXPECT_NE(std::string::npos, pov.find("#declare statues = union {"));
  EXPECT_NE(std::string::npos, pov.find("#declare ground = height_field {"));

  // Every model is declared once under an identifier of its own.
  std::set<std::string> ids;
  for (size_t at = pov.find("#declare "); at != std::string::npos; at = pov.find("#declare ", at + 1)) {
    size_t name = at + 9, end = pov.find(" = ", name);
    if (end == std::string::npos || pov.compare(end, 8, " = mesh2") != 0) continue;
    std::string id = pov.substr(name, end - name);
    EXPECT_TRUE(ids.insert(id).second) << id;
  }
  EXPECT_FALSE(ids.empty());

  // The billboards call macros named after their pictures: a small sphere stands in for each.
  std::set<std::string> macros;
  for (size_t at = pov.find("()\n"); at != std::string::npos; at = pov.find("()\n", at + 1)) {
    size_t start = pov.rfind('\t', at);
    if (start != std::string::npos) macros.insert(pov.substr(start + 1, at - start - 1));
  }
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
  // povray takes no space in a path, quoted or not: it is given names without any.
  std::string out = spaceless_alias(getenv("KX_TEST_OUTPUT")) + "/editor_pov.png";
  int status = -1;
  std::string log = run_command("cd '" + spaceless_alias(folder) + "' && povray -D +A0.3 +W" +
                                    std::to_string(size) + " +H" + std::to_string(size) +
                                    " +Iwrap.pov +O'" + out + "' 2>&1",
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
