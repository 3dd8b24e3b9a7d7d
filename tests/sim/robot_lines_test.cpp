// The robot line memory: lines files written and read back, files that must be refused, the
// expected-time rule, the choice of the line to give up and the thinning of crowded sections.
#include "sim/robot_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "services/vfs.h"
#include "support/test_files.h"
#include "terrain/terrain.h"

namespace {

// A database of sections sections in the track folder "linetrack", learning on.
class LineMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    robot_lines_resize(3);
    saved_track = track_dir;
    saved_first = first_lap_timed;
    // A folder of this process's own: the suites run side by side in one home folder.
    name = "linetrack-" + std::to_string(getpid());
    track_dir = name.c_str();
    learn_lines = 1;
    folder = std::string(search_folder(0)) + name + "/";
    run_command("mkdir -p '" + folder + "' && rm -f '" + folder + "'lines_*");
  }
  void TearDown() override {
    run_command("rm -rf '" + folder + "'");
    robot_lines_resize(0);
    track_dir = saved_track;
    first_lap_timed = saved_first;
    learn_lines = 0;
  }
  void write(const char *name, const std::string &text) {
    ASSERT_TRUE(write_file_bytes(folder + name, text));
  }
  std::string name, folder;
  const char *saved_track = nullptr;
  int saved_first = 0;
};

// Puts a line of count points from (x0, z0) going +x into slot, with the given times.
void fill(LineRecord *slot, int count, float x0, float z0, int pair_time, int runs = 0,
          int failures = 0, int pair_sum = 0) {
  empty_line_record(slot);
  slot->points = (LinePoint *)malloc(sizeof(LinePoint) * count);
  for (int i = 0; i < count; i++) slot->points[i] = LinePoint{x0 + 4.0f * i, 1, z0, 20.5f, 0.25f};
  slot->point_count = count;
  slot->section_time = pair_time / 2;
  slot->pair_time = pair_time;
  slot->runs = runs;
  slot->failures = failures;
  slot->pair_time_sum = pair_sum;
  slot->section_time_sum = pair_sum / 2;
  slot->line_id = ++line_id_counter;
}

int lines_in(int section) {
  int n = 0;
  for (const LineRecord &slot : line_sections[section].slots) n += line_in_use(&slot);
  return n;
}

TEST_F(LineMemory, SavesAndReadsBackEveryLine) {
  fill(&line_sections[0].slots[0], 3, 10, 20, 900, 7, 2, 6000);
  fill(&line_sections[0].slots[4], 2, -5, 8, 1200);
  fill(&line_sections[2].slots[44], 1, 0, 0, 640);
  line_sections[2].slots[44].points[0].speed = -12.5f;  // airborne
  ASSERT_EQ(save_robot_lines("lines_expert"), 1);
  std::string text = read_file_bytes(folder + "lines_expert");
  // The section counts and each line's statistics stand on their own lines.
  EXPECT_EQ(text.substr(0, 21), "ct03 3\n2\n3 450 900 7 ");
  EXPECT_NE(text.find("[10.000000 1.000000 20.000000] 20.500000 0.250000\n"), std::string::npos);
  EXPECT_NE(text.find("\n0\n1\n1 320 640 0 1000000 1000000 0 0 0\n"), std::string::npos);

  empty_robot_lines();
  int last_id = line_id_counter;
  ASSERT_EQ(load_robot_lines("lines_expert"), 3);
  // Slots fill in order, so the line of slot 4 comes back in slot 1, and the last section's
  // single line in slot 0; ids are given afresh.
  const LineRecord &a = line_sections[0].slots[0], &b = line_sections[0].slots[1];
  const LineRecord &c = line_sections[2].slots[0];
  EXPECT_EQ(a.point_count, 3);
  EXPECT_EQ(a.pair_time, 900);
  EXPECT_EQ(a.runs, 7);
  EXPECT_EQ(a.failures, 2);
  EXPECT_EQ(a.pair_time_sum, 6000);
  EXPECT_FLOAT_EQ(a.points[2].x, 18);
  EXPECT_FLOAT_EQ(a.points[1].lean, 0.25f);
  EXPECT_EQ(b.point_count, 2);
  EXPECT_FLOAT_EQ(b.points[0].x, -5);
  EXPECT_EQ(c.point_count, 1);
  EXPECT_FLOAT_EQ(c.points[0].speed, -12.5f);
  EXPECT_EQ(lines_in(1), 0);
  EXPECT_EQ(a.line_id, last_id + 1);
  EXPECT_EQ(c.line_id, last_id + 3);
}

TEST_F(LineMemory, ASaveCutShortKeepsTheLinesSavedBefore) {
  write("lines_amateur", "ct03 3\n0\n0\n0\n");
  fill(&line_sections[0].slots[0], 40, 10, 20, 900);
  // A disk that fills up: no file may grow past 64 bytes; stdio sees it only at the close.
  struct rlimit saved, small;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  small = saved;
  small.rlim_cur = 64;
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int written = save_robot_lines("lines_amateur");
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(read_file_bytes(folder + "lines_amateur"), "ct03 3\n0\n0\n0\n");
  EXPECT_EQ("", temporaries_left(folder)) << "no temporary file is left";
}

TEST_F(LineMemory, SavingWithoutLearningLeavesTheFile) {
  write("lines_novice", "ct03 3\n0\n0\n0\n");
  fill(&line_sections[0].slots[0], 3, 10, 20, 900);
  learn_lines = 0;
  EXPECT_EQ(save_robot_lines("lines_novice"), 0);
  EXPECT_EQ(read_file_bytes(folder + "lines_novice"), "ct03 3\n0\n0\n0\n");
}

TEST_F(LineMemory, CraftedAndDamagedFilesAreRefusedCleanly) {
  const char *kLine = "2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[6 7 8] 9 10\n";
  struct Case {
    const char *what;
    std::string text;
    int stored;          // lines read into the database
    int section2_lines;  // lines that reached the last section
  } cases[] = {
      {"another section count", "ct03 2\n1\n" + std::string(kLine) + "0\n", 0, 0},
      {"not a lines file", "ct04 3\n", 0, 0},
      {"a count that would wrap",
       "ct03 3\n1\n" + std::string(kLine) + "1\n214748365 1 2 3 4 5 6 7 8\n[1 2 3] 4 5\n1\n" +
           kLine,
       1, 0},
      {"a count far beyond any line", "ct03 3\n1\n2000000000 1 2 3 4 5 6 7 8\n", 0, 0},
      {"a negative count", "ct03 3\n1\n-5 1 2 3 4 5 6 7 8\n1\n" + std::string(kLine), 0, 0},
      {"points cut short", "ct03 3\n1\n3 1 2 3 4 5 6 7 8\n[1 2 3] 4 5\n[1 2", 0, 0},
      {"statistics cut short", "ct03 3\n2\n" + std::string(kLine) + "2 100 200", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    empty_robot_lines();
    write("lines_amateur", c.text);
    EXPECT_EQ(load_robot_lines("lines_amateur"), c.stored);
    EXPECT_EQ(lines_in(0) + lines_in(1) + lines_in(2), c.stored);
    EXPECT_EQ(lines_in(2), c.section2_lines);
    for (int s = 0; s < 3; s++) {
      for (const LineRecord &slot : line_sections[s].slots) {
        // A slot without points is empty through and through.
        if (!slot.points) {
          EXPECT_EQ(slot.point_count, 0);
        }
      }
    }
  }
}

TEST_F(LineMemory, ASectionOfFiftyLinesKeepsFortyFiveAndStaysInStep) {
  std::string text = "ct03 3\n50\n";
  for (int i = 0; i < 50; i++)
    text += "1 " + std::to_string(100 + i) + " 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n";
  text += "0\n1\n1 7 8 0 1000000 1000000 0 0 0\n[9 9 9] 9 9\n";
  write("lines_expert", text);
  EXPECT_EQ(load_robot_lines("lines_expert"), 46);
  EXPECT_EQ(lines_in(0), 45);
  EXPECT_EQ(line_sections[0].slots[44].section_time, 144);
  EXPECT_EQ(line_sections[2].slots[0].section_time, 7);
}

TEST_F(LineMemory, PointsThatAreNotNumbersAndOverlongSectionsNeverReachTheMemory) {
  auto line = [](int count, const char *point) {
    std::string text = std::to_string(count) + " 100 200 0 1000000 1000000 0 0 0\n";
    for (int i = 0; i < count; i++) text += point;
    return text;
  };
  // Section 0: a good line, one with a height and one with a speed beyond any float, another
  // good one.
  // Section 1: lines of 3000 points: only two fit in the section's points. Section 2 stays in
  // step after both.
  std::string text = "ct03 3\n4\n" + line(2, "[1 2 3] 4 5\n") + line(2, "[1 1e99 3] 4 5\n") +
                     line(3, "[1 2 3] -1e60 5\n") + line(2, "[6 7 8] 9 10\n");
  text += "4\n";
  for (int i = 0; i < 4; i++) text += line(3000, "[1 2 3] 4 5\n");
  text += "1\n" + line(2, "[9 9 9] 9 9\n");
  write("lines_novice", text);
  EXPECT_EQ(load_robot_lines("lines_novice"), 5);
  ASSERT_EQ(lines_in(0), 2);
  EXPECT_EQ(line_sections[0].slots[1].points[0].x, 6);  // the kept lines fill the slots in order
  EXPECT_EQ(lines_in(1), kMaxSectionPoints / 3000);
  ASSERT_EQ(lines_in(2), 1);
  EXPECT_EQ(line_sections[2].slots[0].points[0].x, 9);
  for (int s = 0; s < 3; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      for (int i = 0; i < slot.point_count; i++) {
        EXPECT_TRUE(std::isfinite(slot.points[i].y) && std::isfinite(slot.points[i].speed));
      }
    }
  }
}

TEST_F(LineMemory, LongLearningIsScaledDown) {
  write("lines_expert",
        "ct03 3\n2\n"
        "1 1 1 70000 1 1 3500000 7000000 1\n[0 0 0] 1 0\n"
        "1 1 1 10 1 1 999999999 999999999 200000\n[0 0 0] 1 0\n0\n0\n");
  ASSERT_EQ(load_robot_lines("lines_expert"), 2);
  const LineRecord &a = line_sections[0].slots[0], &b = line_sections[0].slots[1];
  EXPECT_EQ(a.runs, 35000);
  EXPECT_EQ(a.pair_time_sum, 3500000);
  EXPECT_EQ(a.section_time_sum, 1750000);
  EXPECT_EQ(a.failures, 0);
  // Halved three times (10, 5, 2, 1 runs) until the sum fits, means kept.
  EXPECT_EQ(b.runs, 1);
  EXPECT_EQ(b.failures, 25000);
  EXPECT_EQ(b.pair_time_sum, 99999999);
  EXPECT_EQ(b.section_time_sum, 99999999);
}

TEST(LineExpectedTime, FollowsTheRuleAndNeverOverflows) {
  struct Case {
    int pair_time, runs, failures, pair_sum, expected;
  } cases[] = {
      {1000000, 0, 0, 0, 1250000},     // an empty slot
      {1000, 0, 0, 0, 1250},           // untested: 5/4 of the recorded time
      {1000, 0, 3, 0, 1250 + 640},     // untested with a failure
      {1000, 4, 0, 4000, 1000},        // the mean of the runs
      {1000, 3, 1, 3000, 1000 + 160},  // plus 640 weighted by the failure share
      {INT_MAX, 0, 1, 0, INT_MAX},     // 5/4 of a huge time saturates
      {0, 1, -1, INT_MAX, INT_MAX},    // a file's negative failures: no division by 0
      {0, 2, INT_MAX, INT_MAX, INT_MAX / 2 + 639},
  };
  for (const Case &c : cases) {
    LineRecord slot = {};
    slot.pair_time = c.pair_time;
    slot.runs = c.runs;
    slot.failures = c.failures;
    slot.pair_time_sum = c.pair_sum;
    EXPECT_EQ(line_expected_time(&slot), c.expected) << c.pair_time << " " << c.runs;
  }
}

// Fills section 0 with 45 lines starting 1 ft apart in pairs (so they share their starts; the
// last one is alone): the first good_lines good and slow (expected 2000 + i), the others
// untested (5/4 of 900 + i).
void fill_section(int good_lines) {
  for (int i = 0; i < kLineSlots; i++) {
    int good = i < good_lines;
    fill(&line_sections[0].slots[i], 2, (float)(i / 2) * 10, (float)(i % 2), good ? 0 : 900 + i,
         good ? 1 : 0, 0, good ? 2000 + i : 0);
  }
}

TEST_F(LineMemory, EvictionSparesGoodLinesWhileTheyAreFew) {
  // 30 good: every line is a candidate, and the good line of 2029 ticks is the slowest.
  fill_section(30);
  EXPECT_EQ(choose_line_to_evict(0), 29);
  // 10 good: only the 35 others; the slowest of them is the last (5/4 of 944 = 1180), but it
  // has a start of its own (3/4: 885), so 43 (5/4 of 943 = 1178) goes.
  fill_section(10);
  EXPECT_EQ(choose_line_to_evict(0), 43);
  // Nothing to give up in an empty section or one out of range.
  EXPECT_EQ(choose_line_to_evict(1), -1);
  EXPECT_EQ(choose_line_to_evict(3), -1);
  EXPECT_EQ(choose_line_to_evict(-1), -1);
}

TEST(SegmentsCross, SidesSeenFromAbove) {
  LinePoint a = {0, 0, 0, 0, 0}, b = {10, 5, 0, 0, 0};
  LinePoint above = {5, 0, -3, 0, 0}, below = {5, 99, 3, 0, 0}, on = {20, 0, 0, 0, 0};
  EXPECT_TRUE(segments_cross_xz(&a, &b, &above, &below));
  EXPECT_TRUE(segments_cross_xz(&a, &b, &below, &above));
  EXPECT_FALSE(segments_cross_xz(&a, &b, &above, &above));
  // A point on the line counts with the non-negative side: here the side of `below`.
  EXPECT_FALSE(segments_cross_xz(&a, &b, &on, &below));
  EXPECT_TRUE(segments_cross_xz(&a, &b, &on, &above));
}

TEST_F(LineMemory, ACrowdedFirstLapSectionLosesItsMostCrossedLine) {
  first_lap_timed = 1;
  // 44 parallel lines along +x, 3 ft apart in z, and in slot 20 one diagonal across them all.
  for (int i = 0; i < 44; i++) fill(&line_sections[0].slots[i], 4, 0, 3.0f * i, 800 + 10 * i);
  LineRecord &diagonal = line_sections[0].slots[20];
  empty_line_record(&diagonal);
  diagonal.points = (LinePoint *)malloc(sizeof(LinePoint) * 2);
  diagonal.points[0] = LinePoint{1, 0, -1, 10, 0};
  diagonal.points[1] = LinePoint{11, 0, 140, 10, 0};
  diagonal.point_count = 2;
  diagonal.pair_time = 100;
  diagonal.section_time = 50;
  diagonal.line_id = ++line_id_counter;
  // The repeating lap's sections are never thinned.
  for (int i = 0; i < 45; i++) fill(&line_sections[1].slots[i], 2, 0, 3.0f * i, 800);
  thin_crowded_sections();
  EXPECT_FALSE(line_in_use(&line_sections[0].slots[20]));
  // Then the slowest of the rest (all untested, none good): 1230 ticks in slot 43.
  EXPECT_FALSE(line_in_use(&line_sections[0].slots[43]));
  EXPECT_EQ(lines_in(0), 42);
  EXPECT_EQ(lines_in(1), 45);
}

TEST_F(LineMemory, LinesAreFoundByIdAndIdZeroIsNoLine) {
  fill(&line_sections[1].slots[3], 2, 0, 0, 800);
  int id = line_sections[1].slots[3].line_id;
  EXPECT_EQ(find_line_record(1, id), &line_sections[1].slots[3]);
  EXPECT_EQ(find_line_record(0, id), nullptr);
  EXPECT_EQ(find_line_record(1, 0), nullptr);  // empty slots carry id 0
  EXPECT_EQ(find_line_record(7, id), nullptr);
}

}  // namespace
