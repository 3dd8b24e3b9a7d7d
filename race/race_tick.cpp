// The race tick: everything that moves in a race moves here, one tick of physics_step at a time
// and always in the same order, so that a race recorded or replayed runs the same again.
#include "race/race_tick.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "race/demo.h"
#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "sim/bike_frame.h"
#include "sim/collision.h"
#include "sim/gate_passing.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "sim/robot_analysis.h"
#include "sim/robot_follow.h"
#include "sim/spray.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

RaceClock race_clock = {0, 0, 0, 0, 0, kLapUndecided, kLapUndecided};
Bike *bike_table[kMaxBikes];
int bike_kinds[kMaxBikes];
int viewed_bike;
int time_trial_mode;
int false_start_ticks;
float false_start_spot[3];
float off_course_scale = 1.5f;
float off_course_bias = 10.0f;
int time_trial_last_lap;
int time_trial_best_lap;
RacePresentation race_presentation;
RaceTickTimes *race_tick_times;

constexpr int kSpectatorDelay = 127;    // ticks a client outside the race sees the others late
constexpr int kMaxExtrapolation = 64;   // ticks a silent rider is moved on at most
constexpr float kBarFallRate = 8;       // bar positions per second: down in 1/8 s
constexpr float kBarTilt = 0.5890486f;  // 3 pi / 16: an upright bar's turn about its x axis

static int online() { return net_socket != -1; }

void free_bike_slot(int slot) {
  if (race_presentation.engine_sound_free)
    race_presentation.engine_sound_free(race_presentation.user, slot);
  destroy_bike(bike_table[slot]);
  bike_table[slot] = nullptr;
  bike_kinds[slot] = BIKE_REMOTE;
}

int compare_bikes_by_speed(const void *a, const void *b) {
  auto speed = [](const void *p) {
    const dReal *v = dBodyGetLinearVel(bike_frame_body(*(Bike *const *)p));
    float x = (float)v[0], y = (float)v[1], z = (float)v[2];
    return sqrtf(x * x + y * y + z * z);
  };
  float sa = speed(a), sb = speed(b);
  return sa > sb ? -1 : (sa < sb ? 1 : 0);
}

int race_is_off_course(Bike *bike) {
  const double dt = physics_step;
  int n = bike->gates_passed;
  int last = n > 0 ? bike_gate_tick(bike, n - 1) : race_clock.start_tick;
  double now = race_clock.tick * dt;
  if (last * dt + off_course_bias > now) return 0;
  if (bike_check_finished(bike)) return 1;
  if (running_order_count < 2) return 0;
  for (int r = 0; r < running_order_count; r++) {
    const Bike *other = bike_table[running_order[r].slot];
    if (!other) continue;
    if (other->gates_passed <= n) return 0;
    int t0 = bike_gate_tick(other, n - 1), t1 = bike_gate_tick(other, n);
    if (t0 < 0 || t1 < 0) continue;
    float allowance = (float)((t1 - t0) * dt * off_course_scale + off_course_bias);
    return last * dt + allowance <= now;
  }
  return 0;
}

// Online: remote riders placed from their frames.
static void place_frame_driven_bikes() {
  int tick = race_clock.tick;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    Bike *bike = bike_table[slot];
    if (!bike || bike_kinds[slot] != BIKE_REMOTE) continue;
    if (net_grid_position == 160) {
      uint8_t frame[kBikeFrameBytes];
      frame_history_at(slot, tick - kSpectatorDelay, frame);
      apply_bike_frame(bike, frame, 5, 1);
    } else {
      int n = tick - net_riders[slot].last_state_tick;
      if (n > 0) extrapolate_bike(bike, n < kMaxExtrapolation ? n : kMaxExtrapolation);
    }
  }
}

static void collide_offline() {
  Bike *list[kMaxBikes];
  int count = 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    Bike *bike = bike_table[slot];
    if (!bike) continue;
    if (bike_kinds[slot] == BIKE_REMOTE) {
      bike_collision_hook(bike);
      continue;
    }
    collide_bike_with_world(bike);
    list[count++] = bike;
  }
  heap_sort(list, count, sizeof(Bike *), compare_bikes_by_speed);
  // Most pairs of a field are far apart: a sphere around each bike settles them without the
  // part-by-part tests (nothing has moved since the world step, so the spheres hold all pass).
  CollisionBound bounds[kMaxBikes];
  for (int i = 0; i < count; i++) bounds[i] = bike_collision_bound(list[i]);
  for (int i = 0; i < count; i++) {
    for (int j = i + 1; j < count; j++)
      if (collision_bounds_overlap(bounds[i], bounds[j])) collide_bike_pair(list[i], list[j], 0);
  }
}

static void collide_online() {
  int tick = race_clock.tick;
  int own = net_own_slot;
  Bike *local = own >= 0 && own < kMaxBikes ? bike_table[own] : nullptr;
  int local_on_course = local && !race_is_off_course(local);
  Bike *list[kMaxBikes];
  int count = 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    Bike *bike = bike_table[slot];
    if (!bike || bike_kinds[slot] != BIKE_REMOTE) continue;
    if (local && slot != own) {
      // Stale riders and riders off the course are passed through, not run into.
      if ((tick - net_riders[slot].last_state_tick) * physics_step >= 1.0) continue;
      if (local_on_course && race_is_off_course(bike)) continue;
    }
    list[count++] = bike;
  }
  for (int i = 0; i < count; i++) bike_collision_hook(list[i]);
  if (!local) return;
  collide_bike_with_world(local);
  if (net_grid_position == 160) return;
  heap_sort(list, count, sizeof(Bike *), compare_bikes_by_speed);
  for (int i = 0; i < count; i++) collide_bike_pair(local, list[i], 1);
}

// Wheel spray: the first bike served moves on by one every tick, so no bike always gets the clods
// the others left.
static void spray_wheels() {
  int slots[kMaxBikes], m = 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (bike_table[slot]) slots[m++] = slot;
  }
  for (int i = 0; i < m; i++) {
    int slot = slots[(race_clock.tick + i) % m];
    emit_wheel_spray(bike_table[slot], bike_kinds[slot] != BIKE_REMOTE);
  }
}

static void step_world() {
  int on = online();
  for (int slot = 0; on && slot < kMaxBikes; slot++) {
    if (bike_table[slot] && bike_kinds[slot] == BIKE_REMOTE) save_bike_velocities(bike_table[slot]);
  }
  dWorldStep(ode_world, physics_step);
  dJointGroupEmpty(step_joint_group);
  for (int slot = 0; on && slot < kMaxBikes; slot++) {
    if (bike_table[slot] && bike_kinds[slot] == BIKE_REMOTE)
      restore_bike_velocities(bike_table[slot]);
  }
}

// The false start of the local bike online: held with both brakes on until 15 s after the drop
// once it has rolled 3 ft from its gate before the drop.
static void apply_false_start(Bike *bike) {
  if (false_start_ticks > 0) {
    false_start_ticks--;
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
    bike_set_back_up(bike, 0);
    bike_set_clutch(bike, 0);
    bike_set_throttle(bike, 0);
    bike_set_sit_dab(bike, 1);
    return;
  }
  if (race_clock.tick > race_clock.start_tick) return;
  const dReal *p = dBodyGetPosition(bike_frame_body(bike));
  float dx = (float)p[0] - false_start_spot[0], dy = (float)p[1] - false_start_spot[1];
  float dz = (float)p[2] - false_start_spot[2];
  if (dx * dx + dy * dy + dz * dz >= 9) {
    false_start_ticks = race_clock.start_tick - race_clock.tick + (int)(15 / physics_step);
    message_log_print("15 second false start penalty");
  }
}

static double seconds_now();

static void step_riders() {
  int on = online();
  for (int slot = 0; slot < kMaxBikes; slot++) {
    Bike *bike = bike_table[slot];
    if (!bike) continue;
    int kind = bike_kinds[slot];
    if (kind == BIKE_ROBOT) {
      double start = race_tick_times ? seconds_now() : 0;
      robot_step(bike);
      if (race_tick_times) race_tick_times->robots += seconds_now() - start;
    }
    if (on && kind == BIKE_REMOTE) disable_bike_bodies(bike);
    if (on && kind == BIKE_LOCAL) apply_false_start(bike);
    step_bike_rider(bike, kind != BIKE_REMOTE);
    // Only the local rider's own run teaches lines: replayed bikes have no wheel contacts.
    if (!on || kind == BIKE_LOCAL) update_bike_gates_and_lines(bike, kind == BIKE_LOCAL);
  }
}

// Starting-gate bars: once the gate drops each falls to the ground in 1/8 s, whatever presses
// on it. A bar is hinged on the track side and leans over the front wheels, so it turns toward
// the riders as it falls, and a rider who drives his bike at it presses it from beneath: a bar
// that stopped for him would pin his tyre under its edge for as long as he held the throttle, and
// every rider holds it through the drop. Falling, it pushes the tyre back a hair and lies flat, a
// low step to ride over. A bar that is down is left alone.
static void move_starting_gate_bars() {
  const double dt = physics_step;
  int tick = race_clock.tick;
  int statues = statue_list ? statue_list->count : 0;
  for (int g = 0; g < starting_gate_count; g++) {
    int index = starting_gate_statue[g];
    float &bar = starting_gate_bar[g];
    if (index < 0 || index >= statues || !(bar > 0)) continue;
    Statue &statue = grow_array_get<Statue>(statue_list, index);
    if (tick > race_clock.start_tick) bar = fmaxf(0, bar - kBarFallRate * (float)dt);
    float base[9];
    terrain_aligned_orientation(base, statue.x, statue.z, statue.angle);
    float a = bar * kBarTilt, c = cosf(a), s = sinf(a);
    const float rx[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    for (int r = 0; r < 3; r++) {
      for (int col = 0; col < 3; col++) {
        float sum = 0;
        for (int k = 0; k < 3; k++) sum += base[3 * r + k] * rx[3 * k + col];
        statue.orientation[3 * r + col] = sum;
      }
    }
  }
}

void record_demo_block() {
  if (!demo_record_file) return;
  if (online()) {
    demo_write_online_frames();
    return;
  }
  static uint8_t frames[kMaxBikes][kBikeFrameBytes];
  int count = 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (bike_table[slot] && bike_kinds[slot] != BIKE_REMOTE)
      pack_bike_frame(bike_table[slot], frames[count++]);
  }
  demo_write_block(frames[0], count);
}

void play_demo_block() {
  if (!demo_play_file) return;
  int size = demo_bike_frame_size(demo_version);
  int n = demo_rider_count;
  uint8_t frame[kBikeFrameBytes];
  if (size <= 0 || size > kBikeFrameBytes) return;
  for (int slot = 0; slot < kMaxBikes && n > 0; slot++) {
    if (!bike_table[slot] || bike_kinds[slot] != BIKE_REMOTE) continue;
    int whole = vfs_read(demo_play_file, frame, size) == size;
    if (whole) apply_bike_frame(bike_table[slot], frame, demo_version, 1);
    if (race_presentation.engine_sound_audible)
      race_presentation.engine_sound_audible(race_presentation.user, slot, whole ? 1.0f : 0.0f);
    n--;
  }
  // Riders without a bike: their frames are dropped so the next tick starts at its own.
  for (; n > 0; n--) vfs_read(demo_play_file, frame, size);
}

void close_demos() {
  if (demo_play_file) vfs_close(demo_play_file);
  demo_play_file = nullptr;
  demo_rider_count = 0;
  demo_close_recording();
}

// The time-trial lap of bike: from the finish of the first lap to the end of the next, or 0
// while a tick of it is missing.
static int time_trial_lap_ticks(const Bike *bike) {
  int first = first_lap_length - 1, last = first_lap_length + normal_lap_length - 1;
  for (int k = first < 0 ? 0 : first; k <= last; k++) {
    if (bike_gate_tick(bike, k) < 0) return 0;
  }
  return bike_gate_tick(bike, last) - bike_gate_tick(bike, first);
}

static void offer_best_lap(int lap) {
  if (lap > 0 && (time_trial_best_lap == 0 || lap < time_trial_best_lap)) time_trial_best_lap = lap;
}

// "@" + track_dir + "/" + name, newly allocated (out of memory is fatal).
static char *track_data_name(const char *name) {
  size_t size = strlen(track_dir) + strlen(name) + 3;
  char *path = (char *)checked_alloc(size);
  snprintf(path, size, "@%s/%s", track_dir, name);
  return path;
}

// Keeps the last lap's demo as the fast lap, whole or not at all.
static void keep_last_lap() {
  char *from_name = track_data_name("lastlap.zrdemo");
  VfsFile *from = vfs_open(from_name, "rb");
  free(from_name);
  if (!from) return;
  size_t size = strlen(track_dir) + 16;
  char *to_name = (char *)checked_alloc(size);
  snprintf(to_name, size, "%s/fastlap.zrdemo", track_dir);
  ReplacingFile to;
  if (replacing_file_open(to_name, &to)) {
    char block[1024];
    int n, ok = 1;
    while (ok && (n = vfs_read(from, block, sizeof block)) > 0)
      ok = vfs_write(to.file, block, n) == n;
    if (ok)
      replacing_file_commit(&to);
    else
      replacing_file_abandon(&to);
  }
  free(to_name);
  vfs_close(from);
}

// The fast-lap ghosts of a new time-trial lap, in slots 1 on, standing on gate g.
static void create_ghosts(int g) {
  int riders = demo_rider_count < kMaxBikes - 1 ? demo_rider_count : kMaxBikes - 1;
  for (int i = 0; i < riders; i++) {
    const DemoRider &rider = demo_riders[i];
    int slot = i + 1;
    Bike *bike = create_bike(resolve_bike_name(rider.model), slot, rider.number, rider.riding_gear,
                             rider.helmet, rider.bike_graphics, rider.wheel_graphics);
    bike_table[slot] = bike;
    bike_kinds[slot] = BIKE_REMOTE;
    if (race_presentation.engine_sound_load)
      race_presentation.engine_sound_load(race_presentation.user, slot, bike, rider.bike_graphics);
    disable_bike_bodies(bike);
    bike_reset_progress(bike, g);
  }
}

// Time-trial laps: each pass of the finish by the rider closes a lap, keeps it as the fast lap when it
// beat the ghost, and starts the next one with the fast lap's ghosts.
static void time_trial_laps(int rider_laps, int ghost_laps) {
  Bike *ghost = bike_table[1];
  if (ghost && bike_laps_completed(ghost) != ghost_laps)
    offer_best_lap(time_trial_lap_ticks(ghost));
  Bike *rider = bike_table[0];
  if (!rider || bike_laps_completed(rider) == rider_laps) return;
  int g0 = rider->gates_passed, g1 = ghost ? ghost->gates_passed : -1;
  close_demos();
  for (int slot = 1; slot < kMaxBikes; slot++) free_bike_slot(slot);
  if (timing_gate_count <= 0 || !track_dir) return;
  char *fast_name = track_data_name("fastlap.zrdemo");
  VfsFile *fast = vfs_open(fast_name, "rb");
  free(fast_name);
  int had_fast_lap = fast != nullptr;
  vfs_close(fast);
  int lap = time_trial_lap_ticks(rider);
  time_trial_last_lap = lap;
  offer_best_lap(lap);
  if (!had_fast_lap || (g0 >= 0 && g0 > g1 && lap > 0)) keep_last_lap();
  demo_open_for_playback();
  demo_open_for_recording();
  int g = first_lap_length - 1 > 0 ? first_lap_length - 1 : 0;
  create_ghosts(g);
  // The rider still stands on the finish gate: it passes it again at once, starting the lap.
  bike_reset_progress(rider, g);
  update_bike_gates_and_lines(rider, 1);
  race_update_order_and_results();
}

static double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Adds the time since *mark to *phase and moves the mark on; nothing while nobody measures.
static void lap_phase(double *phase, double *mark) {
  if (!race_tick_times) return;
  double now = seconds_now();
  *phase += now - *mark;
  *mark = now;
}

void race_tick() {
  RaceTickTimes unused = {};
  RaceTickTimes *times = race_tick_times ? race_tick_times : &unused;
  double start = race_tick_times ? seconds_now() : 0, mark = start, other = 0;
  shading_dither_tick = race_clock.tick;
  if (online()) place_frame_driven_bikes();
  int rider_laps = 0, ghost_laps = 0;
  if (time_trial_mode) {
    rider_laps = bike_table[0] ? bike_laps_completed(bike_table[0]) : 0;
    ghost_laps = bike_table[1] ? bike_laps_completed(bike_table[1]) : 0;
  }
  lap_phase(&other, &mark);
  if (online())
    collide_online();
  else
    collide_offline();
  lap_phase(&times->collisions, &mark);
  spray_wheels();
  lap_phase(&other, &mark);
  step_world();
  lap_phase(&times->world_step, &mark);
  step_riders();
  lap_phase(&times->riders, &mark);
  update_dirt_clods();
  move_starting_gate_bars();
  race_clock.tick++;
  record_demo_block();
  play_demo_block();
  if (time_trial_mode) time_trial_laps(rider_laps, ghost_laps);
  if (race_tick_times) {
    race_tick_times->total += seconds_now() - start;
    race_tick_times->ticks++;
  }
}
