// Race progress: the running order, the laps of a timed race, the end of the race with its
// cut-track penalties, the final order and the results file.
//
// "results.txt" (home folder, CR LF lines):
//   "Time=%.2f|Laps=%d|Track=%s|Date=%ld"   time limit (s), laps, track folder, calendar time
//   "%4s | %12s | %4s | %10s | %4s | %10s"  the column titles
//   per finished rider in final order: number, model, laps, total time, best lap and its time
//   per finished rider again: a blank line, its gates passed, then its gate times (s from the
//   gate drop, -1 for a missed gate), one line per lap.
#include "race/race_progress.h"

#include <stdint.h>
#include <string.h>
#include <time.h>

#include "race/net_client.h"
#include "services/replacing_file.h"
#include "race/series.h"
#include "services/small.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"

RunningOrderRow running_order[kMaxBikes];
int running_order_count;
RunningOrderRow final_order[kMaxBikes];
int final_order_count;
int results_final;

constexpr int kNoDataTicks = 7680;  // 60 s: the stretch allowance when nobody has ridden it
constexpr int kOneSecond = 128;

int compare_running_order(const void *a, const void *b) {
  const RunningOrderRow *x = (const RunningOrderRow *)a, *y = (const RunningOrderRow *)b;
  if (x->gates_passed != y->gates_passed) return x->gates_passed > y->gates_passed ? -1 : 1;
  if (x->last_pass_tick != y->last_pass_tick) return x->last_pass_tick < y->last_pass_tick ? -1 : 1;
  return x->slot < y->slot ? -1 : (x->slot > y->slot ? 1 : 0);
}

Bike *race_leader() {
  return running_order_count > 0 ? bike_table[running_order[0].slot] : nullptr;
}

static int online() { return net_socket != -1; }

// Online, a rider silent for a second or more no longer counts for the end of the race.
static int remote_rider_silent(int slot) {
  return slot != net_own_slot &&
         (race_clock.tick - net_riders[slot].last_state_tick) * physics_step >= 1.0;
}

// One row per occupied slot, in slot order.
static int build_rows(RunningOrderRow *rows) {
  int count = 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    const Bike *bike = bike_table[slot];
    if (!bike) continue;
    int n = bike->gates_passed;
    int last = n > 0 ? bike_gate_tick(bike, n - 1) : 0;
    rows[count++] = RunningOrderRow{slot, n, last};
  }
  return count;
}

// t1 - t0 of the stretch from step start to step end of bike, or -1 when a tick is missing
// (also between them) or the difference is negative.
static int stretch_ticks(const Bike *bike, int start, int end) {
  int t0 = start < 0 ? 0 : bike_gate_tick(bike, start);
  int t1 = bike_gate_tick(bike, end);
  if (t0 < 0 || t1 < 0) return -1;
  for (int q = start + 1; q < end; q++) {
    if (bike_gate_tick(bike, q) < 0) return -1;
  }
  return t1 - t0 >= 0 ? t1 - t0 : -1;
}

// The bike's own time for the stretch, or -1: the first-lap stretch directly, a repeating-lap
// stretch as the mean over every lap in which it was ridden.
static int rider_stretch_ticks(const Bike *bike, int start, int end) {
  if (start < first_lap_length) return stretch_ticks(bike, start, end);
  int span = end - start;
  long long sum = 0;
  int laps = 0;
  for (int b = first_lap_length + (start - first_lap_length) % normal_lap_length;
       b + span < bike->gates_passed; b += normal_lap_length) {
    int t = stretch_ticks(bike, b, b + span);
    if (t < 0) continue;
    sum += t;
    laps++;
  }
  if (laps == 0 || sum / laps < 0) return -1;
  return (int)(sum / laps);
}

int average_section_ticks(int start, int end) {
  if (normal_lap_length <= 0) return kNoDataTicks;
  long long sum = 0;
  int riders = 0;
  for (int r = 0; r < running_order_count; r++) {
    int slot = running_order[r].slot;
    const Bike *bike = bike_table[slot];
    if (!bike) continue;
    if (online() && net_grid_position == 160 && bike_kinds[slot] == BIKE_LOCAL) continue;
    int t = rider_stretch_ticks(bike, start, end);
    if (t < 0) continue;
    sum += t;
    riders++;
  }
  return riders > 0 ? (int)(sum / riders) : kNoDataTicks;
}

int cut_track_penalty(const Bike *bike) {
  long long penalty = 0;
  int prev = 0, missed = 0;
  for (int step = 0; step < bike->gates_passed; step++) {
    int t = bike_gate_tick(bike, step);
    if (t < 0) {
      missed++;
      continue;
    }
    if (missed > 0) {
      long long allowed = (long long)average_section_ticks(step - missed - 1, step) + kOneSecond;
      long long took = (long long)t - prev;
      if (allowed > took) penalty += allowed - took;
    }
    prev = t;
    missed = 0;
  }
  return penalty > INT32_MAX ? INT32_MAX : (int)penalty;
}

// The penalty of row's bike: whole best laps (from lap 2 on) come off its gates while the
// penalty exceeds one, the rest goes onto its tick.
static void apply_penalty(RunningOrderRow *row) {
  const Bike *bike = bike_table[row->slot];
  long long penalty = cut_track_penalty(bike);
  if (bike_laps_completed(bike) > 1) {
    int best = bike_best_lap(bike);
    int b = bike_lap_ticks(bike, best, 0);
    // A best lap without a time would strip every lap for nothing: then only time is added.
    while (b > 0 && penalty > b && row->gates_passed > first_lap_length) {
      penalty -= b;
      row->gates_passed -= normal_lap_length;
    }
  }
  long long tick = row->last_pass_tick + penalty;
  row->last_pass_tick = tick > INT32_MAX ? INT32_MAX : (int)tick;
}

static void decide_laps() {
  RaceClock &c = race_clock;
  int leader_laps = running_order_count > 0 ? laps_for_steps(running_order[0].gates_passed) : 0;
  if (c.halfway_lap == kLapUndecided && c.tick >= c.time_limit / 2) c.halfway_lap = leader_laps + 1;
  if (c.tick < c.time_limit) return;
  if (c.final_lap == kLapUndecided) {
    c.final_lap = leader_laps + c.laps + 1;
    return;
  }
  // A lap whose end arrives late (a gate time from the server) but lay before the time ran out
  // moves the final lap on by one.
  int lap = c.final_lap - c.laps;
  int end = lap > 0 ? lap_end_step(lap) : 0;
  if (end < 0) return;
  for (int r = 0; r < running_order_count; r++) {
    const Bike *bike = bike_table[running_order[r].slot];
    int t = bike ? bike_gate_tick(bike, end) : -1;
    if (t > 0 && t < c.time_limit) {
      c.final_lap++;
      return;
    }
  }
}

static int race_is_over() {
  for (int r = 0; r < running_order_count; r++) {
    int slot = running_order[r].slot;
    Bike *bike = bike_table[slot];
    if (!bike) continue;
    if (online()) {
      if (bike_kinds[slot] == BIKE_LOCAL && net_grid_position == 160) continue;
      if (bike_kinds[slot] == BIKE_REMOTE && remote_rider_silent(slot)) continue;
    }
    if (!bike_check_finished(bike)) return 0;
  }
  return 1;
}

void race_update_order_and_results() {
  if (results_final) return;
  running_order_count = build_rows(running_order);
  heap_sort(running_order, running_order_count, sizeof(RunningOrderRow), compare_running_order);
  decide_laps();
  if (!race_is_over()) return;
  final_order_count = build_rows(final_order);
  for (int r = 0; r < final_order_count; r++) apply_penalty(&final_order[r]);
  heap_sort(final_order, final_order_count, sizeof(RunningOrderRow), compare_running_order);
  if (running_order_count > 0 && final_order_count > 0 && bike_table[final_order[0].slot] &&
      bike_check_finished(bike_table[final_order[0].slot]))
    write_race_results();
  results_final = 1;
  series_record_event_result();
}

// ---- The results file ---------------------------------------------------------------------------

// Minutes, seconds and milliseconds of ticks as the file shows them.
static void split_time(long long ticks, int *minutes, int *secs, int *ms) {
  float seconds = (float)((double)ticks * physics_step);
  int total = (int)(seconds * 1000.0f);
  *minutes = total / 60000;
  *secs = total / 1000 % 60;
  *ms = total % 1000;
}

// Which lap line step k belongs to: 0 for the first lap, then one per later lap.
static int lap_line(int k) {
  return k < first_lap_length ? 0 : (k - first_lap_length) / normal_lap_length + 1;
}

static int write_rows(VfsFile *file) {
  int ok = 1;
  for (int r = 0; r < final_order_count; r++) {
    const RunningOrderRow &row = final_order[r];
    Bike *bike = bike_table[row.slot];
    if (!bike || !bike_check_finished(bike)) continue;
    int m, s, ms;
    split_time((long long)row.last_pass_tick - race_clock.start_tick, &m, &s, &ms);
    ok &= vfs_printf(file, "%4s | %12s | %4d | %3d:%02d.%03d | ", bike_number_text(bike),
                     bike_model_name(bike), laps_for_steps(row.gates_passed), m, s, ms) >= 0;
    int best = bike_best_lap(bike);
    float best_time = bike_lap_time(bike, best);
    int total = (int)(best_time * 1000.0f);
    ok &= vfs_printf(file, "%4d | %3d:%02d.%03d\r\n", best, total / 60000, total / 1000 % 60,
                     total % 1000) >= 0;
  }
  return ok;
}

static int write_gate_times(VfsFile *file) {
  int ok = 1;
  for (int r = 0; r < final_order_count; r++) {
    Bike *bike = bike_table[final_order[r].slot];
    if (!bike || !bike_check_finished(bike)) continue;
    int n = bike->gates_passed;
    ok &= vfs_printf(file, "\r\n%d\r\n", n) >= 0;
    for (int k = 0; k < n; k++) {
      int t = bike_gate_tick(bike, k);
      if (t < 0)
        ok &= vfs_printf(file, "%8d", -1) >= 0;
      else
        ok &= vfs_printf(file, "%8.3f", (t - race_clock.start_tick) * physics_step) >= 0;
      int same_line = k + 1 < n && lap_line(k + 1) == lap_line(k);
      ok &= vfs_printf(file, same_line ? " " : "\r\n") >= 0;
    }
  }
  return ok;
}

int write_race_results() {
  ReplacingFile out;
  if (!replacing_file_open("results.txt", &out)) return 0;
  VfsFile *file = out.file;
  int ok = vfs_printf(file, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n",
                      race_clock.time_limit * physics_step, race_clock.laps,
                      track_dir ? track_dir : "", (long)time(nullptr)) >= 0;
  ok &= vfs_printf(file, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps",
                   "Total Time", "BLap", "Best Time") >= 0;
  ok &= write_rows(file);
  ok &= write_gate_times(file);
  if (!ok) {
    replacing_file_abandon(&out);
    return 0;
  }
  return replacing_file_commit(&out);
}
