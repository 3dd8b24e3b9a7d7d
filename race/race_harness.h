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

// The bike setup of a new rider: the front end's apply_bike_setup, which the race cannot reach
// up to, handed over by the caller (which links the front end's widget library).
typedef void (*HarnessBikeSetup)(Bike *bike);

// Makes the dynamics world and the collision pass's scratch lists and points race set-up at
// track (a folder of the data) with the local rider's model and number; race set-up sets the
// local bike up through race_harness_rider_setup. 1 on success, 0 also without a bike_setup.
int race_harness_open(const char *track, const char *model, const char *number,
                      HarnessBikeSetup bike_setup);

// The model and number of the local rider of the races set up from now on (strings kept).
void race_harness_set_local_rider(const char *model, const char *number);

// Frees the race, the track and the world, and puts race_clock back to its start, so that the next
// race set up after race_harness_open is the same whatever raced before.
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

// Sets bike up as a new rider's: the bike setup handed to race_harness_open with the settings'
// defaults (stability aids on, automatic shifting). The frame and rider bodies keep the masses
// the bike was made with, as harness races have always had them, so that recorded harness races
// stay the same to the bit.
void race_harness_rider_setup(Bike *bike);
