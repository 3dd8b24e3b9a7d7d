// The "timing_gates" file: sections, normalising the lap entries, when a course counts as
// complete, saving it back, and the lap arithmetic on a track without a course.
#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

#include <string>

#include "terrain/terrain.h"
#include "terrain_fixtures.h"

namespace {

int sections_asked = -1;

// Counts the databases asked for (0 sections lets the previous one go).
void remember(void *user, int sections) {
  if (sections == 0) return;
  *(int *)user += 1;
  sections_asked = sections;
}

class Gates : public ::testing::Test {
 protected:
  void SetUp() override {
    line_database_reset = remember;
    line_database_user = &calls;
    clear_messages();
  }
  void TearDown() override {
    timing_gates_free();
    line_database_reset = nullptr;
  }
  int load(const std::string &text) {
    // A deep folder, as a player's data folder may be: the refusals still show their reason.
    std::string folder = make_temp_folder("gates") + "/" + std::string(150, 'g');
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/timing_gates";
    write_file_bytes(path, text);
    calls = 0;
    sections_asked = -1;
    return timing_gates_load(path.c_str());
  }
  int calls = 0;
};

const char kCourse[] =
    "startinggate:\n"
    "[10 0 20] 4.0\n"
    "[14 0.5 20] 3.14159265\n"
    "[18 0 20] -1.5\n"
    "checkpoints:\n"
    "20 [100 1 100] [1 0 0]\n"
    "20 [200 2 100] [0 0 1]\n"
    "15.5 [200 3 200] [-1 0 0]\n"
    "20 [100 4 200] [0 0 -1]\n"
    "12 [50 5 50] [1 0 1]\n"
    "firstlap:\n"
    "-4 1 100002\n"
    "normallap:\n"
    "1 100007 3 4\n";

TEST_F(Gates, ACompleteCourse) {
  ASSERT_TRUE(load(kCourse));
  ASSERT_EQ(starting_gate_count, 3);
  EXPECT_FLOAT_EQ(starting_gate_pos[1][1], 0.5f);
  EXPECT_NEAR(starting_gate_yaw[0], 4.0f - 6.2831853f, 1e-5f);
  EXPECT_FLOAT_EQ(starting_gate_yaw[1], 3.14159265f);  // pi itself stays
  EXPECT_FLOAT_EQ(starting_gate_yaw[2], -1.5f);
  EXPECT_EQ(starting_gate_statue[0], -1);  // no track objects yet
  ASSERT_EQ(timing_gate_count, 5);
  EXPECT_FLOAT_EQ(timing_gate_array[2].radius, 15.5f);
  EXPECT_FLOAT_EQ(timing_gate_array[2].centre[2], 200.0f);
  EXPECT_FLOAT_EQ(timing_gate_array[4].direction[2], 1.0f);
  ASSERT_EQ(first_lap_length, 3);
  ASSERT_EQ(normal_lap_length, 4);
  // -4 is the first gate, timed; 100007 with five gates is gate 4, untimed.
  const int expect[] = {0, 1, 100002, 1, 100004, 3, 4};
  for (int i = 0; i < 7; i++) EXPECT_EQ(lap_sequence[i], expect[i]) << i;
  EXPECT_EQ(first_lap_timed, 2);
  EXPECT_EQ(normal_lap_timed, 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sections_asked, 5);
  // Passes run through the first lap, then the later lap over and over.
  EXPECT_EQ(lap_sequence_entry(2), 100002);
  EXPECT_EQ(lap_sequence_entry(3), 1);
  EXPECT_EQ(lap_sequence_entry(3 + 4 * 10 + 1), 100004);
  EXPECT_EQ(line_section_index(1), 1);
  EXPECT_EQ(line_section_index(2), 2);
  EXPECT_EQ(line_section_index(2 + 3 * 7 + 2), 4);
}

TEST_F(Gates, SaveAndLoadAgain) {
  ASSERT_TRUE(load(kCourse));
  std::string path = make_temp_folder("gates-saved") + "/timing_gates";
  ASSERT_TRUE(timing_gates_save_to(path.c_str()));
  std::string text = read_file_bytes(path);
  EXPECT_NE(text.find("startinggate:\n[10.000000 0.000000 20.000000] -2.283185\n"), std::string::npos) << text;
  EXPECT_NE(text.find("firstlap:\n0 1 100002 \nnormallap:\n1 100004 3 4 \n"), std::string::npos) << text;
  timing_gates_free();
  ASSERT_TRUE(timing_gates_load(path.c_str()));
  EXPECT_EQ(starting_gate_count, 3);
  EXPECT_EQ(timing_gate_count, 5);
  EXPECT_FLOAT_EQ(timing_gate_array[1].centre[0], 200.0f);
  EXPECT_EQ(lap_sequence[4], 100004);
  EXPECT_EQ(normal_lap_timed, 3);
  EXPECT_FALSE(timing_gates_save_to("/proc/no-such-folder/timing_gates"));
  EXPECT_TRUE(message_seen("Can't open 'timing_gates'"));
}

TEST_F(Gates, GatesThatCannotBeRacedOnAreRefusedByLine) {
  // On a 512 ft field: gates off the field, or whose numbers overflowed, never reach the course.
  ASSERT_TRUE(terrain_create_flat(track_terrain, 7, 2.0f));
  std::string text =
      "startinggate:\n"
      "[10 0 20] 0\n"
      "[1e30 0 20] 0\n"         // line 3: far outside the field
      "[14 0 20] 1e39\n"        // line 4: a heading too large for a float
      "[18 0 -0.5] 0\n"         // line 5: just off the edge
      "[16 0 30] 7\n"
      "checkpoints:\n"
      "20 [100 1 100] [1 0 0]\n"
      "20 [600 1 100] [1 0 0]\n"  // line 9
      "1e39 [200 1 200] [0 0 1]\n"  // line 10
      "20 [200 1 200] [0 0 1]\n"
      "20 [512 1 0] [0 0 1]\n"   // the far corner is still on the field
      "firstlap:\n0\nnormallap:\n0 1 2\n";
  ASSERT_TRUE(load(text));
  ASSERT_EQ(starting_gate_count, 2);
  EXPECT_FLOAT_EQ(starting_gate_pos[1][0], 16.0f);
  EXPECT_NEAR(starting_gate_yaw[1], 7 - 6.2831853f, 1e-5f);
  ASSERT_EQ(timing_gate_count, 3);
  EXPECT_FLOAT_EQ(timing_gate_array[1].centre[0], 200.0f);
  EXPECT_FLOAT_EQ(timing_gate_array[2].centre[0], 512.0f);
  for (int line : {3, 4, 5, 9, 10}) {
    std::string expect = "timing_gates line " + std::to_string(line) + ": ignoring ";
    EXPECT_TRUE(message_seen(expect.c_str())) << expect;
  }
  EXPECT_TRUE(message_seen("lies outside the field"));
  terrain_free(track_terrain);
}

TEST_F(Gates, IncompleteCoursesPublishNothing) {
  struct Case {
    const char *text;
    int starting;
  };
  const Case cases[] = {
      {"startinggate:\n[1 0 1] 0\n[2 0 1] 0\n", 2},                               // gates only
      {"checkpoints:\n5 [1 0 1] [1 0 0]\nfirstlap:\n100000\nnormallap:\n100000\n", 0},  // untimed
      {"checkpoints:\n5 [1 0 1] [1 0 0]\nnormallap:\n0\n", 0},                    // no first lap
      {"checkpoints:\nfirstlap:\n0\nnormallap:\n0\n", 0},                         // no gates
      {"startinggate:\n[1 0 1] 0\nfirstlap:\n0\n", 1},                            // no checkpoints
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(load(c.text)) << c.text;
    EXPECT_EQ(starting_gate_count, c.starting) << c.text;
    EXPECT_EQ(timing_gate_count, 0);
    EXPECT_EQ(timing_gate_array, nullptr);
    EXPECT_EQ(lap_sequence, nullptr);
    EXPECT_EQ(first_lap_length + normal_lap_length + first_lap_timed + normal_lap_timed, 0);
    EXPECT_EQ(calls, 0);
    // Nothing downstream divides by an empty lap.
    EXPECT_EQ(lap_sequence_entry(5), -1);
    EXPECT_EQ(line_section_index(5), -1);
  }
}

TEST_F(Gates, TheHundredAndSixtyFirstStartingGateEndsTheFile) {
  std::string text = "startinggate:\n";
  for (int i = 0; i < 161; i++) text += "[" + std::to_string(i) + " 0 5] 0\n";
  text += "checkpoints:\n5 [1 0 1] [1 0 0]\nfirstlap:\n0\nnormallap:\n0\n";
  EXPECT_FALSE(load(text));
  EXPECT_EQ(starting_gate_count, 160);
  EXPECT_EQ(timing_gate_count, 0);
}

TEST_F(Gates, AMissingFileLeavesNoGatesOfTheTrackBefore) {
  ASSERT_TRUE(load(kCourse));
  EXPECT_FALSE(timing_gates_load("/nonexistent/timing_gates"));
  EXPECT_EQ(starting_gate_count, 0);
  EXPECT_EQ(timing_gate_count, 0);
  EXPECT_FALSE(message_seen("timing_gates"));
}

}  // namespace
