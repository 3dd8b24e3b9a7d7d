// Robots racing the generated track on its shipped lines: ticks per second, how the field
// rides (bikes above 10 ft/s, timing gates passed per robot per simulated minute, riders off
// their bikes) and the robots' own share of the tick. Measured over the first simulated
// minute after the gate drop.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "frontend/bike_setup.h"
#include "race/race_harness.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"

namespace {

void BM_RobotRace(benchmark::State &state) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) {
    state.SkipWithError("no world");
    return;
  }
  int count = (int)state.range(0);
  int lineup[kMaxBikes] = {};
  for (int i = 0; i < count; i++) lineup[i] = PARTICIPANT_ROBOT;
  if (!race_harness_setup(lineup, 0, 1000, 1)) {
    state.SkipWithError("the generated track does not load");
    race_harness_close();
    return;
  }
  while (race_clock.tick < race_clock.start_tick) race_tick();
  int first_tick = race_clock.tick;
  long timed_before = 0;
  for (Bike *bike : bike_table) {
    if (bike) timed_before += count_timing_gates(bike->gates_passed);
  }
  RaceTickTimes times = {};
  race_tick_times = &times;
  for (auto _ : state) race_tick();
  race_tick_times = nullptr;
  double minutes = (race_clock.tick - first_tick) / 128.0 / 60.0;
  state.counters["ticks_per_s"] =
      benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter((double)state.iterations() / 128.0, benchmark::Counter::kIsRate);
  double total = times.total > 0 ? times.total : 1;
  state.counters["robots_%"] = 100 * times.robots / total;
  int riding = 0, fallen = 0;
  long timed = 0;
  for (Bike *bike : bike_table) {
    if (!bike) continue;
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    riding += v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 100;
    fallen += bike->off_bike_ticks > 0;
    timed += count_timing_gates(bike->gates_passed);
  }
  state.counters["riding"] = riding;
  state.counters["fallen"] = fallen;
  state.counters["gates_per_min"] = minutes > 0 ? (timed - timed_before) / (count * minutes) : 0;
  race_harness_close();
}
BENCHMARK(BM_RobotRace)->Arg(8)->Arg(40)->Iterations(128 * 60)->Unit(benchmark::kMillisecond);

}  // namespace
