// The race tick with N bikes on the generated track: ticks per second, and the share of the
// tick spent in the collision pass, the world step and the per-bike steps. Every bike is
// ridden off the starting grid by the scripted rider of the race tests, so the field rides in
// a pack, touching, through the first turns.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include "frontend/bike_setup.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race/scripted_rider.h"
#include "sim/bike.h"

namespace {

ScriptedRider riders[kMaxBikes];

// The scripted rider on every bike (the robots have no riding of their own yet).
void ride_every_bike() {
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (bike_table[slot]) scripted_rider_controls(bike_table[slot], &riders[slot]);
  }
}

void BM_RaceTick(benchmark::State &state) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) {
    state.SkipWithError("no world");
    return;
  }
  int count = (int)state.range(0);
  int lineup[kMaxBikes] = {};
  for (int i = 0; i < count; i++) lineup[i] = PARTICIPANT_ROBOT;
  if (!race_harness_setup(lineup, 0, 1000, 0)) {
    state.SkipWithError("the generated track does not load");
    race_harness_close();
    return;
  }
  for (int i = 0; i < kMaxBikes; i++) {
    riders[i].start_delay = 0;
    if (bike_table[i]) race_harness_rider_setup(bike_table[i]);
  }
  // From the gate drop, riding.
  while (race_clock.tick < race_clock.start_tick + 128) {
    ride_every_bike();
    race_tick();
  }
  RaceTickTimes times = {};
  race_tick_times = &times;
  for (auto _ : state) {
    ride_every_bike();
    race_tick();
  }
  race_tick_times = nullptr;
  state.counters["ticks_per_s"] =
      benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter((double)state.iterations() / 128.0, benchmark::Counter::kIsRate);
  double total = times.total > 0 ? times.total : 1;
  state.counters["collide_%"] = 100 * times.collisions / total;
  state.counters["world_step_%"] = 100 * times.world_step / total;
  state.counters["bike_steps_%"] = 100 * times.riders / total;
  state.counters["other_%"] =
      100 * (total - times.collisions - times.world_step - times.riders) / total;
  // How the field fared: still riding (5 ft/s or more), and riders off their bikes.
  int riding = 0, fallen = 0;
  for (Bike *bike : bike_table) {
    if (!bike) continue;
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    riding += v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= 25;
    fallen += bike->off_bike_ticks > 0;
  }
  state.counters["riding"] = riding;
  state.counters["fallen"] = fallen;
  race_harness_close();
}
BENCHMARK(BM_RaceTick)
    ->Arg(1)
    ->Arg(10)
    ->Arg(40)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
