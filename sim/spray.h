// Wheel spray and dirt clods: what the wheels throw up from the ground. Not written yet beyond
// the settings: no dirt flies.
#pragma once

struct Bike;

// Spray amount in hundredths, 0..1000 (1000 at start); written by "--roostfrequency" and the
// Roost Density setting.
extern int roost_frequency;

// Share of a clod's size dug from the ground and heaped where it lands, 0..1 (0 at start);
// written by "--erode".
extern float erode_factor;

// This tick's spray from both wheels of bike (simulated: its contacts were made this tick).
// Not written yet: no spray.
void emit_wheel_spray(Bike *bike, int simulated);

// Moves every flying dirt clod by one tick. Not written yet: there are none.
void update_dirt_clods();

// Returns every clod to the free list and hides its billboard (race set-up). Not written yet.
void reset_dirt_clods();
