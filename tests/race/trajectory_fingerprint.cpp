// The fixed race of the trajectory fingerprint and its hash (64-bit FNV-1a over the bytes of
// every value, so a difference in the last bit of any of them shows).
#include "trajectory_fingerprint.h"

#include <string.h>

#include "race/race_harness.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "scripted_rider.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"

namespace {

// Ticks from set-up to the gate drop: the bikes settle on the ground and against the bars.
constexpr int kSettleTicks = 32;

struct Fnv {
  uint64_t h = 14695981039346656037ull;
  void bytes(const void *data, size_t size) {
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 1099511628211ull;
  }
  void reals(const dReal *v, int n) { bytes(v, n * sizeof *v); }
  void floats(const float *v, int n) { bytes(v, n * sizeof *v); }
};

void hash_body(Fnv *f, dBodyID body) {
  if (!body) return;
  f->reals(dBodyGetPosition(body), 3);
  const dReal *r = dBodyGetRotation(body);  // 3 x 4, the fourth column unused
  for (int row = 0; row < 3; row++) f->reals(r + 4 * row, 3);
  f->reals(dBodyGetLinearVel(body), 3);
  f->reals(dBodyGetAngularVel(body), 3);
}

void hash_contact(Fnv *f, const WheelContact &c) {
  f->floats(c.point, 3);
  f->floats(c.point_velocity, 3);
  f->floats(c.normal, 3);
  f->floats(&c.depth, 1);
  f->floats(&c.obstacle_depth, 1);
  f->reals(c.feedback.f1, 3);
  f->reals(c.feedback.t1, 3);
  f->reals(c.feedback.f2, 3);
  f->reals(c.feedback.t2, 3);
}

// The rows of the grid ride slow and fast by turns, so each fast row runs into the slow one
// ahead within two seconds of the drop, and the lines differ a little across a row.
ScriptedRider rider_for(int slot) {
  int gates = starting_gate_count > 0 ? starting_gate_count : 1;
  ScriptedRider rider;
  rider.cruise_speed = slot / gates % 2 ? 40 : 18;
  rider.aim_offset = (float)(slot % 5 - 2);
  rider.start_delay = 0;
  return rider;
}

}  // namespace

int run_fingerprint_race(FingerprintRace *out) {
  memset(out, 0, sizeof *out);
  // Nothing of an earlier race in this process may reach this one: the roster is shuffled from
  // the clock, and an earlier race may have changed the ground.
  race_clock.tick = 0;
  force_track_reload = 1;
  int lineup[kMaxBikes] = {};
  for (int i = 0; i < kFingerprintBikes; i++) lineup[i] = PARTICIPANT_ROBOT;
  if (!race_harness_setup(lineup, 0, 1000, 0)) return 0;
  ScriptedRider riders[kMaxBikes];
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (!bike_table[slot]) continue;
    out->bikes++;
    // The scripted rider rides every bike, and no robot controller takes its controls over.
    bike_kinds[slot] = BIKE_LOCAL;
    race_harness_rider_setup(bike_table[slot]);
    riders[slot] = rider_for(slot);
  }
  race_clock.start_tick = race_clock.tick + kSettleTicks;
  int end = race_clock.tick + kFingerprintTicks;
  Fnv f;
  while (race_clock.tick < end) {
    for (int slot = 0; slot < kMaxBikes; slot++) {
      if (bike_table[slot]) scripted_rider_controls(bike_table[slot], &riders[slot]);
    }
    race_tick();
    out->ticks++;
    for (Bike *bike : bike_table) {
      if (!bike) continue;
      for (dBodyID body : bike->bodies) hash_body(&f, body);
      hash_contact(&f, bike->front_contact);
      hash_contact(&f, bike->rear_contact);
    }
  }
  for (Bike *bike : bike_table) out->bike_contacts += bike && bike->last_bike_contact_tick >= 0;
  out->hash = f.h;
  return 1;
}
