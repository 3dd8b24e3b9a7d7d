// Robots racing the generated track on its shipped lines: ticks per second, how the field
// rides (bikes above 10 ft/s, timing gates passed per robot per simulated minute, riders off
// their bikes) and the robots' own share of the tick, measured over the first simulated
// minute after the gate drop; and whole races from the drop, for how well the robots ride the
// lines (finishers, laps against a lap of the lines, time spent recovering) and how the finished
// robots stand in the park a minute after the last of them, also on courses where the park has
// little room (park_fixture.h); and what one robot's finish costs, its park place found.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>

#include <chrono>

#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/park_fixture.h"
#include "race/race_tick.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/gate_passing.h"
#include "sim/lap_progress.h"
#include "sim/robot_lines.h"
#include "sim/robot_local.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"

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

// ---- Robot races from the drop to the end -------------------------------------------------------

namespace {

// A normal lap of the lines of the loaded skill: each section of the repeating lap at the
// section time of its fastest line, and at the mean over its lines (s).
void line_laps(double *fastest, double *mean) {
  *fastest = *mean = 0;
  for (int s = first_lap_timed; s < first_lap_timed + normal_lap_timed; s++) {
    double best = 0, sum = 0;
    int n = 0;
    for (const LineRecord &slot : line_sections[s].slots) {
      if (!line_in_use(&slot)) continue;
      if (n == 0 || slot.section_time < best) best = slot.section_time;
      sum += slot.section_time;
      n++;
    }
    *fastest += best / 128.0;
    *mean += n ? sum / n / 128.0 : 0;
  }
}

// The longest stretch for which two bikes stayed in contact, and the longest while one of the
// two was still racing (finished robots come to rest side by side off the course): a pair
// counts as touching in a tick when both were stamped by a bike contact in it and their frames
// lie within 8 ft, and a stretch goes on over gaps of up to a second (bikes hooked together
// bounce apart and back).
class ContactWatch {
 public:
  void start() {
    for (auto &row : first_) {
      for (int &t : row) t = -1;
    }
    for (auto &row : last_) {
      for (int &t : row) t = -1;
    }
    for (auto &row : racing_) {
      for (int &t : row) t = -1;
    }
  }
  // After each race tick.
  void look() {
    int tick = race_clock.tick - 1;  // the collision pass stamps the tick before it moves on
    int slots[kMaxBikes], n = 0;
    for (int s = 0; s < kMaxBikes; s++) {
      if (bike_table[s] && bike_table[s]->last_bike_contact_tick == tick) slots[n++] = s;
    }
    for (int i = 0; i < n; i++) {
      const dReal *a = dBodyGetPosition(bike_frame_body(bike_table[slots[i]]));
      for (int j = i + 1; j < n; j++) {
        const dReal *b = dBodyGetPosition(bike_frame_body(bike_table[slots[j]]));
        double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        if (dx * dx + dy * dy + dz * dz > 64) continue;
        int &first = first_[slots[i]][slots[j]], &last = last_[slots[i]][slots[j]];
        int &racing = racing_[slots[i]][slots[j]];
        if (last < 0 || tick - last > 128) first = tick, racing = -1;
        last = tick;
        if (!bike_table[slots[i]]->finished || !bike_table[slots[j]]->finished) racing = tick;
        double stretch = (last - first) / 128.0;
        if (stretch > longest_s) longest_s = stretch;
        if (racing >= first && (racing - first) / 128.0 > longest_racing_s)
          longest_racing_s = (racing - first) / 128.0;
      }
    }
  }
  double longest_s = 0, longest_racing_s = 0;

 private:
  int first_[kMaxBikes][kMaxBikes], last_[kMaxBikes][kMaxBikes], racing_[kMaxBikes][kMaxBikes];
};

// The park a minute after the last finisher: how many finished robots are in recovery or lifted
// clear of another bike, and how many stand within a bike's width of a racing line (the most in a
// race); the closest two bikes, their centre distance and that distance against the sum of their
// collision bounds (below 1: the bounds overlap; the least over the races); and, while riders
// still race, the bike-seconds finished robots stood at rest within a bike's width of a racing
// line (the most in a race).
struct ParkFigures {
  int held_most = 0, near_line_most = 0;
  double closest_ft = 1e9, closest_vs_bounds = 1e9;
  double near_line_rest_s_most = 0, near_line_rest_s = 0;
};

double bike_speed(const Bike *bike) {
  const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
  return sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

int near_a_racing_line(const Bike *bike) {
  const dReal *p = dBodyGetPosition(bike_frame_body(bike));
  return distance_to_racing_lines(p[0], p[2]) < kBikeWidth;
}

// After each race tick while the race runs: every 16 ticks, the finished robots at rest (under
// 1 ft/s) within a bike's width of a racing line while some rider has not finished.
void watch_the_finishers(ParkFigures *figures) {
  if (race_clock.tick % 16 != 0) return;
  int racing = 0, near = 0;
  for (const Bike *bike : bike_table) {
    if (!bike) continue;
    racing += !bike->finished;
    near += bike->finished && bike->personality != 0 && bike_speed(bike) < 1 &&
            near_a_racing_line(bike);
  }
  if (racing > 0) figures->near_line_rest_s += near * 16 / 128.0;
}

// Runs the minute after a race and looks at the park. The race clock goes back to where the
// race ended, since the next race's roster is drawn from it.
void watch_the_park(ParkFigures *figures) {
  int ended = race_clock.tick;
  for (int t = 0; t < 60 * 128; t++) race_tick();
  int held = 0, near = 0;
  for (int i = 0; i < kMaxBikes; i++) {
    const Bike *a = bike_table[i];
    if (!a) continue;
    held += a->finished && a->personality != 0 &&
            (a->robot_recovery_level > 0 || a->clear_of_slot >= 0);
    near += a->finished && a->personality != 0 && near_a_racing_line(a);
    CollisionBound ab = bike_collision_bound(a);
    for (int j = i + 1; j < kMaxBikes; j++) {
      if (!bike_table[j]) continue;
      CollisionBound bb = bike_collision_bound(bike_table[j]);
      double dx = ab.centre[0] - bb.centre[0], dy = ab.centre[1] - bb.centre[1],
             dz = ab.centre[2] - bb.centre[2], d = sqrt(dx * dx + dy * dy + dz * dz);
      double vs = d / (ab.radius + bb.radius);
      if (vs < figures->closest_vs_bounds) figures->closest_vs_bounds = vs, figures->closest_ft = d;
    }
  }
  if (held > figures->held_most) figures->held_most = held;
  if (near > figures->near_line_most) figures->near_line_most = near;
  if (figures->near_line_rest_s > figures->near_line_rest_s_most)
    figures->near_line_rest_s_most = figures->near_line_rest_s;
  figures->near_line_rest_s = 0;
  race_clock.tick = ended;
}

void count_park(benchmark::State &state, const ParkFigures &park) {
  state.counters["park_held_most"] = park.held_most;
  state.counters["park_closest_ft"] = park.closest_ft;
  state.counters["park_closest_vs_bounds"] = park.closest_vs_bounds;
  state.counters["park_near_line_most"] = park.near_line_most;
  state.counters["park_near_line_rest_s_most"] = park.near_line_rest_s_most;
}

// What the park's work cost the races, in thread CPU: the first finish of each race (which makes
// the park's plan) and the finishes after it, the finishers before them riding to and standing
// on their places; the most one finisher held up short of its place took to find another; the
// most plans made in a race, and the races with a finisher flagged a lap or more down.
struct ParkCosts {
  double first_ms = 0, later_ms = 0, later_most_ms = 0, again_most_ms = 0;
  int races = 0, later = 0, later_over_1ms = 0, lapped_races = 0;
  long long plans_most = 0, plans_before = 0;
};

// Before a race is set up.
void start_timing_the_park(ParkCosts *costs) {
  robot_park_work.cpu_timed = 1;
  costs->plans_before = robot_park_work.plans;
}

// After the race and the minute after it (laps: the race's).
void take_the_park_costs(ParkCosts *costs, int laps) {
  const RobotParkWork &work = robot_park_work;
  int kept = work.finishes < kParkTimedFinishes ? work.finishes : kParkTimedFinishes;
  for (int i = 0; i < kept; i++) {
    double ms = 1000 * work.finish_cpu_s[i];
    if (i == 0) {
      costs->first_ms += ms;
      continue;
    }
    costs->later_ms += ms, costs->later++;
    costs->later_over_1ms += ms >= 1;
    if (ms > costs->later_most_ms) costs->later_most_ms = ms;
  }
  costs->again_most_ms = fmax(costs->again_most_ms, 1000 * work.again_cpu_most_s);
  long long plans = work.plans - costs->plans_before;
  if (plans > costs->plans_most) costs->plans_most = plans;
  int lapped = 0;
  for (const Bike *bike : bike_table) {
    lapped += bike && bike->finished && bike_laps_completed(bike) < laps;
  }
  costs->lapped_races += lapped > 0;
  costs->races++;
}

void count_park_costs(benchmark::State &state, const ParkCosts &costs) {
  robot_park_work.cpu_timed = 0;
  state.counters["first_finish_ms"] = costs.races ? costs.first_ms / costs.races : 0;
  state.counters["later_finish_ms"] = costs.later ? costs.later_ms / costs.later : 0;
  state.counters["later_finish_most_ms"] = costs.later_most_ms;
  state.counters["later_finishes_over_1ms"] = costs.later_over_1ms;
  state.counters["park_again_most_ms"] = costs.again_most_ms;
  state.counters["park_plans_most"] = (double)costs.plans_most;
  state.counters["lapped_races"] = costs.lapped_races;
}

// On the track set up last, once per benchmark (the track stays loaded from race to race): the
// course the park is measured on (park_fixture.h), its hay bales counted.
void lay_out_the_course(benchmark::State &state, ParkCourse course, int *laid) {
  if (*laid || course == kDefaultCourse) return;
  *laid = 1;
  int made = lay_out_park_course(course);
  if (course == kFinishNearTheGate)
    state.counters["finish_moved"] = made;
  else
    state.counters["park_bales"] = made;
}

// count robots of the given skill ride 3 laps, 450 s at most from the gate drop, in each of a
// few races (the roster's order differs from race to race): how many finish in a race, on
// average and at the least, their laps after the first against a lap of their lines, and the
// share of their riding time spent recovering (off the line, or walking the bike) or off the
// bike.
void BM_RobotRaceToTheEnd(benchmark::State &state) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) {
    state.SkipWithError("no world");
    return;
  }
  int count = (int)state.range(0), skill = (int)state.range(1);
  int lineup[kMaxBikes] = {};
  for (int i = 0; i < count; i++) lineup[i] = PARTICIPANT_ROBOT;
  const int laps = 3, cap = 450 * 128;
  double fastest = 0, mean = 0;
  int finished = 0, least = kMaxBikes, races = 0, ticks = 0;
  long riding = 0, recovering = 0;
  double lap_sum = 0, first_sum = 0;
  int lap_count = 0, first_count = 0;
  static ContactWatch contacts;
  contacts.longest_s = contacts.longest_racing_s = 0;
  ParkFigures park;
  for (auto _ : state) {
    if (!race_harness_setup(lineup, 0, laps, skill)) {
      state.SkipWithError("the generated track does not load");
      break;
    }
    line_laps(&fastest, &mean);
    while (race_clock.tick < race_clock.start_tick) race_tick();
    int drop = race_clock.tick;
    contacts.start();
    while (!results_final && race_clock.tick - drop < cap) {
      race_tick();
      contacts.look();
      watch_the_finishers(&park);
      for (Bike *bike : bike_table) {
        if (!bike || bike->finished) continue;
        riding++;
        recovering += bike->robot_recovery_level > 0 || bike->off_bike_ticks > 0;
      }
    }
    ticks += race_clock.tick - drop;
    races++;
    watch_the_park(&park);
    int done_here = 0;
    for (Bike *bike : bike_table) {
      if (!bike) continue;
      int done = bike_laps_completed(bike);
      done_here += done >= laps;
      if (done >= 1) first_sum += bike_lap_time(bike, 1), first_count++;
      for (int lap = 2; lap <= done; lap++) lap_sum += bike_lap_time(bike, lap), lap_count++;
    }
    finished += done_here;
    if (done_here < least) least = done_here;
  }
  if (races == 0) races = 1, least = 0;
  state.counters["finished"] = (double)finished / races;
  state.counters["finished_least"] = least;
  state.counters["race_s"] = ticks / 128.0 / races;
  state.counters["line_lap_fastest_s"] = fastest;
  state.counters["line_lap_mean_s"] = mean;
  state.counters["first_lap_s"] = first_count ? first_sum / first_count : 0;
  state.counters["lap_s"] = lap_count ? lap_sum / lap_count : 0;
  state.counters["lap_vs_line_%"] = lap_count && mean > 0 ? 100 * (lap_sum / lap_count / mean - 1) : 0;
  state.counters["recovery_%"] = riding ? 100.0 * recovering / riding : 0;
  state.counters["contact_longest_s"] = contacts.longest_s;
  state.counters["contact_racing_longest_s"] = contacts.longest_racing_s;
  count_park(state, park);
  race_harness_close();
}
BENCHMARK(BM_RobotRaceToTheEnd)
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Args({40, 1})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// A full field: count robots of the given skill ride 2 laps, 1200 s at most from the gate
// drop, in each of three races. How many finish (on average and at the least), in how many
// races the results turn final, the winner's race time and the last finisher's against it (the
// most over the races; a race that does not turn final counts its whole length), the share of
// riding time spent recovering, the longest two bikes stayed in contact, and the park, on one of
// the park's courses, with what the park's work cost at each finish (ParkCosts).
void robot_field_to_the_end(benchmark::State &state, ParkCourse course) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) {
    state.SkipWithError("no world");
    return;
  }
  int count = (int)state.range(0), skill = (int)state.range(1);
  int lineup[kMaxBikes] = {};
  for (int i = 0; i < count; i++) lineup[i] = PARTICIPANT_ROBOT;
  const int laps = 2, cap = 1200 * 128;
  int finished = 0, least = kMaxBikes, races = 0, final_races = 0;
  long riding = 0, recovering = 0;
  double winner_sum = 0, last_sum = 0, last_vs_winner_most = 0;
  static ContactWatch contacts;
  contacts.longest_s = contacts.longest_racing_s = 0;
  ParkFigures park;
  ParkCosts costs;
  int laid = 0;
  for (auto _ : state) {
    start_timing_the_park(&costs);
    if (!race_harness_setup(lineup, 0, laps, skill)) {
      state.SkipWithError("the generated track does not load");
      break;
    }
    lay_out_the_course(state, course, &laid);
    while (race_clock.tick < race_clock.start_tick) race_tick();
    int drop = race_clock.tick, first_in = -1, last_in = -1;
    contacts.start();
    while (!results_final && race_clock.tick - drop < cap) {
      race_tick();
      contacts.look();
      watch_the_finishers(&park);
      int all_in = 1;
      for (Bike *bike : bike_table) {
        if (!bike) continue;
        if (bike->finished) {
          if (first_in < 0) first_in = race_clock.tick;
          continue;
        }
        all_in = 0;
        riding++;
        recovering += bike->robot_recovery_level > 0 || bike->off_bike_ticks > 0;
      }
      if (all_in && last_in < 0) last_in = race_clock.tick;
    }
    races++;
    final_races += results_final;
    int done_here = 0;
    for (Bike *bike : bike_table) done_here += bike && bike_laps_completed(bike) >= laps;
    finished += done_here;
    if (done_here < least) least = done_here;
    double winner = first_in >= 0 ? (first_in - drop) / 128.0 : cap / 128.0;
    double last = last_in >= 0 ? (last_in - drop) / 128.0 : (race_clock.tick - drop) / 128.0;
    winner_sum += winner;
    last_sum += last;
    if (last / winner > last_vs_winner_most) last_vs_winner_most = last / winner;
    watch_the_park(&park);
    take_the_park_costs(&costs, laps);
  }
  if (races == 0) races = 1, least = 0;
  state.counters["finished"] = (double)finished / races;
  state.counters["finished_least"] = least;
  state.counters["final_races"] = final_races;
  state.counters["winner_s"] = winner_sum / races;
  state.counters["last_s"] = last_sum / races;
  state.counters["last_vs_winner_most"] = last_vs_winner_most;
  state.counters["recovery_%"] = riding ? 100.0 * recovering / riding : 0;
  state.counters["contact_longest_s"] = contacts.longest_s;
  state.counters["contact_racing_longest_s"] = contacts.longest_racing_s;
  count_park(state, park);
  count_park_costs(state, costs);
  race_harness_close();
}
void BM_RobotFieldToTheEnd(benchmark::State &state) {
  robot_field_to_the_end(state, kDefaultCourse);
}
BENCHMARK(BM_RobotFieldToTheEnd)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({40, 2})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// The same field on the track whose park has no room: a hay bale on every clear place beside the
// gate the finishers' lines lead to.
void BM_RobotFieldToTheEndParkFull(benchmark::State &state) {
  robot_field_to_the_end(state, kParkFull);
}
BENCHMARK(BM_RobotFieldToTheEndParkFull)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({40, 2})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// The park full and no room beside the first 400 ft of the way from the finish either: hay bales
// on a 9-ft grid out to 200 ft each side of it.
void BM_RobotFieldToTheEndNoRoomBesideTheWay(benchmark::State &state) {
  robot_field_to_the_end(state, kNoRoomBesideTheWay);
}
BENCHMARK(BM_RobotFieldToTheEndNoRoomBesideTheWay)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({40, 2})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// The park full and the grid of hay bales on the left of the way only: the room beside the way
// lies on one side.
void BM_RobotFieldToTheEndRoomOnOneSide(benchmark::State &state) {
  robot_field_to_the_end(state, kRoomOnOneSide);
}
BENCHMARK(BM_RobotFieldToTheEndRoomOnOneSide)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({40, 2})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// The finish 54 ft before the next gate, the one the finishers' lines lead to.
void BM_RobotFieldToTheEndFinishNearTheGate(benchmark::State &state) {
  robot_field_to_the_end(state, kFinishNearTheGate);
}
BENCHMARK(BM_RobotFieldToTheEndFinishNearTheGate)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({40, 2})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// The New Race menu's own field: robots at gates 18, 19 and 21 to 23 around the player's gate
// 20, Robot Skill Novice, 5 laps; a robot rides gate 20 for a player who rides the race out.
// How many finish, the winner's race time, and how long after the winner the results are final
// (the last rider in).
void BM_DefaultLineupRace(benchmark::State &state) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) {
    state.SkipWithError("no world");
    return;
  }
  int lineup[kMaxBikes] = {};
  for (int gate = 18; gate <= 23; gate++) lineup[gate - 1] = PARTICIPANT_ROBOT;
  const int laps = 5, cap = 1200 * 128;
  int finished = 0, races = 0;
  double winner = 0, after = 0, longest_after = 0;
  for (auto _ : state) {
    if (!race_harness_setup(lineup, 0, laps, 0)) {
      state.SkipWithError("the generated track does not load");
      break;
    }
    while (race_clock.tick < race_clock.start_tick) race_tick();
    int drop = race_clock.tick, first_in = -1;
    while (!results_final && race_clock.tick - drop < cap) {
      race_tick();
      for (Bike *bike : bike_table) {
        if (bike && bike->finished && first_in < 0) first_in = race_clock.tick;
      }
    }
    races++;
    for (Bike *bike : bike_table) finished += bike && bike_laps_completed(bike) >= laps;
    if (first_in >= 0) {
      winner += (first_in - drop) / 128.0;
      double late = (race_clock.tick - first_in) / 128.0;
      after += late;
      if (late > longest_after) longest_after = late;
    }
  }
  if (races == 0) races = 1;
  state.counters["finished"] = (double)finished / races;
  state.counters["winner_s"] = winner / races;
  state.counters["final_after_winner_s"] = after / races;
  state.counters["final_after_winner_most_s"] = longest_after;
  race_harness_close();
}
BENCHMARK(BM_DefaultLineupRace)->Iterations(3)->Unit(benchmark::kSecond);

// count hay bales in rows 15 ft apart from the field's corner at (0, 0), the farthest from the
// finish and its park: no finisher comes near them.
void put_hay_bales_far_from_the_park(int count) {
  float extent = track_terrain ? track_terrain->extent : 0;
  for (int i = 0; i < count; i++) {
    float x = 40 + 15.0f * (float)(i % 40), z = 40 + 15.0f * (float)(i / 40);
    if (x > extent - 40 || z > extent - 40) break;
    int statue = statue_add(x, 0, z, 0, "@haybale.qm", "@haybale.png", "@haybale.shp");
    if (statue >= 0) statue_grid_insert(statue);
  }
}

// Puts bike just across the finish of a 1-lap race with the fastest line of the next section.
void bring_to_the_finish(Bike *bike) {
  int finish = first_lap_length - 1, entry = lap_sequence[finish];
  const TimingGate &gate = timing_gate_array[entry >= kUntimedGate ? entry - kUntimedGate : entry];
  int section = line_section_index(count_timing_gates(finish + 1));
  const LineRecord *best = nullptr;
  for (const LineRecord &slot : line_sections[section].slots) {
    if (line_in_use(&slot) && (!best || slot.section_time < best->section_time)) best = &slot;
  }
  bike->robot_line->count = 0;
  for (int i = 0; best && i < best->point_count; i++)
    grow_array_append(bike->robot_line, &best->points[i]);
  // The point it rides to: the first past the finish (a finish moved along the way lies past the
  // line's start).
  float len = hypotf(gate.direction[0], gate.direction[2]);
  int next = 1;
  while (best && next < best->point_count - 1 &&
         (best->points[next].x - gate.centre[0]) * gate.direction[0] +
                 (best->points[next].z - gate.centre[2]) * gate.direction[2] <=
             0)
    next++;
  bike->robot_point_index = next;
  for (int p = 0; p < finish; p++) bike_set_gate_tick(bike, p, race_clock.tick);
  bike->gates_passed = finish;
  const dReal *w = dBodyGetPosition(bike->bodies[kBodyFrontWheel]);
  translate_bike(bike, gate.centre[0] + gate.direction[0] / len - (float)w[0], 0,
                 gate.centre[2] + gate.direction[2] / len - (float)w[2]);
}

// A robot's finish as gate passing meets it, in a 1-lap race of 40 Amateur robots: its line the
// fastest of the section after the finish, it crosses the finish line, and the park finds its
// place and rewrites the end of its line. 39 robots finish one after another, the first of them
// in a race just set up (the last stays out: the results it would complete are written to a
// file); the time is the mean of a race's finishes, the first and the rest also on their own,
// and the most of each. With count hay bales far from the park, on one of the park's courses.
void BM_RobotFinish(benchmark::State &state) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) {
    state.SkipWithError("no world");
    return;
  }
  const int count = 40;
  int lineup[kMaxBikes] = {};
  for (int i = 0; i < count; i++) lineup[i] = PARTICIPANT_ROBOT;
  int races = 0, later = 0, placed = 0;
  double first_ms = 0, later_ms = 0, most_ms = 0, later_most_ms = 0;
  for (auto _ : state) {
    if (!race_harness_setup(lineup, 0, 1, 1) || !lap_sequence || line_section_count <= 0) {
      state.SkipWithError("the generated track does not load");
      break;
    }
    if (!placed) put_hay_bales_far_from_the_park((int)state.range(0));
    lay_out_the_course(state, (ParkCourse)state.range(1), &placed);
    placed = 1;
    double total = 0;
    for (int slot = 0; slot < count - 1; slot++) {
      Bike *bike = bike_table[slot];
      bring_to_the_finish(bike);
      auto start = std::chrono::steady_clock::now();
      update_bike_gates_and_lines(bike, 0);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                            start).count();
      if (!bike->finished) {
        state.SkipWithError("the robot did not finish");
        break;
      }
      total += ms;
      if (ms > most_ms) most_ms = ms;
      if (slot == 0) {
        first_ms += ms;
      } else {
        later_ms += ms, later++;
        if (ms > later_most_ms) later_most_ms = ms;
      }
    }
    state.SetIterationTime(total / (count - 1) / 1000);
    races++;
  }
  state.counters["statues"] = statue_list ? statue_list->count : 0;
  state.counters["first_finish_ms"] = races ? first_ms / races : 0;
  state.counters["later_finish_ms"] = later ? later_ms / later : 0;
  state.counters["finish_most_ms"] = most_ms;
  state.counters["later_finish_most_ms"] = later_most_ms;
  race_harness_close();
}
BENCHMARK(BM_RobotFinish)
    ->Args({0, 0})
    ->Args({2000, 0})
    ->Args({0, kParkFull})
    ->Args({0, kNoRoomBesideTheWay})
    ->Args({0, kRoomOnOneSide})
    ->Args({0, kFinishNearTheGate})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
