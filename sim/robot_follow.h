// Robot line following: the auto pilot's personalities and the point a bike heads for.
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

enum { kPersonalityCount = 5 };

// Row 0 "empty" is a human rider; rows 1..4 are chosen by name (bike_set_personality).
extern const Personality personality_table[kPersonalityCount];

// The point (world, ft) the bike should head for, sections_ahead timed sections on. Returns 1.
int next_target_point(const Bike *bike, float out[3], int sections_ahead);

// The per-tick robot routine; does nothing for personality 0. Not written yet: does nothing.
void robot_step(Bike *bike);

// Fractional position of the bike along its current robot line (points from 0). Not written
// yet: 0.
float robot_line_progress(const Bike *bike);
