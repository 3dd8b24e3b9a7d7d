// The generated default track loaded whole, out of the base archive, with a GL context (skipped
// without a display): twice in a row with an unload between, its lists in their order, its
// digest checked against openssl over the same files, and its statues and billboards saved
// back byte for byte. Its own executable: the data folder is this build's bin/ and the home
// folder a private one, from the first file on.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "services/ripemd160.h"
#include "services/small.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const std::string kStage = KX_DATA_STAGE_DIR;
std::string home;

class DataEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    home = make_temp_folder("track-load-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
  }
};
::testing::Environment *const data_environment =
    ::testing::AddGlobalTestEnvironment(new DataEnvironment);

// The last word of every line of the staged "statues" file: the shape names.
std::vector<std::string> statue_shapes(const std::string &statues) {
  std::vector<std::string> names;
  std::istringstream lines(statues);
  std::string line;
  while (std::getline(lines, line)) {
    size_t space = line.find_last_of(' ');
    if (space != std::string::npos) names.push_back(line.substr(space + 1));
  }
  return names;
}

// RIPEMD-160 by openssl over the files that define the track, in their order.
std::string expected_digest() {
  const std::string track = kStage + "/rabbithill/";
  std::string bytes;
  for (const char *file :
       {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates"})
    bytes += read_file_bytes(track + file);  // a missing file adds nothing
  std::string statues = read_file_bytes(track + "statues");
  bytes += statues;
  // Shapes in statue order, each once: the start gates' first, then the track's own.
  std::vector<std::string> seen = {"@startgate.shp"};
  for (const std::string &name : statue_shapes(statues)) {
    bool known = false;
    for (const std::string &s : seen) known |= s == name;
    if (!known && name != "null") seen.push_back(name);
  }
  for (const std::string &name : seen) bytes += read_file_bytes(kStage + "/" + name.substr(1));
  std::string path = make_temp_folder("track-digest") + "/defining-files";
  EXPECT_TRUE(write_file_bytes(path, bytes));
  int status = -1;
  std::string out = run_command("openssl dgst -ripemd160 -r '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  return out.substr(0, 40);
}

int lines_of(const std::string &text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

int clods_handed;
void count_clod(void *, int clod, int billboard) { clods_handed += clod == billboard; }
const char *long_name(void *, const char *folder) {
  return strcmp(folder, "rabbithill") ? nullptr : "Rabbit Hill";
}

TEST(TrackLoad, TheGeneratedTrackLoadsTwiceSavesItsObjectsAndKeepsItsDigest) {
  ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
  Window *window = window_open_gl("track test", 320, 240, 32, 0, 24, 0, 0);
  ASSERT_NE(window, nullptr);
  const std::string digest = expected_digest();
  const std::string statues = read_file_bytes(kStage + "/rabbithill/statues");
  const std::string billboards = read_file_bytes(kStage + "/rabbithill/billboards");
  ASSERT_GT(lines_of(statues), 20);
  ASSERT_GT(lines_of(billboards), 20);
  const std::string decals = read_file_bytes(kStage + "/rabbithill/decals");
  ASSERT_GT(lines_of(decals), 20);
  track_load_hooks.clod_billboard = count_clod;
  track_load_hooks.long_name = long_name;
  for (int round = 0; round < 2; round++) {
    clods_handed = 0;
    track_dir = "rabbithill";
    ASSERT_EQ(track_load(), 1) << round;
    EXPECT_STREQ(track_long_name, "Rabbit Hill");
    char hex[41];
    digest_to_hex(track_digest.bytes, hex);
    EXPECT_EQ(std::string(hex), digest) << round;
    // Start gates first, then the track's statues; the clods' billboards, then the track's.
    ASSERT_GT(starting_gate_count, 0);
    EXPECT_EQ(first_track_statue, starting_gate_count);
    EXPECT_EQ(statue_list->count, starting_gate_count + lines_of(statues));
    EXPECT_EQ(first_track_billboard, kClodBillboards);
    EXPECT_EQ(billboard_list->count, kClodBillboards + lines_of(billboards));
    EXPECT_EQ(billboard_draw_order->count, 2 * billboard_list->count);
    EXPECT_EQ(clods_handed, kClodBillboards);
    for (int i = 0; i < statue_list->count; i++) {
      const Statue &s = grow_array_get<Statue>(statue_list, i);
      EXPECT_NE(s.model, nullptr) << i;
      EXPECT_NE(s.texture, 0u) << i;
      EXPECT_NE(s.shape, nullptr) << i;
    }
    for (int i = first_track_billboard; i < billboard_list->count; i++)
      EXPECT_NE(grow_array_get<Billboard>(billboard_list, i).texture, 0u) << i;
    // Every decal with its picture: the bound on the decals' pictures leaves a real track whole.
    ASSERT_NE(track_terrain->decal_list, nullptr);
    EXPECT_EQ(track_terrain->decal_list->count, lines_of(decals)) << round;
    int entries = 0;
    for (const GrowArray *cell : statue_grid) entries += cell->count;
    EXPECT_GE(entries, statue_list->count) << "every statue is in some cell";
    if (round == 0) {
      // Saved back through the game's own writers, the files are what the generator wrote.
      ASSERT_TRUE(statues_save());
      ASSERT_TRUE(billboards_save());
      std::string saved = home + "/Kestrax/rabbithill/";
      EXPECT_EQ(read_file_bytes(saved + "statues"), statues);
      EXPECT_EQ(read_file_bytes(saved + "billboards"), billboards);
      remove((saved + "statues").c_str());
      remove((saved + "billboards").c_str());
    }
    track_unload();
    EXPECT_EQ(statue_list, nullptr);
    EXPECT_EQ(billboard_list, nullptr);
    EXPECT_EQ(track_terrain->heights, nullptr);
  }
  track_load_hooks = TrackLoadHooks{};
  window_close_gl(window);
}

bool message_seen(const char *text) {
  for (const char *line : message_log_lines)
    if (strstr(line, text)) return true;
  return false;
}

TEST(TrackLoad, AHeightFieldLargerThanItsGroundIsRefusedBeforeItIsReadThrough) {
  ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
  Window *window = window_open_gl("track test", 320, 240, 32, 0, 24, 0, 0);
  ASSERT_NE(window, nullptr);
  // A "terrain.hf" of the home folder stands in for the track's own: sparse files of 2 GiB,
  // one of zeros and one of the real ground with a hole after it.
  std::string folder = home + "/Kestrax/rabbithill";
  ASSERT_EQ(run_command("mkdir -p '" + folder + "'"), "");
  std::string hf = folder + "/terrain.hf";
  const std::string real = read_file_bytes(kStage + "/rabbithill/terrain.hf");
  ASSERT_FALSE(real.empty());
  struct Case {
    std::string start;
    const char *message;
  } cases[] = {{"", "Bad height field parameters"}, {real, "'terrain.hf' is too large"}};
  for (const Case &c : cases) {
    ASSERT_TRUE(write_file_bytes(hf, c.start));
    ASSERT_EQ(truncate(hf.c_str(), 2LL << 30), 0);
    track_dir = "rabbithill";
    EXPECT_EQ(track_load(), 0);
    EXPECT_EQ(track_dir, nullptr);
    EXPECT_EQ(statue_list, nullptr);
    EXPECT_EQ(track_terrain->heights, nullptr);
    EXPECT_TRUE(message_seen(c.message)) << c.message;
  }
  // The ground as it was loads again.
  remove(hf.c_str());
  track_dir = "rabbithill";
  EXPECT_EQ(track_load(), 1);
  track_unload();
  window_close_gl(window);
}

}  // namespace
