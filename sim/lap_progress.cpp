// Gate steps, laps and lap times of a bike, from the lap sequence of the loaded course.
#include "sim/lap_progress.h"

#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"

// Converts a count of passed gate steps into laps and lap times. The lap sequence holds a first
// lap followed by one normal lap that repeats, so laps come from division rather than a walk over
// the steps. bike_set_gate_tick records the tick of a step, and bike_lap_ticks subtracts the ticks
// at two lap ends for bike_lap_time and bike_best_lap.
static int has_course() { return timing_gate_count > 0 && lap_sequence && normal_lap_length > 0; }

static int timed(int entry) { return entry < kUntimedGate; }

int count_timing_gates(int n) {
  if (!has_course() || n <= 0) return 0;
  int count = 0;
  if (n < first_lap_length) {
    for (int i = 0; i < n; i++) count += timed(lap_sequence[i]);
    return count;
  }
  // With a first lap of 5 entries and a normal lap of 4, n = 12 gives q = 1 and r = 3: one whole
  // normal lap plus its first three entries.
  int q = (n - first_lap_length) / normal_lap_length;
  int r = (n - first_lap_length) % normal_lap_length;
  count = first_lap_timed + q * normal_lap_timed;
  for (int i = 0; i < r; i++) count += timed(lap_sequence[first_lap_length + i]);
  return count;
}

int laps_for_steps(int n) {
  if (!has_course() || n < first_lap_length) return 0;
  return (n - first_lap_length) / normal_lap_length + 1;
}

int lap_end_step(int lap) {
  if (!has_course() || lap < 1) return -1;
  // Widened to 64 bits so that a huge lap number cannot overflow before the cap below.
  long long step = first_lap_length + (long long)(lap - 1) * normal_lap_length - 1;
  return step > kMaxGateSteps ? kMaxGateSteps : (int)step;
}

int bike_gates_passed(const Bike *bike) { return bike->gates_passed; }

void bike_set_gate_tick(Bike *bike, int step, int tick) {
  if (step < 0 || step >= kMaxGateSteps || !bike->gate_ticks) return;
  GrowArray *ticks = bike->gate_ticks;
  int missed = -1;
  while (ticks->count <= step) {
    if (!grow_array_append(ticks, &missed)) return;
  }
  grow_array_get<int>(ticks, step) = tick;
}

void bike_reset_progress(Bike *bike, int n) {
  if (n < 0) n = 0;
  // Must run before gates_passed is overwritten, as it compares against the old count.
  if (n < bike->gates_passed) bike->finished = 0;
  if (bike->gate_ticks && bike->gate_ticks->count > n) bike->gate_ticks->count = n;
  bike->gates_passed = n;
  bike->crash_state = 0;
}

int bike_laps_completed(const Bike *bike) { return laps_for_steps(bike->gates_passed); }

int bike_lap_ticks(const Bike *bike, int lap, int start_tick) {
  if (lap < 1 || lap > bike_laps_completed(bike)) return 0;
  int end = bike_gate_tick(bike, lap_end_step(lap));
  int start = lap == 1 ? start_tick : bike_gate_tick(bike, lap_end_step(lap - 1));
  if (end < 0 || start < 0) return 0;
  return end - start;
}

float bike_lap_time(const Bike *bike, int n) {
  if (n < 0) n = bike_laps_completed(bike);
  int start_tick =
      bike_race_hooks.start_tick ? bike_race_hooks.start_tick(bike_race_hooks.user) : 0;
  return (float)(bike_lap_ticks(bike, n, start_tick) * physics_step);
}

int bike_best_lap(const Bike *bike) {
  int laps = bike_laps_completed(bike);
  if (laps < 2) return 0;
  int best = 2, best_ticks = bike_lap_ticks(bike, 2, 0);
  for (int lap = 3; lap <= laps; lap++) {
    int ticks = bike_lap_ticks(bike, lap, 0);
    if (ticks == 0) continue;
    // Zero means no time yet, so any timed lap replaces it. Ticks of 0, 900, 900 for laps 2 to 4
    // give lap 3.
    if (best_ticks == 0 || ticks < best_ticks) best = lap, best_ticks = ticks;
  }
  return best;
}
