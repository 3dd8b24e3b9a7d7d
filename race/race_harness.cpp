// The headless race: the world, the race set-up's hooks filled with fixed answers, and a loop
// of race ticks with the caller's controls.
#include "race/race_harness.h"

#include <stdlib.h>
#include <string.h>

#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Drives races without a window by answering the presentation hooks from the static variables
// below. Opening creates the world and scratch lists and installs the hooks; set-up then pulls the
// track and rider through them, and the run loop feeds controls before each tick. Closing tears it
// all down and rewinds the clock. This state is shared by the whole process, so one harness race
// exists at a time.
static const char *harness_track;
static const char *harness_model;
static const char *harness_number;
static HarnessBikeSetup harness_bike_setup;

static const char *chosen_track(void *) { return harness_track; }

static void local_rider(void *, LocalRiderLook *look) {
  look->model = harness_model;
  look->number = harness_number;
}

static void rider_setup(void *, Bike *bike) { race_harness_rider_setup(bike); }

void race_harness_rider_setup(Bike *bike) {
  if (!harness_bike_setup) return;
  dBodyID bodies[2] = {bike->bodies[kBodyFrame], bike->bodies[kBodyRider]};
  dMass masses[2];
  // Both masses are read before the caller's setup runs and written back after it, so its other
  // changes stay.
  for (int i = 0; i < 2; i++) dBodyGetMass(bodies[i], &masses[i]);
  harness_bike_setup(bike);
  for (int i = 0; i < 2; i++) dBodySetMass(bodies[i], &masses[i]);
}

int race_harness_open(const char *track, const char *model, const char *number,
                      HarnessBikeSetup bike_setup) {
  if (!bike_setup) return 0;
  harness_bike_setup = bike_setup;
  if (!physics_world_create()) return 0;
  for (GrowArray *&list : statue_grid_merge) {
    if (!list) list = grow_array_create(sizeof(int), 16);
    if (!list) return 0;
  }
  harness_track = intern_string(track);
  harness_model = intern_string(model);
  harness_number = intern_string(number);
  race_presentation = RacePresentation{};
  race_presentation.chosen_track = chosen_track;
  race_presentation.local_rider = local_rider;
  race_presentation.apply_bike_setup = rider_setup;
  return 1;
}

void race_harness_set_local_rider(const char *model, const char *number) {
  harness_model = intern_string(model);
  harness_number = intern_string(number);
}

void race_harness_close() {
  if (step_joint_group) dJointGroupEmpty(step_joint_group);
  for (int slot = 0; slot < kMaxBikes; slot++) free_bike_slot(slot);
  running_order_count = 0;
  close_demos();
  track_unload();
  // With no folder name, the next set-up sees no loaded track and loads one afresh.
  track_dir = nullptr;
  physics_world_destroy();
  for (GrowArray *&list : statue_grid_merge) {
    grow_array_free(list);
    list = nullptr;
  }
  race_presentation = RacePresentation{};
  // Set-up shuffles the robot roster and draws the gate drop from the clock of the last race:
  // back at its start, the next race is set up as the first one of a process is.
  race_clock = RaceClock{0, 0, 0, 0, 0, kLapUndecided, kLapUndecided};
}

int race_harness_setup(const int *lineup, int time_limit, int laps, int skill) {
  return race_harness_setup_demos(lineup, 0, 0, time_limit, laps, skill);
}

int race_harness_setup_demos(const int *lineup, int play_demo, int record_demo, int time_limit,
                             int laps, int skill) {
  setup_race(lineup, play_demo, record_demo, time_limit, laps, skill);
  // setup_race returns nothing, so success is read from what it leaves. A refused name leaves
  // track_dir null; a failed load leaves the bike table empty, as the old bikes are freed first.
  if (!track_dir) return 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (bike_table[slot]) return 1;
  }
  return 0;
}

int race_harness_run(int ticks, HarnessControls controls, void *user) {
  for (int i = 0; i < ticks; i++) {
    // Tested before the tick, so i counts ticks already run: a race ended by the third tick
    // returns 3.
    if (results_final) return i;
    for (int slot = 0; controls && slot < kMaxBikes; slot++) {
      if (bike_table[slot] && bike_kinds[slot] == BIKE_LOCAL) controls(bike_table[slot], user);
    }
    race_tick();
  }
  return ticks;
}
