// The track's objects without a GL context: statues and billboards with their files, the
// statue grid, the flaggers, the names track files may hand to the file layer, and track
// loading that fails. Shapes come from a private data folder holding the generated ".shp" files
// (and no pictures, so no texture is ever made).
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/quit.h"
#include "services/load_failures.h"
#include "services/model.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "shapes/shape.h"
#include "support/inflate_count.h"
#include "support/png_bytes.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain_fixtures.h"

namespace {

std::string data_folder;

// The data folder must be named before the first file is opened.
class DataEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    data_folder = make_temp_folder("track-objects-data");
    const std::string stage = KX_DATA_STAGE_DIR;
    for (const char *file : {"haybale.shp", "startgate.shp", "tuffblock.shp"})
      ASSERT_TRUE(write_file_bytes(data_folder + "/" + file, read_file_bytes(stage + "/" + file)));
    // One sphere of radius 200 ft: it covers the whole middle of a 512 ft field.
    ASSERT_TRUE(write_file_bytes(data_folder + "/huge.shp", "1\n0 0 0 200 1 2500 250\n"));
    // Files that do not read, each cut short: a PNG whose rows end early, a compressed PPM and a
    // compressed model whose data end early. And sound models.
    ASSERT_TRUE(write_file_bytes(data_folder + "/cut.png", png_with_rows(256, 256, 128, 0)));
    ASSERT_TRUE(write_file_bytes(data_folder + "/cut.ppm",
                                 "P6\n256 256\n255\n" + std::string(256 * 128 * 3, 'x')));
    std::string vertices;
    for (int i = 0; i < 4000; i++) vertices += "0.5 0.25 0.125 0 0 1 0.5 0.5\n";
    ASSERT_TRUE(write_file_bytes(data_folder + "/broken.qm", "QM1\n32 1 1 1 1 5000 1\n" + vertices));
    int status = -1;
    run_command("gzip -9 -n " + shell_quoted(data_folder + "/cut.ppm") + " " +
                    shell_quoted(data_folder + "/broken.qm"),
                &status);
    ASSERT_EQ(0, status);
    const std::string triangle = "QM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n"
                                 "0 1 0 0 0 1 0 1\n0 1 2\n";
    for (const char *model : {"/cube.qm", "/quitting.qm", "/spelt.qm"})
      ASSERT_TRUE(write_file_bytes(data_folder + model, triangle));
    setenv("ZR_HOME", data_folder.c_str(), 1);
  }
};
::testing::Environment *const data_environment =
    ::testing::AddGlobalTestEnvironment(new DataEnvironment);

// The lists of a loading track on a flat 512 ft field at height 0, made and freed here.
class TrackObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terrain_create_flat(track_terrain, 7, 2));
    billboard_list = grow_array_create(sizeof(Billboard), 16);
    billboard_draw_order = grow_array_create(sizeof(int), 16);
    statue_list = grow_array_create(sizeof(Statue), 16);
    course_flagger_list = grow_array_create(sizeof(CourseFlagger), 16);
    for (GrowArray *&cell : statue_grid) cell = grow_array_create(sizeof(int), 16);
    clear_messages();
  }
  void TearDown() override {
    // What an unload frees, without the GL side of the ground.
    for (int i = 0; i < statue_list->count; i++) free(statue(i).shape);
    for (GrowArray **list : {&billboard_list, &billboard_draw_order, &statue_list,
                             &course_flagger_list}) {
      grow_array_free(*list);
      *list = nullptr;
    }
    for (GrowArray *&cell : statue_grid) {
      grow_array_free(cell);
      cell = nullptr;
    }
    terrain_free(track_terrain);
    timing_gate_count = 0;
  }
  static Statue &statue(int i) { return grow_array_get<Statue>(statue_list, i); }
  static Billboard &billboard(int i) { return grow_array_get<Billboard>(billboard_list, i); }
  static std::string file(const char *tag, const std::string &text) {
    std::string path = make_temp_folder(tag) + "/file";
    EXPECT_TRUE(write_file_bytes(path, text));
    return path;
  }
};

TEST(TrackNames, OnlyDataNamesAndPlainRelativeNamesReachTheFiles) {
  const struct {
    const char *name;
    bool ok;
  } cases[] = {
      {"@haybale.shp", true},         {"@rabbithill/dirt.png", true},
      {"!@tree-repeat.png", true},    {"objects/bale.shp", true},
      {"a..b.png", true},             {"@../../etc/passwd", false},
      {"@x/../../y", false},          {"/etc/passwd", false},
      {"@/etc/passwd", false},        {"..\\secret", false},
      {"x\\..\\..\\y", false},        {"!/abs.png", false},
      {"..", false},
  };
  for (const auto &c : cases) EXPECT_EQ(track_name_ok(c.name) != 0, c.ok) << c.name;
  EXPECT_TRUE(track_name_ok(nullptr));
}

TEST_F(TrackObjects, BillboardsTakeTheirColourPrefixAndStandOnTheGround) {
  const struct {
    const char *name;
    uint8_t r, g, b;
  } cases[] = {
      {"#ff8000#@nothing.png", 255, 128, 0},
      {"#ff80#@nothing.png", 255, 255, 255},  // four digits: no prefix
      {"#00zz00#x", 255, 255, 255},
      {"@nothing.png", 255, 255, 255},
  };
  for (const auto &c : cases) {
    int i = billboard_add(10, 1.5f, 20, 6, 2, c.name);
    ASSERT_EQ(i, billboard_list->count - 1);
    EXPECT_EQ(billboard(i).colour[0], c.r) << c.name;
    EXPECT_EQ(billboard(i).colour[1], c.g) << c.name;
    EXPECT_EQ(billboard(i).colour[2], c.b) << c.name;
    EXPECT_EQ(billboard(i).colour[3], 255) << c.name;
    EXPECT_FLOAT_EQ(billboard(i).y, 1.5f);
  }
  EXPECT_EQ(billboard_draw_order->count, 2 * billboard_list->count);
  int plain = billboard_add(0, 0, 0, 1, 1, nullptr);
  EXPECT_EQ(plain, billboard_list->count - 1);
  EXPECT_EQ(billboard(plain).texture, 0u);
}

TEST_F(TrackObjects, BillboardFilesReadUntilABrokenEntryAndWriteBack) {
  std::string path = file("billboards", "[1 2 3] 4 0.5 @a.png\n[5 6 7] 8 1 #ff8000#@b.png\n"
                                        "[9 10] 11 1 @c.png\n[1 1 1] 1 1 @d.png\n");
  ASSERT_TRUE(billboards_read(path.c_str()));
  ASSERT_EQ(billboard_list->count, 2);
  EXPECT_FLOAT_EQ(billboard(1).size, 8);
  EXPECT_EQ(billboard(1).colour[1], 128);
  EXPECT_FALSE(billboards_read("/nonexistent/billboards"));

  std::string out = make_temp_folder("billboards-out") + "/billboards";
  VfsFile *f = vfs_open(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const uint8_t white[4] = {255, 255, 255, 255}, orange[4] = {255, 128, 0, 255};
  billboard_write_line(f, 1, 2, 3, 4, 0.5f, white, "@a.png");
  billboard_write_line(f, 5, 6, 7, 8, 1, orange, "@b.png");
  vfs_close(f);
  EXPECT_EQ(read_file_bytes(out),
            "[1.000000 2.000000 3.000000] 4.000000 0.500000 @a.png\n"
            "[5.000000 6.000000 7.000000] 8.000000 1.000000 #ff8000#@b.png\n");
}

TEST_F(TrackObjects, StatueFilesWithNamesMissingBrokenAndUnsafe) {
  std::string path = file("statues",
                          "[100 0.5 200] 0.25 null null @haybale.shp\n"
                          "[110 0 200] 3.25 null null null\n"
                          "[120 0 200] 0 @nothing.qm @nothing.png @nothere.shp\n"
                          "[130 0 200] 0 null null @../haybale.shp\n"
                          "[140 0] 0 null null null\n"
                          "[150 0 200] 0 null null @haybale.shp\n");
  ASSERT_TRUE(statues_read(path.c_str()));
  ASSERT_EQ(statue_list->count, 4) << "the short fifth entry ends the file";
  const Statue &bale = statue(0);
  ASSERT_NE(bale.shape, nullptr);
  EXPECT_STREQ(get_shape_name(bale.shape), "@haybale.shp");
  EXPECT_FLOAT_EQ(bale.y, 0.5f);
  EXPECT_EQ(bale.facing, 0);
  EXPECT_NEAR(bale.orientation[0], cosf(0.25f), 1e-6);
  // A statue turned toward the camera stands upright with facing 2^angle.
  const Statue &facing = statue(1);
  EXPECT_EQ(facing.shape, nullptr);
  EXPECT_FLOAT_EQ(facing.facing, powf(2, 3.25f));
  for (int k = 0; k < 9; k++) EXPECT_EQ(facing.orientation[k], k % 4 == 0 ? 1 : 0);
  // No model: no texture either; a missing shape is reported and the statue stays.
  EXPECT_EQ(statue(2).model, nullptr);
  EXPECT_EQ(statue(2).texture, 0u);
  EXPECT_EQ(statue(2).shape, nullptr);
  EXPECT_TRUE(message_seen("Warning: missing shape file @nothere.shp"));
  // A name that climbs out of the data folders is never opened.
  EXPECT_EQ(statue(3).shape, nullptr);
  EXPECT_TRUE(message_seen("Warning: ignoring file name '@../haybale.shp'"));

  std::string out = make_temp_folder("statues-out") + "/statues";
  VfsFile *f = vfs_open(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  statue_write_line(f, 1, 0, 2, 0.5f, "@m.qm", nullptr, "@s.shp");
  vfs_close(f);
  EXPECT_EQ(read_file_bytes(out), "[1.000000 0.000000 2.000000] 0.500000 @m.qm null @s.shp\n");
}

TEST_F(TrackObjects, TheGridHoldsStatuesWithShapesInTheCellsTheyCover) {
  int bale = statue_add(20, 0, 20, 0, nullptr, nullptr, "@haybale.shp");    // corner
  int none = statue_add(256, 0, 256, 0, nullptr, nullptr, nullptr);         // no shape
  int huge = statue_add(256, 0, 256, 0, nullptr, nullptr, "@huge.shp");     // everything
  int edge = statue_add(160, 0, 300, 0, nullptr, nullptr, "@haybale.shp");  // x on a boundary
  statue_grid_rebuild();
  for (int cell = 0; cell < kStatueGridCells; cell++) {
    const GrowArray *list = statue_grid[cell];
    for (int i = 1; i < list->count; i++)
      EXPECT_LT(grow_array_get<int>(list, i - 1), grow_array_get<int>(list, i)) << cell;
    bool has_bale = false, has_none = false, has_huge = false, has_edge = false;
    for (int i = 0; i < list->count; i++) {
      int s = grow_array_get<int>(list, i);
      has_bale |= s == bale;
      has_none |= s == none;
      has_huge |= s == huge;
      has_edge |= s == edge;
    }
    EXPECT_EQ(has_bale, cell == 0) << cell;
    EXPECT_FALSE(has_none);
    EXPECT_TRUE(has_huge) << cell;
    int row = cell / kStatueGridSide, column = cell % kStatueGridSide;
    EXPECT_EQ(has_edge, row == statue_grid_cell(300, 512) && (column == 1 || column == 2)) << cell;
  }
  // Cells of 3/32 of the field over its middle three quarters, met exactly at their edges.
  EXPECT_EQ(statue_grid_cell(64, 512), 0);
  EXPECT_EQ(statue_grid_cell(112, 512), 1);
  EXPECT_EQ(statue_grid_cell(111.99f, 512), 0);
  EXPECT_EQ(statue_grid_cell(447.99f, 512), 7);
  EXPECT_EQ(statue_grid_cell(-1e9f, 512), 0);
  EXPECT_EQ(statue_grid_cell(1e9f, 512), 7);
  EXPECT_EQ(statue_grid_cell(NAN, 512), 0);
}

TEST_F(TrackObjects, FlaggersKeepWhatWasReadBeforeABrokenRecord) {
  const std::string starter = "[1 2 3] [4 5 6] 7 0.5 2.5 @s1.png @s2.png @s3.png @s4.png @s5.png\n";
  std::string starter_only =
      file("flaggers-a", starter + "[1 2 3] 7 broken @f1.png @f2.png @f3.png @f4.png\n");
  starter_flagger.billboard = finish_flagger.billboard = -1;
  ASSERT_TRUE(flaggers_read(starter_only.c_str()));
  EXPECT_EQ(starter_flagger.billboard, 0);
  EXPECT_FLOAT_EQ(starter_flagger.end[2], 6);
  EXPECT_FLOAT_EQ(starter_flagger.slide_time, 2.5f);
  EXPECT_FLOAT_EQ(billboard(0).size, 7);
  EXPECT_EQ(finish_flagger.billboard, -1);
  EXPECT_EQ(course_flagger_list->count, 0);

  timing_gate_count = 3;
  std::string full = file("flaggers-b",
                          starter + "[1 2 3] 7 0.5 @f1.png @f2.png @f3.png @f4.png\n"
                          "[10 0 10] 6 0.5 -5 99 1 -1 @c.png @c_down.png\n"
                          "[20 0 20] 6 0.5 0 1 2\n");
  ASSERT_TRUE(flaggers_read(full.c_str()));
  EXPECT_EQ(finish_flagger.billboard, 2);
  ASSERT_EQ(course_flagger_list->count, 1);
  const CourseFlagger &c = grow_array_get<CourseFlagger>(course_flagger_list, 0);
  EXPECT_EQ(c.billboard, 3);
  EXPECT_EQ(c.gates[0], -1);
  EXPECT_EQ(c.gates[1], 2);
  EXPECT_EQ(c.gates[2], 1);
  EXPECT_EQ(c.gates[3], -1);
  EXPECT_EQ(billboard_list->count, 4) << "nothing of the broken last record";
  EXPECT_FALSE(flaggers_read("/nonexistent/flaggers"));
}

// Objects of one file naming a file that does not read, in any letter case the file layer finds:
// it is read once for all of them, what one object naming it costs. The next load reads it again
// (the player may have mended it).
TEST_F(TrackObjects, AFileThatFailsIsReadOncePerLoadWhicheverObjectsNameIt) {
  const struct {
    const char *what;
    int (*read)(const char *path);
    const char *entry;  // printf pattern of one entry naming %s
    const char *name;
  } cases[] = {
      {"billboards' pictures", billboards_read, "[1 0 1] 6 2 @%s\n", "cut.png"},
      {"statues' pictures", statues_read, "[1 0 1] 0 @cube.qm @%s null\n", "cut.ppm"},
      {"statues' models", statues_read, "[1 0 1] 0 @%s null null\n", "broken.qm"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    char entry[200];
    snprintf(entry, sizeof entry, c.entry, c.name);
    std::string one = file("objects-once", entry), many;
    for (int i = 0; i < 20; i++) {
      snprintf(entry, sizeof entry, c.entry, letter_case(c.name, i).c_str());
      many += entry;
    }
    std::string all = file("objects-many", many);
    long long before = inflated_bytes();
    ASSERT_TRUE(c.read(one.c_str()));
    long long once = inflated_bytes() - before;
    ASSERT_GT(once, 50000) << "bytes decompressed for one object";
    for (int load = 0; load < 2; load++) {
      before = inflated_bytes();
      ASSERT_TRUE(c.read(all.c_str()));
      long long spent = inflated_bytes() - before;
      EXPECT_GE(spent, once) << "load " << load;
      EXPECT_LT(spent, 2 * once) << "load " << load;
    }
  }
  EXPECT_EQ(billboard_list->count, 41);
  EXPECT_EQ(statue_list->count, 82);
}

// A file that failed as one kind is not held against it as the other in the rest of the load: a
// statue whose model field names a picture by mistake leaves the picture to everything that
// shows pictures, and a billboard naming a model leaves the model to the statues.
TEST_F(TrackObjects, AFileThatFailsAsOneKindStillReadsAsTheOther) {
  ASSERT_TRUE(write_file_bytes(data_folder + "/rock.png", png_with_rows(4, 4, 4, 0)));
  ASSERT_TRUE(
      write_file_bytes(data_folder + "/plank.qm", read_file_bytes(data_folder + "/cube.qm")));
  load_failures_begin();  // the track's
  ASSERT_TRUE(statues_read(file("kinds-statues", "[1 0 1] 0 @rock.png null null\n").c_str()));
  ASSERT_EQ(statue_list->count, 1);
  EXPECT_EQ(statue(0).model, nullptr);
  EXPECT_EQ(texture_read_pixels("@rock.png"), 16);
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(image_get("@rock.png", &pixels, &w, &h), 1);
  EXPECT_EQ(w, 4);
  ASSERT_TRUE(billboards_read(file("kinds-billboards", "[1 0 1] 6 2 @plank.qm\n").c_str()));
  ASSERT_EQ(billboard_list->count, 1);
  EXPECT_EQ(billboard(0).texture, 0u);
  EXPECT_NE(model_get("@plank.qm"), nullptr);
  load_failures_end();
}

// Pictures stored compressed, which cannot seek, with a chunk that declares a gigabyte before
// their image data: ten statues and ten billboards naming ten copies, each cut 24 MiB into that
// chunk (a file of 110 KB), cost the load what the walk reads before it refuses them at the
// chunk, where reading the chunk through took 24 MiB twice a copy.
TEST_F(TrackObjects, CompressedPicturesWithAHugeChunkAreRefusedBeforeItIsRead) {
  std::string huge = png_with_rows(8, 8, 8, 0).substr(0, kPngHeaderEnd) + "\x40" +
                     std::string(3, '\0') + "prVt" + std::string(24 << 20, '\0');
  std::string packed = gzipped(huge);
  ASSERT_LT(packed.size(), 200000u);
  std::string statues, billboards;
  for (int i = 0; i < 10; i++) {
    std::string name = "huge" + std::to_string(i) + ".png";
    ASSERT_TRUE(write_file_bytes(data_folder + "/" + name + ".gz", packed));
    statues += "[1 0 1] 0 @cube.qm @" + name + " null\n";
    billboards += "[1 0 1] 6 2 @" + name + "\n";
  }
  long long before = inflated_bytes();
  ASSERT_TRUE(statues_read(file("huge-statues", statues).c_str()));
  ASSERT_TRUE(billboards_read(file("huge-billboards", billboards).c_str()));
  EXPECT_LT(inflated_bytes() - before, 1 << 20) << "bytes inflated";
  ASSERT_EQ(statue_list->count, 10);
  EXPECT_EQ(statue(9).texture, 0u);
  ASSERT_EQ(billboard_list->count, 10);
  EXPECT_EQ(billboard(9).texture, 0u);
}

// Statues naming one model in other spellings and letter cases share it, read once, and save it
// back under its plain name.
TEST_F(TrackObjects, ObjectsNamingOneFileInAnySpellingShareIt) {
  std::string path = file("statues-spelt", "[1 0 1] 0 @spelt.qm null null\n"
                                           "[2 0 1] 0 @./spelt.qm null null\n"
                                           "[3 0 1] 0 @.//./spelt.qm null null\n"
                                           "[4 0 1] 0 @.\\SPELT.qm null null\n");
  ASSERT_TRUE(statues_read(path.c_str()));
  ASSERT_EQ(statue_list->count, 4);
  ASSERT_NE(statue(0).model, nullptr);
  for (int i = 1; i < 4; i++) EXPECT_EQ(statue(i).model, statue(0).model) << i;
  EXPECT_STREQ(model_name(statue(2).model), "@spelt.qm");
}

// Once the game is asked to quit, the objects' files are read no further and no model is read
// through: the load ends at once and the shutdown follows.
TEST_F(TrackObjects, AQuittingGameReadsNoMoreObjectsOrModels) {
  std::string billboards = file("quit-billboards", "[1 0 1] 6 2 null\n[2 0 2] 6 2 null\n");
  std::string statues = file("quit-statues", "[1 0 1] 0 null null null\n[2 0 2] 0 null null null\n");
  std::string flaggers =
      file("quit-flaggers", "[1 2 3] [4 5 6] 7 0.5 2.5 @s1.png @s2.png @s3.png @s4.png @s5.png\n"
                            "[1 2 3] 7 0.5 @f1.png @f2.png @f3.png @f4.png\n"
                            "[10 0 10] 6 0.5 0 0 0 0 @c.png @c_down.png\n");
  quit_signal_received = 1;
  EXPECT_TRUE(billboards_read(billboards.c_str()));
  EXPECT_TRUE(statues_read(statues.c_str()));
  EXPECT_TRUE(flaggers_read(flaggers.c_str()));
  EXPECT_EQ(model_get("@quitting.qm"), nullptr);
  quit_signal_received = 0;
  EXPECT_EQ(billboard_list->count, 2) << "the starter's and the finish's, read before the loop";
  starter_flagger.billboard = finish_flagger.billboard = -1;
  EXPECT_EQ(statue_list->count, 0);
  EXPECT_EQ(course_flagger_list->count, 0);
  // The model was not held against its file.
  EXPECT_NE(model_get("@quitting.qm"), nullptr);
}

TEST_F(TrackObjects, HostileNumbersNeverReachTheRecords) {
  // A number too large for a float counts as infinite, and so does an angle whose facing value
  // 2^angle overflows: the entry is refused with its line.
  ASSERT_TRUE(statues_read(file("statues-hostile",
                                "[1e39 0 10] 0 null null null\n"
                                "[10 0 10] 200 null null null\n"
                                "[20 0 20] 0 null null null\n"
                                "[30 0 -1e39] 0 null null null\n")
                               .c_str()));
  ASSERT_EQ(statue_list->count, 1);
  EXPECT_FLOAT_EQ(statue(0).x, 20.0f);
  for (int line : {1, 2, 4}) {
    std::string text = "line " + std::to_string(line) + ": ignoring statue";
    EXPECT_TRUE(message_seen(text.c_str())) << text;
  }
  ASSERT_TRUE(billboards_read(
      file("billboards-hostile", "[5 0 5] 1e39 1 @b.png\n[6 0 5] 1 1 @b.png\n").c_str()));
  ASSERT_EQ(billboard_list->count, 1);
  EXPECT_FLOAT_EQ(billboard(0).x, 6.0f);
  EXPECT_TRUE(message_seen("line 1: ignoring billboard"));
  // A starter that cannot be used ends the flaggers: the finish depends on it.
  ASSERT_TRUE(flaggers_read(file("flaggers-hostile",
                                 "[0 0 0] [0 0 0] 1 1 1e39 @s.png @s.png @s.png @s.png "
                                 "@s.png\n[0 0 0] 1 1 @f.png @f.png @f.png @f.png\n")
                                .c_str()));
  EXPECT_EQ(starter_flagger.billboard, -1);
  EXPECT_EQ(finish_flagger.billboard, -1);
  EXPECT_EQ(billboard_list->count, 1);
  // Far off the field is no number problem: the statue stands upright there, finite throughout.
  ASSERT_TRUE(statues_read(file("statues-far", "[3e38 0 -3e38] 1 null null null\n").c_str()));
  ASSERT_EQ(statue_list->count, 2);
  const Statue &far = statue(1);
  std::vector<float> v = {far.x, far.y, far.z, far.facing};
  v.insert(v.end(), far.orientation, far.orientation + 9);
  for (float f : v) EXPECT_TRUE(isfinite(f));
}

// Every generated statue and billboard of the default track stands off the dirt of its course.
TEST(GeneratedTrack, ObjectsStandBesideTheCourse) {
  static Terrain ground;
  const std::string track = std::string(KX_DATA_STAGE_DIR) + "/rabbithill";
  ASSERT_TRUE(terrain_load_grid(&ground, track.c_str()));
  int objects = 0;
  for (const char *file : {"statues", "billboards"}) {
    std::string text = read_file_bytes(track + "/" + file);
    const char *p = text.c_str();
    float x, y, z;
    int used;
    while (sscanf(p, " [%f %f %f]%n", &x, &y, &z, &used) == 3) {
      EXPECT_NE(terrain_tile_at(&ground, x, z), 0) << file << " at " << x << " " << z;
      EXPECT_TRUE(x > 0 && z > 0 && x < ground.extent && z < ground.extent);
      objects++;
      p = strchr(p + used, '\n');
      if (!p) break;
    }
  }
  EXPECT_GT(objects, 100);
  terrain_free(&ground);
}

TEST(TrackLoad, AFailedLoadLeavesNothingBehind) {
  const char *folders[] = {"no-such-track", "../rabbithill", "/tmp", nullptr};
  for (const char *folder : folders) {
    track_dir = folder;
    EXPECT_EQ(track_load(), 0) << (folder ? folder : "null");
    EXPECT_EQ(track_dir, nullptr);
    EXPECT_EQ(track_long_name, nullptr);
    EXPECT_EQ(statue_list, nullptr);
    EXPECT_EQ(billboard_list, nullptr);
    EXPECT_EQ(statue_grid[0], nullptr);
    track_unload();
    track_unload();
  }
  // Statues and billboards outside a load have nowhere to go.
  EXPECT_EQ(statue_add(0, 0, 0, 0, nullptr, nullptr, "@haybale.shp"), -1);
  EXPECT_EQ(billboard_add(0, 0, 0, 1, 1, nullptr), -1);
}

}  // namespace
