// A race without a window, for tests, tools and benchmarks: the world and the race set up on a
// track of the data folder, the local rider's controls fed tick by tick by a caller's function,
// everything read back through the race's own records (bike_table, running_order, race_clock).
//
// The data folder is the one the file layer searches (ZR_HOME, else the executable's folder).
// The track is loaded without a GL context: GL calls go nowhere, so nothing is drawn.
#pragma once

struct Bike;

// The rider's controls for one tick, set on bike through the bike's input setters.
typedef void (*HarnessControls)(Bike *bike, void *user);

// Makes the dynamics world and the collision pass's scratch lists and points race set-up at
// track (a folder of the data) with the local rider's model and number. 1 on success.
int race_harness_open(const char *track, const char *model, const char *number);

// Frees the race, the track and the world.
void race_harness_close();

// setup_race with lineup (kMaxBikes codes; null = a time trial), no demo, laps or time_limit
// (ticks) and robot skill. 1 when the track is loaded and the race has bikes.
int race_harness_setup(const int *lineup, int time_limit, int laps, int skill);

// setup_race as race_harness_setup, also playing the demo named by demo_path (the default demo
// when null) and recording the race to the default demo when asked. 1 when the race has bikes.
int race_harness_setup_demos(const int *lineup, int play_demo, int record_demo, int time_limit,
                             int laps, int skill);

// Runs ticks race ticks; before each, controls (when given) sets the local bike's inputs.
// Returns the ticks run (fewer when the race has ended: results_final).
int race_harness_run(int ticks, HarnessControls controls, void *user);

// The settings a new rider's bike gets (stability aids on, automatic shifting), as the
// default bike setup pushes them; race set-up applies them to the local bike.
void race_harness_rider_setup(Bike *bike);
