// Wheel spray and dirt clods: what the wheels throw up from the ground. A wheel spinning or
// sliding on loose ground throws roost behind it and a wheel in a wet tile splashes to both
// sides; each clod is a small ballistic particle shown by one billboard of the clod pool, taking
// a little ground where it leaves and heaping it where it lands (in proportion to erode_factor).
// Clods touch neither bikes nor the rigid-body world. All random numbers come from random_next
// in a fixed order, so a seeded race throws the same clods again.
#pragma once

#include <stdint.h>

struct Bike;
struct RoostType;
struct WheelContact;

enum { kDirtClods = 2000 };  // the pool; one billboard each

// Spray amount in hundredths, 0..1000 (1000 at start); written by "--roostfrequency" and the
// Roost Density setting; demo skipping sets 0 while it runs ahead.
extern int roost_frequency;

// Share of a clod's size dug from the ground and heaped where it lands, 0..1 (0 at start);
// written by "--erode".
extern float erode_factor;

// One node of the clod pool; every node is on exactly one of the two lists below.
struct DirtClod {
  float position[3];       // ft, world
  float velocity[3];       // ft/s
  int billboard;           // index into billboard_list, handed by the track loader; -1 = none
  uint8_t size;            // ground taken (before erode_factor), 1/1020 ft per unit
  const RoostType *roost;  // the roost slot that threw it
  DirtClod *next;
};

// The idle nodes, and the flying clods with the most recently thrown first. Changed only by the
// functions below.
extern DirtClod *dirt_clod_free;
extern DirtClod *dirt_clod_active;

// Gives clod node clod (0..kDirtClods-1) its billboard index; the track loader's hook, called once
// per clod billboard by every load. Other clod numbers are ignored.
void dirt_clod_take_billboard(int clod, int billboard);

// This tick's spray from both wheels of bike, before the world step. simulated is 1 when the
// collision pass made the bike's wheel contacts this tick, 0 for frame-driven bikes (their
// contacts are found here). Draws one random number even when roost_frequency is 0.
void emit_wheel_spray(Bike *bike, int simulated);

// The spray of one wheel: at most n clods per roost slot of the tile under the contact, the
// roost arc limited to spread (rad). A contact of an unsimulated wheel is rewritten here from the
// ground (depth 0 when it touches nothing).
void spray_from_wheel(WheelContact *contact, int simulated, int n, float spread);

// Launches a clod at position (ft) with velocity (ft/s) that took size ft of ground (clamped to
// 0..0.25) for roost. 1 when launched; 0 when the pool is empty (then nothing happens at all).
int spawn_dirt_clod(const float position[3], const float velocity[3], float size,
                    const RoostType *roost);

// Moves every flying clod by one tick of physics_step; a clod falling below the ground lands,
// heaps the ground and goes back to the pool. Once per tick after the bikes.
void update_dirt_clods();

// Returns every clod to the pool in pool order and hides its billboard, dropping flying clods
// without heaping the ground (race set-up).
void reset_dirt_clods();
