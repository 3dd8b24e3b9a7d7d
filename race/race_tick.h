// The race tick and the bike slots: the race clock, which slot holds which bike, how each is
// driven and which one the player watches, the false-start hold, the starting-gate bars, the
// time-trial laps and the off-course test.
#pragma once

struct Bike;

enum { kMaxBikes = 160 };

// How a slot's bike is driven (bike_kinds).
enum BikeKind {
  BIKE_LOCAL = 0,   // this machine's controls; at most one slot
  BIKE_REMOTE = 1,  // received or replayed frames: network riders, demo riders, ghosts
  BIKE_ROBOT = 2,
};

// The clock of the current race, all in ticks of physics_step. final_lap and halfway_lap hold
// 1000000 until they are decided; time_limit 0 means a race of laps only.
struct RaceClock {
  int tick;          // ticks since set-up; +1 per race_tick
  int starter_tick;  // when the starter flagger begins
  int start_tick;    // the gate drop
  int time_limit;
  int laps;  // laps to ride (a timed race: laps added after the time runs out)
  int halfway_lap;
  int final_lap;
};

enum { kLapUndecided = 1000000 };

// The most a race read from a file can ask for: a day of ticks for the time limit and the gate
// drop, and laps far below kLapUndecided, so that set-up and progress never overflow their sums.
enum { kRaceMaxTicks = 24 * 3600 * 128, kRaceMaxLaps = 10000 };

// Written by race set-up and the race tick; read everywhere. bike_table holds a Bike per slot
// (null = empty), bike_kinds the slot's BikeKind; viewed_bike is the watched slot.
extern RaceClock race_clock;
extern Bike *bike_table[kMaxBikes];
extern int bike_kinds[kMaxBikes];
extern int viewed_bike;
extern int time_trial_mode;  // 1 while the race is a time trial (set-up without a lineup)

// The false start of the local bike online: ticks it is still held (0 = none) and its frame
// body's position on the starting gate (ft). Written by race set-up, counted down by the tick.
extern int false_start_ticks;
extern float false_start_spot[3];

// The off-course allowance: a bike is off course once it has taken off_course_scale times the
// reference rider's time for its section plus off_course_bias seconds. Defaults 1.5 and 10.0;
// a race server may change them.
extern float off_course_scale;
extern float off_course_bias;

// Time-trial lap times in ticks (0 = none), shown by the HUD; reset by race set-up.
extern int time_trial_last_lap;
extern int time_trial_best_lap;

// What race control needs of the presentation above it (engine sounds, loading screens, the
// player's own bike and camera): the front end fills the table at start-up; every null
// function does nothing (the headless harness leaves most of them null).
struct LocalRiderLook {
  const char *model;        // model name
  const char *number;       // number-plate text
  const char *riding_gear;  // appearance textures (data names, null = none)
  const char *helmet;
  const char *bike_graphics;
  const char *wheel_graphics;
};
struct RacePresentation {
  void *user;
  void (*loading_screen)(void *user, const char *text);  // one frame with the text, if drawable
  void (*engine_sound_load)(void *user, int slot, Bike *bike, const char *bike_graphics);
  void (*engine_sound_free)(void *user, int slot);
  void (*engine_sound_audible)(void *user, int slot, float factor);  // demo riders: 1 or 0
  void (*local_rider)(void *user, LocalRiderLook *look);  // the player's chosen bike and looks
  const char *(*chosen_track)(void *user);  // the folder the track choice names, null = none
  void (*apply_bike_setup)(void *user, Bike *bike);  // the player's setup onto a local bike
  void (*place_free_camera)(void *user, const float position[3]);
};
extern RacePresentation race_presentation;

// Seconds the race ticks spent in their main phases, added up while race_tick_times points at a
// record (benchmarks set it; null in the game, which then reads no clock).
struct RaceTickTimes {
  double collisions;  // the collision pass
  double world_step;  // dWorldStep and the joint group emptied
  double riders;      // per bike: robot, rider forces, gate passing
  double robots;      // of which the robots' own step
  double total;       // the whole tick
  long ticks;
};
extern RaceTickTimes *race_tick_times;

// Advances the whole race by one tick of physics_step: frame-driven bikes, collisions, spray,
// the world step, riders and gates, clods, starting-gate bars, the clock, demo recording and
// playback, and the time-trial laps.
void race_tick();

// 1 when bike counts as off the course: longer since its last gate than the allowance for the
// section ahead of it (from the first rider ahead that has ridden it), or finished.
int race_is_off_course(Bike *bike);

// heap_sort comparator over Bike pointers (elements are Bike *): the faster frame body first.
int compare_bikes_by_speed(const void *a, const void *b);

// Frees slot's engine sound and bike, leaving the slot empty and remote.
void free_bike_slot(int slot);

// One block of the demo being recorded: offline the 39-byte frame of every local and robot
// bike in slot order, then a flush; online the block of 127 ticks back. Nothing without a demo.
void record_demo_block();

// One block of the demo being played: the next frame of each demo rider onto the remote bikes
// in slot order (its engine sound audible while frames arrive), the frames of riders without a
// bike read and dropped. Nothing without a demo.
void play_demo_block();

// Closes the demo being played and the one being recorded; no demo riders remain.
void close_demos();
