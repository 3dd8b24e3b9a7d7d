// The trajectory fingerprint: one number for the whole motion of a fixed race. Forty bikes ride
// off the grid of the generated track with the scripted rider, bumping each other through the
// first turn; after every tick each body's position, rotation and velocities and each wheel's
// contact record go into a hash. The simulation is deterministic (demos and online races rely
// on it), so a change that must not change the motion keeps the fingerprint bit for bit, and
// only a change meant to change the simulation records a new one.
#pragma once

#include <stdint.h>

enum { kFingerprintBikes = 40, kFingerprintTicks = 384 };

struct FingerprintRace {
  uint64_t hash;
  int bikes;          // bikes in the race (kFingerprintBikes unless the track or roster failed)
  int ticks;          // ticks hashed
  int bike_contacts;  // bikes that touched another bike during the run
};

// Sets up and runs the fixed race in the open race harness (race_harness_open) and hashes it.
// The race is left standing; the next set-up throws it away. 0 when the race could not be set
// up (out->bikes 0).
int run_fingerprint_race(FingerprintRace *out);
