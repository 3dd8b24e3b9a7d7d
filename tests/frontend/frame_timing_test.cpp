// Frame timing on a made-up clock: how much each frame simulates, the online scaling, and the
// fixed steps that follow.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "frontend/frame_timing.h"
#include "sim/physics_world.h"

namespace {

// A clock that only moves when told to, or when the game sleeps on it.
struct FakeClock {
  double t = 1000;
  double slept = 0;
  FrameClock clock() {
    return FrameClock{[](void *user) { return ((FakeClock *)user)->t; },
                      [](void *user, double s) {
                        FakeClock *c = (FakeClock *)user;
                        if (s > 0) c->t += s, c->slept += s;
                      },
                      this};
  }
};

FrameTimeStats fresh_stats() { return FrameTimeStats{1, 0, {}}; }

// One frame that took `busy` seconds of real time before the timing point.
double frame(FakeClock &fake, double busy, const FrameTimingInput &input, FrameTimeStats *stats) {
  double start = fake.t;
  fake.t += busy;
  FrameClock clock = fake.clock();
  return frame_time_measure(&clock, start, &input, stats);
}

TEST(FrameTiming, OfflineFramesLastOneStepAndSimulateAtMostAnEighth) {
  FakeClock fake;
  FrameTimingInput input = {};
  FrameTimeStats stats = fresh_stats();
  // A quick frame waits for the rest of its step.
  EXPECT_DOUBLE_EQ(physics_step, frame(fake, 0.001, input, &stats));
  EXPECT_NEAR(physics_step - 0.001, fake.slept, 1e-12);
  EXPECT_NEAR(0.02, frame(fake, 0.02, input, &stats), 1e-12);
  // A long one simulates 16 steps and falls behind real time.
  EXPECT_DOUBLE_EQ(0.125, frame(fake, 0.5, input, &stats));
  EXPECT_DOUBLE_EQ(physics_step, stats.min);
  EXPECT_DOUBLE_EQ(0.125, stats.max);
  // The histogram counts each frame once, by its first reading: 1 ms, 20 ms, 500 ms.
  EXPECT_EQ(1, stats.histogram[0]);
  EXPECT_EQ(1, stats.histogram[2]);
  EXPECT_EQ(1, stats.histogram[7]);
}

TEST(FrameTiming, LockedFramesLastAndSimulateTheirShare) {
  FakeClock fake;
  FrameTimingInput input = {};
  input.lock_fps = 30;
  FrameTimeStats stats = fresh_stats();
  EXPECT_DOUBLE_EQ(1.0 / 30, frame(fake, 0.01, input, &stats));
  EXPECT_NEAR(1.0 / 30 - 0.01, fake.slept, 1e-12);
  // A slow frame is not stretched further, and still simulates exactly 1/30 s.
  fake.slept = 0;
  EXPECT_DOUBLE_EQ(1.0 / 30, frame(fake, 0.2, input, &stats));
  EXPECT_EQ(0, fake.slept);
  // The lock wins over warp.
  input.warp_mode = 1;
  EXPECT_DOUBLE_EQ(1.0 / 30, frame(fake, 0.0, input, &stats));
}

TEST(FrameTiming, WarpRunsAHundredStepsWithoutWaiting) {
  FakeClock fake;
  FrameTimingInput input = {};
  input.warp_mode = 1;
  FrameTimeStats stats = fresh_stats();
  EXPECT_DOUBLE_EQ(100 * physics_step, frame(fake, 0.0001, input, &stats));
  EXPECT_EQ(0, fake.slept);
}

TEST(FrameTiming, OnlineTheClientFollowsTheServer) {
  // x = (server tick - tick - 1) x step seconds behind the server; frames of 20 ms real time.
  struct Case {
    int server_ahead_ticks;  // server tick - tick
    int before_gate_drop;
    double factor;
  } cases[] = {
      {1 + 256, 1, 4.0},     // 2 s behind before the drop: four times real time
      {1 + 64, 1, 2.5},      // 0.5 s behind: 1 + 3 x 0.5
      {1, 1, 1.0},           // level
      {1 - 64, 1, 0.75},     // 0.5 s ahead: 0.5 + 0.5 x 0.5
      {1 - 128, 0, 0.5},     // 1 s ahead: half speed
      {1 - 1280, 1, 0.5},    // far ahead: still half
      {1 + 8, 0, 1.0625},    // after the drop: 1 + x for small x
      {1 + 640, 0, 1.125},   // ... and at most 1.125
  };
  for (const Case &c : cases) {
    FakeClock fake;
    FrameTimingInput input = {};
    input.online = 1;
    input.lock_fps = 30;  // ignored online
    input.race_tick = 5000;
    input.start_tick = c.before_gate_drop ? 6000 : 100;
    input.server_tick = input.race_tick + c.server_ahead_ticks;
    FrameTimeStats stats = fresh_stats();
    EXPECT_NEAR(0.02 * c.factor, frame(fake, 0.02, input, &stats), 1e-9)
        << c.server_ahead_ticks << " ticks, before drop " << c.before_gate_drop;
  }
}

// The step schedule of the frame loop: timing, then the due steps, frame after frame.
struct Schedule {
  FakeClock fake;
  double sim_time = 0, target_time = 0, last = 0;
  int steps = 0;
  std::vector<double> deadlines;
  std::vector<int> last_flags;

  void run_frame(const FrameTimingInput &input, double busy) {
    FrameTimeStats stats = fresh_stats();
    fake.t += busy;
    FrameClock clock = fake.clock();
    double g = frame_time_measure(&clock, last, &input, &stats);
    last = fake.t;
    target_time += g;
    steps += run_due_steps(&sim_time, target_time, &clock,
                           [](void *user, double deadline, int take_all) {
                             Schedule *s = (Schedule *)user;
                             s->deadlines.push_back(deadline);
                             s->last_flags.push_back(take_all);
                           },
                           this);
  }
};

TEST(FrameTiming, A128thOfASecondPerStepWhateverTheFrameRate) {
  for (double busy : {0.001, 1.0 / 60, 0.05}) {
    Schedule s;
    s.last = s.fake.t;
    FrameTimingInput input = {};
    while (s.fake.t - 1000 < 10) s.run_frame(input, busy);
    // Simulated time follows real time step by step, never more than one step apart.
    double simulated = s.steps * physics_step;
    EXPECT_NEAR(s.target_time, simulated, physics_step) << busy;
    EXPECT_NEAR(128 * (s.fake.t - 1000), s.steps, 1.5) << busy;
  }
}

TEST(FrameTiming, LockedAt30EachFrameRunsItsShareOfSteps) {
  Schedule s;
  s.last = s.fake.t;
  FrameTimingInput input = {};
  input.lock_fps = 30;
  int previous = 0;
  for (int f = 0; f < 30; f++) {
    s.run_frame(input, 0.005);
    int this_frame = s.steps - previous;
    previous = s.steps;
    EXPECT_TRUE(this_frame == 4 || this_frame == 5) << this_frame;
  }
  // 30 frames of 1/30 s are one simulated second: 128 steps (within the rounding of 1/30).
  EXPECT_NEAR(128, s.steps, 1);
  EXPECT_NEAR(1.0, s.target_time, 1e-9);
  // Within a frame the steps stand for successive moments; only each frame's last step is
  // "now" and takes every waiting event.
  for (size_t i = 1; i < s.deadlines.size(); i++) EXPECT_GT(s.deadlines[i], s.deadlines[i - 1]);
  int take_all_steps = 0;
  for (int flag : s.last_flags) take_all_steps += flag;
  EXPECT_EQ(30, take_all_steps);
  EXPECT_EQ(1, s.last_flags.back());
}

}  // namespace
