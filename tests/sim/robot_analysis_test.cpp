// Robot line analysis: the circle through three points against the circumcentre worked out
// another way, the line chains against a search of every chain, and the chosen laps.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "sim/robot_analysis.h"
#include "sim/robot_lines.h"
#include "terrain/terrain.h"

namespace {

LinePoint at(float x, float z, float speed = 20) { return LinePoint{x, 0, z, speed, 0}; }

TEST(RobotAnalysis, TheCircleThroughThreePointsIsTheirCircumcentre) {
  // The circumcentre from the perpendicular bisectors solved as a 2 x 2 system (Cramer).
  const float cases[][6] = {
      {0, 0, 10, 0, 10, 10}, {3, -7, 40, 12, -25, 30}, {100, 100, 101, 103, 99, 107},
      {-500, 20, -480, 60, -450, 70}, {0, 0, 1, 0.001f, 2, 0.01f},
  };
  for (const auto &c : cases) {
    LinePoint a = at(c[0], c[1]), b = at(c[2], c[3]), d = at(c[4], c[5]);
    double bx = c[2] - c[0], bz = c[3] - c[1], cx = c[4] - c[0], cz = c[5] - c[1];
    double det = 2 * (bx * cz - bz * cx);
    double ux = (cz * (bx * bx + bz * bz) - bz * (cx * cx + cz * cz)) / det;
    double uz = (bx * (cx * cx + cz * cz) - cx * (bx * bx + bz * bz)) / det;
    float o[3];
    circle_through_points(o, &a, &b, &d);
    double r = hypot(ux, uz);
    EXPECT_NEAR(o[0], c[0] + ux, 1e-4 * r + 1e-3) << c[0];
    EXPECT_NEAR(o[2], c[1] + uz, 1e-4 * r + 1e-3) << c[0];
  }
  // In a straight line the centre stands a million chords off to the side.
  LinePoint a = at(0, 0), b = at(2, 0), d = at(4, 0);
  float o[3];
  circle_through_points(o, &a, &b, &d);
  EXPECT_FLOAT_EQ(o[0], 1);
  EXPECT_FLOAT_EQ(o[2], -2e6f);
}

// A course of 3 timed sections (1 on the first lap, 2 on the repeating one) whose lines run
// straight along +x in lanes 2 ft apart: a line hands over to a line of the next section in
// the same or a neighbouring lane, unless it ends far faster than that one starts.
struct Lanes : public ::testing::Test {
  void SetUp() override {
    first_lap_timed = 1;
    normal_lap_timed = 2;
    robot_lines_resize(3);
  }
  void TearDown() override {
    robot_lines_resize(0);
    first_lap_timed = normal_lap_timed = 0;
  }
  // Line slot of database section d in lane lane (z = 2 lane), starting at x = 10 d.
  void put(int d, int slot, int lane, float start_speed, float end_speed, int runs, int sum,
           int failures = 0) {
    LineRecord &r = line_sections[d].slots[slot];
    empty_line_record(&r);
    r.points = (LinePoint *)malloc(3 * sizeof(LinePoint));
    float x = 10.0f * d, z = 2.0f * lane;
    r.points[0] = at(x, z, start_speed);
    r.points[1] = at(x + 4, z, (start_speed + end_speed) / 2);
    r.points[2] = at(x + 8, z, end_speed);
    r.point_count = 3;
    r.runs = runs;
    r.section_time_sum = sum;
    r.failures = failures;
    r.line_id = ++line_id_counter;
  }
};

// The cheapest chain by trying every one: lines l0 (= s) .. l(count-1) of the run's sections,
// each followable by the next and the last by j of the section after.
long long brute_cost(int first, int count, int s, int j, int rule) {
  const int kUsed = 14;  // the slots the test fills; the others are empty
  std::vector<int> pick(count, 0);
  long long best = kLineChainImpossible;
  for (;;) {
    if (pick[0] == s) {
      long long total = 0;
      bool ok = true;
      for (int n = 0; n < count && ok; n++) {
        const LineRecord *line = &line_sections[line_section_index(first + n)].slots[pick[n]];
        const LineRecord *next =
            n + 1 < count ? &line_sections[line_section_index(first + n + 1)].slots[pick[n + 1]]
                          : &line_sections[line_section_index(first + count)].slots[j];
        ok = line_may_follow(line, next);
        total += line_cost(line, rule);
      }
      if (ok && total < best) best = total;
    }
    int n = 0;
    while (n < count && ++pick[n] == kUsed) pick[n++] = 0;
    if (n == count) return best;
  }
}

TEST_F(Lanes, ChainCostsMatchASearchOfEveryChain) {
  srand(7);
  // Six lines a section in random lanes 0..3, some slow at the start, with random results;
  // a few slots stay empty between them.
  for (int d = 0; d < 3; d++) {
    for (int k = 0; k < 6; k++) {
      int slot = k * 2 + (rand() % 2);
      float start = rand() % 4 == 0 ? 5 : 25, end = rand() % 3 == 0 ? 40 : 25;
      put(d, slot, rand() % 4, start, end, rand() % 8, 1000 + rand() % 3000, rand() % 3);
    }
  }
  static int cost[kLineSlots][kLineSlots];
  static unsigned char choice[2 * kLineSlots * kLineSlots];
  // Runs of 2 and 3 sections, one of them wrapping round the repeating lap.
  const int runs[][2] = {{0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}};
  for (int rule = 0; rule < kSkillRules; rule++) {
    for (const auto &run : runs) {
      line_chain_costs(choice, cost, run[0], run[1], rule);
      for (int s = 0; s < 14; s++) {
        for (int j = 0; j < 14; j++) {
          ASSERT_EQ(cost[s][j], brute_cost(run[0], run[1], s, j, rule))
              << "rule " << rule << " run " << run[0] << "+" << run[1] << " [" << s << "][" << j
              << "]";
        }
      }
    }
  }
}

TEST_F(Lanes, TheChosenLapIsTheCheapestRiddenLapAndNeedsFiveRuns) {
  // Repeating lap (sections 1, 2): lane 0 costs 1000 + 1000, lane 2 900 + 1200 (dearer), lane 5
  // cheaper still but its second line starts too slow to take over from 40 ft/s.
  put(1, 0, 0, 25, 25, 5, 5000);
  put(2, 0, 0, 25, 25, 5, 5000);
  put(1, 1, 2, 25, 25, 5, 4500);
  put(2, 1, 2, 25, 25, 5, 6000);
  put(1, 2, 5, 25, 40, 9, 900);
  put(2, 2, 5, 5, 25, 9, 900);
  // First lap: lane 1 hands over to lane 0; lane 5 is cheaper but cannot reach lane 0.
  put(0, 0, 5, 25, 25, 5, 100);
  put(0, 1, 1, 25, 25, 5, 2000);
  put(0, 2, 0, 25, 25, 4, 1000);  // four runs: costed 1000000 under rules 0 and 1
  analyze_all_lines();
  for (int rule = 0; rule < 2; rule++) {
    SCOPED_TRACE(rule);
    EXPECT_EQ(*chosen_line_slot(rule, 1), line_sections[1].slots[0].line_id);
    EXPECT_EQ(*chosen_line_slot(rule, 2), line_sections[2].slots[0].line_id);
    EXPECT_EQ(*chosen_line_slot(rule, 0), line_sections[0].slots[1].line_id);
  }
  // Under rule 2 one run is enough: the four-run line of the first lap is cheaper, but a line
  // with fewer than five runs is never handed to the robots.
  EXPECT_EQ(*chosen_line_slot(2, 0), 0);
  EXPECT_EQ(*chosen_line_slot(2, 1), line_sections[1].slots[0].line_id);

  // Without lines nothing is chosen under any rule.
  robot_lines_resize(3);
  analyze_all_lines();
  for (int rule = 0; rule < 3; rule++) {
    for (int d = 0; d < 3; d++) EXPECT_EQ(*chosen_line_slot(rule, d), 0);
  }
}

TEST(RobotAnalysis, LineCostsPerRule) {
  struct Case {
    int runs, failures, sum;
    int rule0, rule1, rule2, rule3;
  } cases[] = {
      {0, 0, 0, 1000000, 1000000, 1000000, 0},
      {4, 0, 4000, 1000000, 1000000, 1000, 1000 * (3 + 4)},  // runs + 4f = 4: 3 binary digits
      {5, 5, 5000, 1000 + 320, 1000 + 365, 1000 + 640, 1000 * (5 + 4)},  // 25: 5 digits
      {1, 5, 900, 1000000, 1000000, 900 + 640, 100000},
  };
  for (const Case &c : cases) {
    LinePoint p[2] = {at(0, 0), at(1, 0)};
    LineRecord r = {p, 2, 0, 0, c.runs, 0, 0, c.sum, 0, c.failures, 0, 1};
    EXPECT_EQ(line_cost(&r, 0), c.rule0) << c.runs;
    EXPECT_EQ(line_cost(&r, 1), c.rule1) << c.runs;
    EXPECT_EQ(line_cost(&r, 2), c.rule2) << c.runs;
    EXPECT_EQ(line_cost(&r, 3), c.rule3) << c.runs;
  }
}

}  // namespace
