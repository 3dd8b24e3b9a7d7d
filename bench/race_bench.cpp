// The race tick with N bikes on the generated track: ticks per second, and the share of the
// tick spent in the collision pass, the world step and the per-bike steps. Every bike is
// ridden off the starting grid by the scripted rider of the race tests, so the field rides in
// a pack, touching, through the first turns.
//
// Each case sets its race up once, rides it to one second after the gate drop (the warm-up:
// the start countdown and the launch, some 2,000 ticks outside the figures) and then times a
// fixed run of ticks, so every run measures the same stretch of the same race, whichever cases
// ran before it in the process (the harness sets each race up from a fresh clock). The counters
// say how many bikes race (`bikes`) and how many still rode when the timing began. Under
// callgrind started with --instr-atstart=no only the timed ticks are instrumented.
//
// Options of its own, before the benchmark library's:
//   --ticks=N      time N ticks per case instead of kTimedTicks (a short run for a profiler)
//   --fingerprint  print the trajectory fingerprint of the fixed race of the tests and exit
#include <benchmark/benchmark.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race/scripted_rider.h"
#include "race/trajectory_fingerprint.h"
#include "sim/bike.h"
#include "ui/bike_setup.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

// Ten seconds of racing per case.
constexpr int kTimedTicks = 1280;
int timed_ticks = kTimedTicks;

ScriptedRider riders[kMaxBikes];

// The scripted rider on every bike.
void ride_every_bike() {
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (bike_table[slot]) scripted_rider_controls(bike_table[slot], &riders[slot]);
  }
}

// Bikes still riding (5 ft/s or more).
int riding_bikes() {
  int riding = 0;
  for (Bike *bike : bike_table) {
    if (!bike) continue;
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    riding += v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= 25;
  }
  return riding;
}

int open_race() {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  return race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup);
}

void BM_RaceTick(benchmark::State &state) {
  if (!open_race()) {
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
  int bikes = 0;
  for (int i = 0; i < kMaxBikes; i++) {
    riders[i].start_delay = 0;
    if (!bike_table[i]) continue;
    bikes++;
    // The scripted rider's controls stay its own: no robot controller runs on these bikes.
    bike_kinds[i] = BIKE_LOCAL;
    race_harness_rider_setup(bike_table[i]);
  }
  if (bikes != count) {
    char text[64];
    snprintf(text, sizeof text, "%d bikes asked for, %d racing", count, bikes);
    state.SkipWithError(text);
    race_harness_close();
    return;
  }
  // From the gate drop, riding.
  while (race_clock.tick < race_clock.start_tick + 128) {
    ride_every_bike();
    race_tick();
  }
  int riding_at_start = riding_bikes();
  RaceTickTimes times = {};
  race_tick_times = &times;
  CALLGRIND_START_INSTRUMENTATION;
  for (auto _ : state) {
    ride_every_bike();
    race_tick();
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  race_tick_times = nullptr;
  state.counters["bikes"] = bikes;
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
  // How the field fared: riding when the timing began and at its end, and riders off their
  // bikes at the end.
  int fallen = 0;
  for (Bike *bike : bike_table) fallen += bike && bike->off_bike_ticks > 0;
  state.counters["riding_at_start"] = riding_at_start;
  state.counters["riding"] = riding_bikes();
  state.counters["fallen"] = fallen;
  race_harness_close();
}

// The cases: 1, 10, 40 and 80 bikes (80 is the robot roster, the most an offline race holds).
void race_cases(benchmark::internal::Benchmark *b) {
  for (int bikes : {1, 10, 40, (int)kRosterSize}) b->Arg(bikes);
  b->Iterations(timed_ticks)->Unit(benchmark::kMillisecond);
}

int print_fingerprint() {
  if (!open_race()) {
    fprintf(stderr, "no world\n");
    return 1;
  }
  FingerprintRace race;
  int ok = run_fingerprint_race(&race);
  race_harness_close();
  if (!ok) {
    fprintf(stderr, "the generated track does not load\n");
    return 1;
  }
  printf("fingerprint 0x%016" PRIx64 " (%d bikes, %d ticks, %d bikes touched another)\n",
         race.hash, race.bikes, race.ticks, race.bike_contacts);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Our own options go before the library sees the rest.
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--fingerprint") == 0) return print_fingerprint();
    if (strncmp(argv[i], "--ticks=", 8) == 0) {
      timed_ticks = atoi(argv[i] + 8);
      if (timed_ticks < 1) {
        fprintf(stderr, "race_bench: --ticks wants a count of 1 or more\n");
        return 2;
      }
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::RegisterBenchmark("BM_RaceTick", BM_RaceTick)->Apply(race_cases);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
