// Race set-up: the old race thrown away, the track loaded when needed, the robots' line memory
// read, the bikes of the lineup put on the starting grid, demos hooked up and the order
// refreshed; and the restart of a time-trial attempt.
#include "race/race_setup.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "race/series.h"
#include "services/model.h"
#include "services/random.h"
#include "services/small.h"
#include "services/texture.h"
#include "sim/bike.h"
#include "sim/bike_frame.h"
#include "sim/collision.h"
#include "sim/gate_passing.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "sim/robot_analysis.h"
#include "sim/robot_follow.h"
#include "sim/robot_lines.h"
#include "sim/spray.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Turns a lineup into a race ready to run. setup_race saves the robots' line memory, frees the old
// bikes, starts the clock and loads the track; then each slot's code becomes an Entry and each
// Entry a bike, and finish_setup settles the laps, the viewed bike and the running order. The
// steps share race_clock, bike_table and track_dir. Their order matters: the roster shuffle needs
// the old clock, and placing a bike needs the new track's heights.
int practice_mode;
int force_track_reload;
const char *const lines_files[3] = {"lines_novice", "lines_amateur", "lines_expert"};
// Which lines file the memory in use came from, or -1 before the first read. The next set-up saves
// the memory back to that file.
int lines_file_index = -1;

const char *const bike_name_aliases[4][2] = {{"crf250", "crf250(2008)"},
                                             {"kx250f", "kx250f(2008)"},
                                             {"rmz250", "rmz250(2008)"},
                                             {"yz250f", "yz250f(2008)"}};

constexpr int kStarterTick = 640;         // the starter flagger begins 5 s after set-up
constexpr double kTimeTrialClock = 300;   // s: a time trial runs long after any gate drop
constexpr int kMaxPlacementSteps = 4096;  // 0.25 ft each: no track is over 1000 ft high

// Only whole names match, so "crf250" becomes "crf250(2008)" while "crf250(2008)" comes back as
// the same pointer. Null stays null.
const char *resolve_bike_name(const char *name) {
  if (!name) return nullptr;
  for (const auto &alias : bike_name_aliases) {
    if (!strcmp(name, alias[0])) return alias[1];
  }
  return name;
}

// ---- The robot roster ---------------------------------------------------------------------------

struct RosterRange {
  // Both ends are inclusive, here and in the model table. Each table covers rows 0 to 79 without a
  // gap, so a row in that range gets exactly one value.
  int first, last;
  const char *value;
};

static const RosterRange kRosterPersonalities[] = {
    {0, 19, "vantel"}, {20, 39, "orka"}, {40, 59, "vantel"}, {60, 79, "dosk"}};

// Each model with the art name its graphics variants are drawn from.
static const struct {
  int first, last;
  const char *model, *art;
} kRosterModels[] = {
    {0, 4, "kx125", "kx125"},
    {5, 9, "yz125", "yz125"},
    {10, 14, "cr125", "cr125"},
    {15, 19, "rm125", "rm125"},
    {20, 24, "crf250", "crf250"},
    {25, 29, "kx250f", "kx250f"},
    {30, 33, "rmz250", "rmz250"},
    {34, 38, "yz250f", "yz250f"},
    {39, 39, "yz250f_se(2006)", "yz250f_se"},
    {40, 44, "crf250", "crf250"},
    {45, 49, "kx250f", "kx250f"},
    {50, 54, "rmz250", "rmz250"},
    {55, 58, "yz250f", "yz250f"},
    {59, 59, "yz250f_se(2006)", "yz250f_se"},
    {60, 64, "crf250", "crf250"},
    {65, 69, "kx250f", "kx250f"},
    {70, 74, "yz250f", "yz250f"},
    {75, 79, "rmz250", "rmz250"},
};

// The rows point into static buffers filled on the first call, so the strings stay valid for the
// life of the process and an Entry can borrow them.
const RobotRosterRow *robot_roster() {
  static RobotRosterRow rows[kRosterSize];
  static char texts[kRosterSize][4][40];
  static char numbers[kRosterSize][4];
  // The first row's number doubles as the "already built" flag.
  if (rows[0].number) return rows;
  for (int i = 0; i < kRosterSize; i++) {
    RobotRosterRow &row = rows[i];
    // Row 0 rides as "20" and row 79 as "99"; pick_robot compares against this text when a robot
    // is asked for by number.
    snprintf(numbers[i], sizeof numbers[i], "%d", 20 + i);
    row.number = numbers[i];
    for (const RosterRange &r : kRosterPersonalities) {
      if (i >= r.first && i <= r.last) row.personality = r.value;
    }
    const char *art = "";
    for (const auto &m : kRosterModels) {
      if (i >= m.first && i <= m.last) row.model = m.model, art = m.art;
    }
    // The riders wear the alternative gear in turn; the last twenty ride their own graphics.
    int alt = i % 2 + 1, head = i / 2 % 2 + 1;
    // Body and head alternate at different rates: rows 0 to 3 give body 1, 2, 1, 2 and head 1, 1,
    // 2, 2, then the pattern repeats.
    snprintf(texts[i][0], sizeof texts[i][0], "@rider_body-alt%d.png", alt);
    snprintf(texts[i][1], sizeof texts[i][1], "@rider_head-alt%d.png", head);
    row.riding_gear = texts[i][0];
    row.helmet = texts[i][1];
    // Rows below 60 keep null graphics. Row 60 gets "@crf250-alt1.png" and row 62
    // "@crf250-alt2.png", as the variant follows the head number.
    if (i >= 60) {
      snprintf(texts[i][2], sizeof texts[i][2], "@%s-alt%d.png", art, head);
      snprintf(texts[i][3], sizeof texts[i][3], "@wheels-alt1.png");
      row.bike_graphics = texts[i][2];
      row.wheel_graphics = texts[i][3];
    }
  }
  return rows;
}

// ---- Hooks the bikes and gates read the race through -------------------------------------------

static int hook_tick(void *) { return race_clock.tick; }
static int hook_start(void *) { return race_clock.start_tick; }
static int hook_final_lap(void *) { return race_clock.final_lap; }
static const Bike *hook_leader(void *) { return race_leader(); }
static void hook_refresh(void *) { race_update_order_and_results(); }
static int hook_starter(void *) { return race_clock.starter_tick; }
static const Bike *hook_second(void *) {
  return running_order_count > 1 ? bike_table[running_order[1].slot] : nullptr;
}
static int hook_slots(void *) { return kMaxBikes; }
static Bike *hook_bike(void *, int slot) {
  return slot < 0 || slot >= kMaxBikes ? nullptr : bike_table[slot];
}

// The hooks read the clock, order and bike table at the moment of the call, so they stay right
// when a later set-up changes those.
static void attach_race_hooks() {
  bike_race_hooks = BikeRaceHooks{nullptr, hook_tick, hook_start, hook_final_lap, hook_leader};
  robot_race_hooks = RobotRaceHooks{nullptr, hook_starter, hook_second, hook_slots, hook_bike};
  gate_pass_refresh = hook_refresh;
  gate_pass_refresh_user = nullptr;
  robot_lines_attach();
}

static void loading_screen(const char *text) {
  if (race_presentation.loading_screen)
    race_presentation.loading_screen(race_presentation.user, text);
}

static int online() { return net_socket != -1; }

// The name, the terrain and its heights must all be there; prepare_track relies on this before it
// compares track_dir.
static int track_loaded() { return track_dir && track_terrain && track_terrain->heights; }

// A track folder from outside (a demo's header, the server) must stay a folder of the data.
static int safe_track_name(const char *name) {
  if (!name || !name[0] || name[0] == '/' || name[0] == '\\' || strchr(name, ':')) return 0;
  for (const char *p = name; *p; p++) {
    // Two dots count only at the start of a path part: "a/../b" is refused, "a..b" is not.
    if (p[0] == '.' && p[1] == '.' && (p == name || p[-1] == '/' || p[-1] == '\\')) return 0;
  }
  return 1;
}

// ---- Placing bikes ------------------------------------------------------------------------------

int place_bike_on_ground(Bike *bike, float x, float z, float heading) {
  const Terrain *t = track_terrain;
  float y = 0;
  if (t && t->heights && t->spacing > 0) {
    int n = t->vertex_count;
    // Clamping keeps the index inside the height grid: a spot left of the track reads column 0,
    // one beyond the far edge column n - 1.
    int col = (int)fminf(fmaxf(x / t->spacing, 0), (float)(n - 1));
    int row = (int)fminf(fmaxf(z / t->spacing, 0), (float)(n - 1));
    y = t->heights[(size_t)row * n + col];
  }
  // The bike starts at the sampled height and is raised 0.25 ft per try until nothing touches,
  // which leaves it just clear of the ground. Each try begins from the reset pose, so turns and
  // moves do not add up.
  for (int step = 0; step < kMaxPlacementSteps; step++) {
    reset_bike_pose(bike);
    rotate_bike(bike, 0, 1, 0, heading);
    translate_bike(bike, x, y, z);
    y += 0.25f;
    int touched = collide_bike_terrain(bike);
    // Contacts found by the trial must not be left over for the next physics step.
    dJointGroupEmpty(step_joint_group);
    if (!touched) return 1;
  }
  // The bike then stays where the last try put it, 1023.75 ft above the first.
  return 0;
}

// The start spot of slot: behind the starting gates in rows 10 ft apart, or across the middle
// of a field without gates; online, other riders are parked out of the way.
static void start_spot(int slot, float *x, float *z, float *heading) {
  int position = slot;
  if (online()) {
    if (slot != net_own_slot) {
      *x = 25.0f + 25.0f * (float)slot;
      *z = 25;
      *heading = 0;
      return;
    }
    // A grid position from 0 to 159 is used as it is; any other value falls back to the own slot.
    // A result outside the bike table becomes 0.
    position = net_grid_position >= 0 && net_grid_position < 160 ? net_grid_position : net_own_slot;
    if (position < 0 || position >= kMaxBikes) position = 0;
  }
  if (starting_gate_count > 0) {
    // With 40 gates, position 45 lines up at gate 5 in the second row, 10.625 ft behind it; the
    // front row stands 0.625 ft behind.
    int g = position % starting_gate_count, row = position / starting_gate_count;
    float yaw = starting_gate_yaw[g];
    float behind = 10.0f * ((float)row + 1.0f / 16.0f);
    *x = starting_gate_pos[g][0] + behind * sinf(yaw);
    *z = starting_gate_pos[g][2] + behind * cosf(yaw);
    *heading = yaw;
    return;
  }
  // Without gates the riders stand 5 ft apart along x, starting from the middle of the field.
  float extent = track_terrain ? track_terrain->extent : 0;
  *x = extent / 2 + 5.0f * (float)position;
  *z = extent / 2;
  *heading = 0;
}

// ---- The lineup ---------------------------------------------------------------------------------

struct RobotPicker {
  int order[kRosterSize];  // the shuffled roster
  int next;                // positions before it are taken
};

// The roster shuffled from the race clock, so the same tick gives the same robots.
static void shuffle_roster(RobotPicker *picker) {
  for (int i = 0; i < kRosterSize; i++) picker->order[i] = i;
  picker->next = 0;
  // The clock still holds the last race's tick here, so this must run before start_clock zeroes
  // it. start_clock later draws the gate drop from the same generator.
  random_seed((uint32_t)race_clock.tick);
  for (int i = kRosterSize - 1; i >= 1; i--) {
    // j lies between 0 and i - 1, never i itself, so each step really moves an entry.
    int j = (int)((random_next() >> 16) % (uint32_t)i);
    int swap = picker->order[i];
    picker->order[i] = picker->order[j];
    picker->order[j] = swap;
  }
}

// The roster row for the next robot of code; -1 when the roster is used up.
static int pick_robot(RobotPicker *picker, int code) {
  if (picker->next >= kRosterSize) return -1;
  const RobotRosterRow *roster = robot_roster();
  // The position is claimed before the search, so no roster row is handed out twice in one set-up.
  int at = picker->next++;
  char wanted[16] = "";
  if (code >= PARTICIPANT_ROBOT_NUMBER)
    snprintf(wanted, sizeof wanted, "%d", code - PARTICIPANT_ROBOT_NUMBER);
  if (code == PARTICIPANT_ROBOT_2_STROKE || code == PARTICIPANT_ROBOT_4_STROKE ||
      code >= PARTICIPANT_ROBOT_NUMBER) {
    // Looks for a fitting robot among the rows not yet taken and swaps it into the claimed
    // position. When none fits, the row already there is used, so a second request for the same
    // number gets some other robot.
    for (int k = kRosterSize - 1; k > at; k--) {
      const RobotRosterRow &row = roster[picker->order[k]];
      int match = code == PARTICIPANT_ROBOT_2_STROKE   ? strstr(row.model, "125") != nullptr
                  : code == PARTICIPANT_ROBOT_4_STROKE ? strstr(row.model, "250") != nullptr
                                                       : strcmp(row.number, wanted) == 0;
      if (match) {
        int swap = picker->order[at];
        picker->order[at] = picker->order[k];
        picker->order[k] = swap;
        break;
      }
    }
  }
  return picker->order[at];
}

// The watched slot, a robot for an empty lineup, one human at most.
static void choose_viewed_bike(int *codes) {
  int first = -1;
  for (int slot = 0; slot < kMaxBikes && first < 0; slot++) {
    if (codes[slot] != 0) first = slot;
  }
  // With demo riders an empty lineup stays empty, because describe_entry fills empty slots from
  // the demo. Otherwise slot 0 becomes a robot, so that the race has a rider.
  if (demo_rider_count > 0)
    viewed_bike = first < 0 ? 0 : first;
  else if (first < 0)
    codes[0] = PARTICIPANT_ROBOT;
  else
    viewed_bike = first;
  // The first human keeps the slot and is watched in preference to earlier riders; further humans
  // are turned into empty slots.
  int human = -1;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (codes[slot] != PARTICIPANT_HUMAN) continue;
    if (human < 0)
      human = slot;
    else
      codes[slot] = PARTICIPANT_EMPTY;
  }
  if (human >= 0) viewed_bike = human;
}

// What the bike of one lineup entry is made of.
struct Entry {
  // The strings are borrowed from the roster, a net or demo rider, or the local look. Only robots
  // carry a personality.
  int kind;
  const char *model, *number, *riding_gear, *helmet, *bike_graphics, *wheel_graphics;
  const char *personality;
};

static void entry_from_net(Entry *e, int slot) {
  const NetRider &r = net_riders[slot];
  e->model = r.model;
  e->number = r.number;
  e->riding_gear = r.riding_gear;
  e->helmet = r.helmet;
  e->bike_graphics = r.bike_graphics;
  e->wheel_graphics = r.wheel_graphics;
}

// The entry of slot's code, 0 when the slot stays empty.
static int describe_entry(int slot, int code, RobotPicker *picker, int *demo_next, Entry *e) {
  *e = Entry{};
  if (code == PARTICIPANT_HUMAN) {
    e->kind = BIKE_LOCAL;
    if (online()) {
      entry_from_net(e, slot);
    } else {
      // These defaults stand when there is no hook, and for the fields a hook leaves alone: the
      // headless race sets just model and number.
      LocalRiderLook look = {bike_model_list[0]->name, "1", nullptr, nullptr, nullptr, nullptr};
      if (race_presentation.local_rider)
        race_presentation.local_rider(race_presentation.user, &look);
      e->model = look.model;
      e->number = look.number;
      e->riding_gear = look.riding_gear;
      e->helmet = look.helmet;
      e->bike_graphics = look.bike_graphics;
      e->wheel_graphics = look.wheel_graphics;
    }
    return 1;
  }
  if ((code >= PARTICIPANT_ROBOT && code <= PARTICIPANT_ROBOT_4_STROKE) ||
      code >= PARTICIPANT_ROBOT_NUMBER) {
    int row = pick_robot(picker, code);
    // A used-up roster leaves the slot empty instead of repeating a robot.
    if (row < 0) return 0;
    const RobotRosterRow &r = robot_roster()[row];
    *e = Entry{BIKE_ROBOT, r.model,         r.number,         r.riding_gear,
               r.helmet,   r.bike_graphics, r.wheel_graphics, r.personality};
    return 1;
  }
  if (code == PARTICIPANT_REMOTE) {
    e->kind = BIKE_REMOTE;
    entry_from_net(e, slot);
    // The look comes from the net, but one demo rider is still used up, so a later empty slot
    // takes the one after it.
    if (*demo_next < demo_rider_count) (*demo_next)++;
    return 1;
  }
  // With two demo riders and an empty lineup, slots 0 and 1 become remote bikes and the rest stay
  // empty.
  if (code == PARTICIPANT_EMPTY && *demo_next < demo_rider_count) {
    const DemoRider &d = demo_riders[(*demo_next)++];
    *e = Entry{BIKE_REMOTE, d.model,         d.number,         d.riding_gear,
               d.helmet,    d.bike_graphics, d.wheel_graphics, nullptr};
    return 1;
  }
  return 0;  // an empty slot, or a code no rule covers
}

static void make_bike(int slot, const Entry &e) {
  Bike *bike = create_bike(resolve_bike_name(e.model), slot, e.number, e.riding_gear, e.helmet,
                           e.bike_graphics, e.wheel_graphics);
  bike_table[slot] = bike;
  // When creation fails the slot stays null, and its kind must not read as local or robot.
  bike_kinds[slot] = bike ? e.kind : BIKE_REMOTE;
  if (!bike) return;
  if (race_presentation.engine_sound_load)
    race_presentation.engine_sound_load(race_presentation.user, slot, bike, e.bike_graphics);
  float x, z, heading;
  start_spot(slot, &x, &z, &heading);
  place_bike_on_ground(bike, x, z, heading);
  if (e.kind == BIKE_LOCAL) {
    // The frame's position is the reference for a false start, so it is taken after the bike has
    // been set on the ground.
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    for (int k = 0; k < 3; k++) false_start_spot[k] = (float)p[k];
    false_start_ticks = 0;
  }
  if (e.kind == BIKE_REMOTE)
    disable_bike_bodies(bike);
  else
    enable_bike_bodies(bike);
  // In practice mode every robot gets the same personality, whatever its roster row says.
  if (e.kind == BIKE_ROBOT) bike_set_personality(bike, practice_mode ? "tester" : e.personality);
}

// ---- Set-up -------------------------------------------------------------------------------------

static void free_all_bikes() {
  loading_screen("Cleaning up...");
  log_printf("Deallocating bikes\n");
  // The one-tick joints of the last tick hold on to the bodies that go now.
  if (step_joint_group) dJointGroupEmpty(step_joint_group);
  for (int slot = 0; slot < kMaxBikes; slot++) free_bike_slot(slot);
  // The rows name slots that have just been emptied, so race_leader must not find them.
  running_order_count = 0;
  log_printf("Finished deallocating bikes\n");
}

static void start_clock(int time_limit, int laps) {
  race_clock.tick = 0;
  race_clock.time_limit = time_limit;
  race_clock.laps = laps;
  race_clock.starter_tick = kStarterTick;
  // Masking to 31 bits and scaling gives r from 0 up to but not including 1, so the gate drops 13
  // to 15 s after set-up: ticks 1664 to 1919 at 128 ticks a second.
  double r = (double)(random_next() & 0x7fffffff) * (1.0 / 2147483648.0);
  race_clock.start_tick = (int)((13 + 2 * r) / physics_step);
  // Online the server's tick replaces the draw, so that all riders share one gate drop.
  if (online()) race_clock.start_tick = net_gate_drop_tick;
}

// The track of the demo, the server or the menu, loaded when it is not already.
static int prepare_track(int play_demo) {
  const char *name = nullptr;
  // The demo is opened before the choice of track because its header names the folder.
  if (play_demo && demo_open_for_playback()) {
    if (safe_track_name(demo_track))
      name = demo_track;
    else
      close_demos();  // a demo naming a folder outside the data is not played
  }
  // Online only the server's track is raced: a name refused here leaves no track, never the
  // menu's choice.
  if (!name && online()) name = safe_track_name(net_server_track) ? net_server_track : nullptr;
  else if (!name && race_presentation.chosen_track)
    name = race_presentation.chosen_track(race_presentation.user);
  // The order of the tests matters: strcmp is reached only when both names exist. Online, a track
  // whose terrain was modified is loaded again even under the same name.
  int reload = !track_loaded() || !name || strcmp(name, track_dir) != 0 || force_track_reload ||
               (online() && track_terrain && track_terrain->modified);
  int ok = 1;
  if (reload) {
    force_track_reload = 0;
    if (track_loaded()) track_unload();
    // New generations mark what the last race loaded as old. The purge waits until finish_setup,
    // after the new track and bikes have loaded.
    texture_generation++;
    model_generation++;
    texture_memory_bytes = 0;
    track_dir = name ? intern_string(name) : nullptr;
    // A missing name or a failed load returns 0, and setup_race then stops before making bikes.
    ok = track_dir && track_load();
  }
  if (online() && track_terrain) track_terrain->edit_lock = 1;
  return ok;
}

static void read_robot_lines(int skill) {
  // A skill outside 0 to 2 reads the novice lines.
  if (skill < 0 || skill > 2) skill = 0;
  load_robot_lines(lines_files[skill]);
  lines_file_index = skill;
  loading_screen("Analyzing lines...");
  // Crowded sections are thinned first, so the analysis works on the lines that remain.
  thin_crowded_sections();
  analyze_all_lines();
}

static void finish_setup(int record_demo) {
  if (record_demo) demo_open_for_recording();
  reset_dirt_clods();
  reset_line_picks();
  robot_park_reset();
  char text[64];
  snprintf(text, sizeof text, "%d MB texture memory used\n", texture_memory_bytes >> 20);
  message_log_print(text);
  textures_purge_stale();
  models_purge_stale();
  // Without a time limit the laps are known now: 5 laps give halfway lap 3 and final lap 5. In a
  // timed race both wait for the leader's progress.
  if (race_clock.time_limit == 0) {
    race_clock.halfway_lap = (race_clock.laps + 1) / 2;
    race_clock.final_lap = race_clock.laps;
  } else {
    race_clock.halfway_lap = race_clock.final_lap = kLapUndecided;
  }
  for (int g = 0; g < starting_gate_count; g++) starting_gate_bar[g] = 1.0f;
  if (time_trial_mode) restart_time_trial();
  record_demo_block();
  play_demo_block();
  // Must be cleared before the refresh, which returns at once while it is set.
  results_final = 0;
  race_update_order_and_results();
  if (viewed_bike < 0 || viewed_bike >= kMaxBikes) viewed_bike = 0;
  // An empty viewed slot gives way to the leader, which the refresh above has just worked out.
  if (!bike_table[viewed_bike] && running_order_count > 0) viewed_bike = running_order[0].slot;
  dJointGroupEmpty(step_joint_group);
  Bike *viewed = bike_table[viewed_bike];
  // No bike at all: neither the setup nor the camera has anything to work on.
  if (!viewed) return;
  if (bike_kinds[viewed_bike] == BIKE_LOCAL && race_presentation.apply_bike_setup)
    race_presentation.apply_bike_setup(race_presentation.user, viewed);
  if (race_presentation.place_free_camera) {
    const dReal *p = dBodyGetPosition(bike_frame_body(viewed));
    float camera[3] = {(float)p[0], (float)p[1] + 5, (float)p[2]};
    race_presentation.place_free_camera(race_presentation.user, camera);
  }
}

void setup_race(const int *lineup, int play_demo, int record_demo, int time_limit, int laps,
                int skill) {
  attach_race_hooks();
  // The old race's result is recorded while its bikes and order still exist.
  series_record_event_result();
  loading_screen("Resetting...");
  RobotPicker picker;
  shuffle_roster(&picker);
  loading_screen("Remembering lines...");
  // The line memory belongs to the old track, so it is saved and emptied before prepare_track can
  // replace that track.
  if (track_loaded()) {
    if (lines_file_index >= 0 && lines_file_index < 3)
      save_robot_lines(lines_files[lines_file_index]);
    empty_robot_lines();
  }
  close_demos();
  free_all_bikes();
  start_clock(time_limit, laps);
  time_trial_mode = lineup == nullptr;
  // The old bikes are already gone here, so a failed track leaves a race without bikes.
  if (!prepare_track(play_demo)) return;
  int codes[kMaxBikes];
  if (time_trial_mode) {
    time_trial_last_lap = time_trial_best_lap = 0;
    for (int slot = 0; slot < kMaxBikes; slot++) codes[slot] = PARTICIPANT_EMPTY;
    codes[0] = PARTICIPANT_HUMAN;
    // 300 s is tick 38400, far past the latest drawn gate drop at 1919, so the rider need not wait
    // for the gate.
    race_clock.tick = (int)(kTimeTrialClock / physics_step);
  } else {
    // lineup must hold kMaxBikes codes. It is copied because choose_viewed_bike changes the codes.
    memcpy(codes, lineup, sizeof codes);
  }
  choose_viewed_bike(codes);
  read_robot_lines(skill);
  loading_screen("Loading bikes...");
  int demo_next = 0;
  // The picker and demo_next carry over from slot to slot, so robots and demo riders are dealt out
  // in slot order.
  for (int slot = 0; slot < kMaxBikes; slot++) {
    Entry entry;
    if (describe_entry(slot, codes[slot], &picker, &demo_next, &entry)) make_bike(slot, entry);
  }
  finish_setup(record_demo);
}

void restart_time_trial() {
  close_demos();
  // Only slot 0 takes part in a time trial.
  for (int slot = 1; slot < kMaxBikes; slot++) free_bike_slot(slot);
  Bike *bike = bike_table[0];
  if (!bike || timing_gate_count <= 0 || !lap_sequence) return;
  // Two steps before the end of the first lap, but not below 0: a length of 12 gives step 10, a
  // length of 1 gives step 0.
  int s = first_lap_length - 2 > 0 ? first_lap_length - 2 : 0;
  int entry = lap_sequence[s];
  // Entries from kUntimedGate up stand for untimed gates; taking the offset away gives the index
  // into the gate array.
  const TimingGate &gate = timing_gate_array[entry >= kUntimedGate ? entry - kUntimedGate : entry];
  // Heading 0 faces along -z, hence the minus signs: a gate direction of (0, 0, -1) gives heading
  // 0, so the bike faces the way the gate is ridden.
  float heading = atan2f(-gate.direction[0], -gate.direction[2]);
  place_bike_on_ground(bike, gate.centre[0], gate.centre[2], heading);
  dJointGroupEmpty(step_joint_group);
  bike_reset_progress(bike, s);
  time_trial_last_lap = 0;
  // The progress was just reset, so the order is rebuilt to match it.
  race_update_order_and_results();
}
