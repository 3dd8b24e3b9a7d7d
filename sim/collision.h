// The collision pass: which parts of a bike are tested against the ground, the statues and the
// other bikes before each world step, and what follows from a hit (the rider thrown off, the
// crash state, a statue's contact stamp, the blame between bikes); and the soft tether joint.
//
// Part bits name the parts of the bike being hit (results of collide_parts_with_shape).
#pragma once

#include <ode/ode.h>

struct Bike;
struct Shape;

enum {
  kPartFrame = 0x1,
  kPartFrontWheel = 0x2,  // the torus
  kPartRearWheel = 0x4,   // the torus
  kPartForkUpper = 0x8,
  kPartForkLower = 0x10,
  kPartSwingarm = 0x20,
  kPartRider = 0x40,
  kPartFrontEnd = kPartFrontWheel | kPartForkLower,
};

// This tick's contacts of the bike with the ground of track_terrain (wheels, then the frame,
// fork, swingarm and rider shapes): may throw a rider who lands upside down, and marks the bike
// crashed when more than its wheels and frame touch. Non-zero when anything touched.
int collide_bike_terrain(Bike *bike);

// collide_bike_terrain, then the statues of the grid cells within 6 ft of the frame; a statue
// that is hit gets the race tick as its last contact tick. Needs the loaded track's lists (none
// is tested without them).
void collide_bike_with_world(Bike *bike);

// The per-tick hook of a bike driven by received frames: does nothing, 0.
int bike_collision_hook(Bike *bike);

// The bike's wheels and part shapes against shape S (its body, or null for a statue, and its
// pose) with force_mode (0 joints, else direct forces); with network set the front wheel and the
// forks are left out. Returns the part bits of this bike that touch S.
int collide_parts_with_shape(Bike *bike, Shape *shape, dBodyID body, const float position[3],
                             const float rotation[9], int force_mode, int network);

// collide_parts_with_shape with joints; a rider whose shape strikes S faster than 20 ft/s
// (relative to S's body) while the blame timer is not negative is thrown off. Part bits.
int collide_bike_with_shape(Bike *bike, Shape *shape, dBodyID body, const float position[3],
                            const float rotation[9]);

// Bike a's part shapes against bike b (the faster bike first), with direct forces when either
// bike was already in a bike contact this tick; sets the blame of a front end running into the
// other bike, stamps both bikes' last bike contact and clears their followed lines. network: the
// online rule (b is a remote bike). Returns the part bits of b that a touched.
int collide_bike_pair(Bike *a, Bike *b, int network);

// A sphere around everything of a bike that a pair test can touch: its part shapes and wheel
// tori where the bodies stand now. Two bikes whose spheres are apart have no contact with each
// other, so the pass may skip the pair without changing any result. Good until the bodies move.
struct CollisionBound {
  double centre[3];
  double radius;
};
CollisionBound bike_collision_bound(const Bike *bike);
int collision_bounds_overlap(const CollisionBound &a, const CollisionBound &b);

// A one-tick soft joint (kp 5000, kd 500, no friction) pulling point p1 of body1 and point p2 of
// body2 (each in its body's own axes, ft) to within length ft of each other; nothing when they
// are that close already.
void add_tether_contact(dBodyID body1, const float p1[3], dBodyID body2, const float p2[3],
                        float length);
