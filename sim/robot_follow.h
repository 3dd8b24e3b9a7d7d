// Robot line following: the auto pilot's personalities, and the per-tick routine that keeps a
// robot's current line (recorded lines of one section after another, joined by smooth curves),
// picks the next section's line, runs the start at the starting gate, hands normal riding to
// the steering (robot_steer.h) and recovers a robot that has lost its line.
#pragma once

struct Bike;

// One auto pilot personality (a row of personality_table).
struct Personality {
  const char *name;
  int base_rule;        // skill rule while not leading by more than lead_time
  int leading_rule;     // skill rule while leading the second rider by more than lead_time
  float lead_time;      // s
  float launch_delay_min, launch_delay_max;  // s after the gate drops
};

enum {
  kPersonalityCount = 5,
  kRobotPickSections = 8,  // sections a robot costs ahead when it picks a line
};

// What a robot reads of the race beyond bike_race_hooks, filled by race control at set-up (any
// null function answers: the starter at tick 0, no second rider, no other bikes).
struct RobotRaceHooks {
  void *user;
  int (*starter_tick)(void *user);              // the starter's tick before the gate drop
  const Bike *(*second)(void *user);            // the bike in running-order row 1, or null
  int (*bike_slots)(void *user);                // how many slots bike_in_slot answers for
  Bike *(*bike_in_slot)(void *user, int slot);  // the bike of a slot, null when empty
};
extern RobotRaceHooks robot_race_hooks;

// Row 0 "empty" is a human rider; rows 1..4 are chosen by name (bike_set_personality).
extern const Personality personality_table[kPersonalityCount];

// The point (world, ft) the bike should head for: for a robot its current line's point at its
// point index (the next gate's centre past the line's end); for a human a point a little ahead
// on the fastest recorded line of the section sections_ahead timed sections on, or the next
// gate's centre; without a course, a point 10 ft straight ahead. Returns 1.
int next_target_point(const Bike *bike, float out[3], int sections_ahead);

// The per-tick robot routine, before the bike's own forces: advance along the line, pick the
// next line, the start procedure, then riding or recovery. Writes the bike's controls directly.
// Does nothing for personality 0.
void robot_step(Bike *bike);

// Forgets the finishers' parks worked out in the race before (where each gate has room, what
// stands in the way) and where each finisher was sent: race set-up calls it. A park is also
// worked out again by itself when the track's statues, billboards, gates or lines change, also
// where they are moved in place.
void robot_park_reset();

// The launch controls t seconds after the robot goes (clutch let in over a quarter second).
// Returns the clutch value.
float robot_launch(Bike *bike, float t);

// Fractional position of the bike along its current line (points from 0, at most the point
// index); 0 for an empty line. Always finite.
float robot_line_progress(const Bike *bike);
