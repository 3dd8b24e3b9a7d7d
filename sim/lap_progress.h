// A bike's progress through the lap sequence: the gate steps it has passed with their ticks, and
// the lap arithmetic that turns steps into laps and lap times. Shared by gate passing, race
// control, the HUD and the multiplayer client.
//
// Steps: a bike that has passed n steps has completed 0 laps while n < first_lap_length, else
// (n - first_lap_length) / normal_lap_length + 1. Lap L >= 1 ends at step
// first_lap_length + (L - 1) normal_lap_length - 1; lap 1 starts at the gate drop, lap L >= 2 at
// the end step of lap L - 1. Every function answers 0 (or -1 for a step) when the track has no
// course.
#pragma once

struct Bike;

enum { kMaxGateSteps = 1 << 20 };  // gate steps a bike may record (about 70000 laps)

// How many of the first n steps are timed entries of the lap sequence (0 for n <= 0).
int count_timing_gates(int n);

// Laps completed after n steps.
int laps_for_steps(int n);

// The step that ends lap lap (>= 1), or -1 for lap < 1 or without a course.
int lap_end_step(int lap);

// The bike's gates passed (steps).
int bike_gates_passed(const Bike *bike);

// Stores tick at step, growing the gate ticks with -1 entries until the step exists. Steps
// below 0 or at or above kMaxGateSteps are ignored, as is a list that cannot grow.
void bike_set_gate_tick(Bike *bike, int step, int tick);

// Cuts the progress back (or sets it) to n steps: the finished flag is cleared when n is below
// the gates passed, the gate ticks are cut to at most n entries, gates passed = n and the crash
// state (the race state the gate passing keeps) = 0. n below 0 counts as 0.
void bike_reset_progress(Bike *bike, int n);

// The bike's laps completed.
int bike_laps_completed(const Bike *bike);

// Ticks of lap lap of the bike (its end tick less its start tick; lap 1 from start_tick), or 0
// when lap is below 1, beyond the laps completed or a tick is missing.
int bike_lap_ticks(const Bike *bike, int lap, int start_tick);

// Duration of lap n in seconds (n < 0: the last completed lap), lap 1 from the race's gate drop
// (bike_race_hooks); 0 when n is 0, beyond the laps completed or a tick is missing.
float bike_lap_time(const Bike *bike, int n);

// The bike's best lap among laps 2 and up (lap 1 holds the start): the first of the shortest,
// where a lap without a time never stays best; 0 when fewer than two laps are completed.
int bike_best_lap(const Bike *bike);
