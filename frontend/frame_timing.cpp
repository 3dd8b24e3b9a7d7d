// Frame timing: the frame's simulated time on a given clock, and the steps that cover it.
#include "frontend/frame_timing.h"

#include "platform/clock.h"
#include "sim/physics_world.h"

// Turns real time into simulated time. frame_time_measure waits as needed and yields the frame's
// length; the caller adds it to a target, which run_due_steps then approaches in fixed steps.
// Apart from the platform clock defined here, the state is passed in by the caller.
static double platform_now(void *) {
  int seconds, microseconds;
  time_now(&seconds, &microseconds);
  return seconds + microseconds * 1e-6;
}

static void platform_sleep(void *, double seconds) {
  if (!(seconds > 0)) return;
  int whole = (int)seconds;
  sleep_for(whole, (int)((seconds - whole) * 1e6), nullptr, nullptr);
}

const FrameClock platform_frame_clock = {platform_now, platform_sleep, nullptr};

static double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// At x = -0.25 the factor is 0.875. At x = 0.5 it is 2.5 before the gate drop but 1.125 after it,
// the cap reached from 0.125 s on.
double online_time_scale(double x, int before_gate_drop) {
  if (x < 0) return 0.5 + 0.5 * clamp01(x + 1);
  if (before_gate_drop) return 1 + 3 * (x < 1 ? x : 1);
  return 1 + 0.125 * clamp01(8 * x);
}

static int histogram_bucket(double elapsed) {
  for (int k = 0; k < 7; k++)
    if (elapsed < physics_step * (1 << k)) return k;
  return 7;
}

double frame_time_measure(const FrameClock *clock, double last_frame_time,
                          const FrameTimingInput *input, FrameTimeStats *stats) {
  double elapsed = clock->now(clock->user) - last_frame_time;
  stats->histogram[histogram_bucket(elapsed)]++;
  double g;
  if (!input->online && input->lock_fps > 0) {
    double frame = 1.0 / input->lock_fps;
    if (elapsed < frame) clock->sleep(clock->user, frame - elapsed);
    g = frame;
  } else if (!input->online && input->warp_mode) {
    g = 100 * physics_step;
  } else {
    // Every frame lasts at least one step; a long one simulates no more than 16 steps.
    while (elapsed < physics_step) {
      clock->sleep(clock->user, physics_step - elapsed);
      elapsed = clock->now(clock->user) - last_frame_time;
    }
    g = elapsed < 0.125 ? elapsed : 0.125;
  }
  // The statistics take g before the online scaling.
  if (g < stats->min) stats->min = g;
  if (g > stats->max) stats->max = g;
  if (input->online) {
    double x = (input->server_tick - input->race_tick - 1) * physics_step;
    g *= online_time_scale(x, input->race_tick < input->start_tick);
  }
  return g;
}

int run_due_steps(double *sim_time, double target_time, const FrameClock *clock,
                  void (*step)(void *user, double deadline, int take_all), void *user) {
  int steps = 0;
  while (*sim_time < target_time) {
    *sim_time += physics_step;
    // With a step of 0.01 and a target of 0.025, ahead is 0.015, 0.005 and -0.005, so the third
    // step takes everything. The overshoot carries over into the next frame.
    double ahead = target_time - *sim_time;
    step(user, clock->now(clock->user) - ahead, !(ahead > 0));
    steps++;
  }
  return steps;
}
