// Frame timing as arithmetic: how much simulated time a frame covers, the online scaling that
// keeps the client on the server's clock, and the fixed steps that cover it. The clock is handed
// in, so the whole schedule can be run on a made-up clock.
#pragma once

// A clock in seconds and a way to wait on it; user is passed back.
struct FrameClock {
  double (*now)(void *user);
  void (*sleep)(void *user, double seconds);
  void *user;
};

// The platform clock (time_now, sleep_for).
extern const FrameClock platform_frame_clock;

// What the frame time depends on.
struct FrameTimingInput {
  float lock_fps;   // > 0: every frame lasts and simulates 1/lock_fps s (offline)
  int warp_mode;    // offline: 100 steps a frame without waiting
  int online;       // the client follows the server's clock
  int race_tick;    // race clock tick and gate-drop tick, for the online scaling
  int start_tick;
  int server_tick;  // estimate of the server's tick
};

// Frame statistics the loop keeps: shortest and longest frame time since the HUD last reset
// them (1 and 0), and counts of frames by length: bucket k (0..6) is the first with elapsed
// below physics_step x 2^k, bucket 7 the rest.
struct FrameTimeStats {
  double min;
  double max;
  int histogram[8];
};

// The simulated time of this frame, g seconds: waits on clock until the frame has lasted at
// least one step (or 1/lock_fps), counts it in stats, caps g at 0.125 s, and scales it online.
// last_frame_time is the clock at the previous timing point.
double frame_time_measure(const FrameClock *clock, double last_frame_time,
                          const FrameTimingInput *input, FrameTimeStats *stats);

// The factor the online frame time is scaled by, for x = (server tick - tick - 1) x
// physics_step seconds behind the server (negative: ahead) and whether the gate has not dropped.
double online_time_scale(double x, int before_gate_drop);

// Runs step(user, deadline, take_all) while *sim_time is below target_time, adding
// physics_step before each; deadline is the real time (on clock) the step stands for,
// now - (target - sim), and take_all is set when that is not before now (the frame's last
// step, which takes every waiting event). Returns the number of steps run.
int run_due_steps(double *sim_time, double target_time, const FrameClock *clock,
                  void (*step)(void *user, double deadline, int take_all), void *user);
