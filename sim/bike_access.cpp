// The bike record's accessors: clamped settings and inputs, rider aids, shifting, gearing and
// suspension set-up, the finish rule, and the display conversions of the set-up menu.
#include <math.h>
#include <string.h>

#include "platform/log.h"
#include "services/texture.h"
#include "sim/bike_local.h"
#include "sim/robot_follow.h"
#include "terrain/terrain.h"

// Callers change a bike by writing clamped values into its fields, which the simulation then
// reads; little is computed here beyond scaling a setting by the bike's model. The exceptions are
// the mass split, which changes two bodies at once, and the finish test, which compares gate ticks
// with the leader's and latches its result in the record. Menu conversions take a model and a
// slider position instead of a bike, and share the interpolation used by the suspension setters,
// so shown and applied values agree.
#define KX_SETTING(name, field, lo, hi) \
  void name(Bike *bike, float value) { bike->field = clampf(value, lo, hi); }

// The floor of 7 under max_dab_speed matters: the low-speed aids divide by that speed and by its
// square.
KX_SETTING(bike_set_roll_damping, roll_damping, 0, 200)
KX_SETTING(bike_set_leveling, leveling, 0, 200)
KX_SETTING(bike_set_roll_limit_factor, roll_limit_factor, 0, 64)
KX_SETTING(bike_set_roll_limit_angle, roll_limit_angle, 0, (float)M_PI)
KX_SETTING(bike_set_steering_damping, steering_damping, 0, 100)
KX_SETTING(bike_set_steering_strength, steering_strength, 0, 200)
KX_SETTING(bike_set_max_steering_force, max_steering_force, 0, 1000)
KX_SETTING(bike_set_direct_steering, direct_steering, 0, 1)
KX_SETTING(bike_set_slow_damping_speed, slow_damping_speed, 0, 100)
KX_SETTING(bike_set_slow_damping_factor, slow_damping_factor, 1, 10)
KX_SETTING(bike_set_landing_damping_falloff, landing_damping_falloff, 0, 1)
KX_SETTING(bike_set_landing_damping_factor, landing_damping_factor, 1, 3)
KX_SETTING(bike_set_auto_clutch_rpm, auto_clutch_rpm, 0, 5000)
KX_SETTING(bike_set_front_brake_torque, front_brake_torque, 0, 500)
KX_SETTING(bike_set_rear_brake_torque, rear_brake_torque, 0, 500)
KX_SETTING(bike_set_max_dab_speed, max_dab_speed, 7, 15 + kBalanceSpeed)
KX_SETTING(bike_set_clutch, clutch, 0, 1)
KX_SETTING(bike_set_front_brake, front_brake, 0, 1)
KX_SETTING(bike_set_rear_brake, rear_brake, 0, 1)
KX_SETTING(bike_set_steering, steer, -1, 1)

#undef KX_SETTING

// Inputs the rider cannot give while thrown off the bike.
#define KX_RIDER_INPUT(name, field, lo, hi)                               \
  void name(Bike *bike, float value) {                                    \
    bike->field = rider_on_bike(bike) ? clampf(value, lo, hi) : 0.0f;     \
  }

KX_RIDER_INPUT(bike_set_throttle, throttle, 0, 1)
KX_RIDER_INPUT(bike_set_sit_dab, sit_dab, 0, 1)
KX_RIDER_INPUT(bike_set_back_up, back_up, 0, 1)
KX_RIDER_INPUT(bike_set_lean, lean, -1, 1)

#undef KX_RIDER_INPUT

static void set_aid_bits(Bike *bike, int mask, int bits) {
  // Bits outside the mask survive, and stray input bits are dropped: aids 9 with mask 8 and bits 0
  // becomes 1.
  bike->aids = (RiderAids)((bike->aids & ~mask) | (bits & mask));
}

void bike_set_stop_wheelies(Bike *bike, int value) {
  // Two switches travel in one value: 3 becomes 6 and asks for both, 4 becomes 0 and clears both.
  // The shift must agree with the constants' bit positions, or the mask discards the result.
  set_aid_bits(bike, kAidStopWheelies | kAidStopStoppies, (value & 3) << 1);
}
void bike_set_front_antilock(Bike *bike, int value) {
  // Only the lowest bit of value counts, here and in the setters below, so 2 switches the aid off
  // just as 0 does.
  set_aid_bits(bike, kAidFrontAntilock, (value & 1) << 3);
}
void bike_set_rear_antilock(Bike *bike, int value) {
  set_aid_bits(bike, kAidRearAntilock, (value & 1) << 4);
}
void bike_set_auto_shift(Bike *bike, int value) {
  set_aid_bits(bike, kAidAutoShift, (value & 1) << 5);
}
void bike_set_dab_when_stopped(Bike *bike, int value) {
  set_aid_bits(bike, kAidDabWhenStopped, (value & 1) << 6);
}
void bike_set_arcade_physics(Bike *bike, int value) {
  set_aid_bits(bike, kAidArcade, (value & 1) << 7);
}

// A shift acts on a change of input, so holding the lever moves one gear; the caller must send 0
// before the same direction works again. Input given while the rider is off is not recorded.
void bike_request_shift(Bike *bike, int s) {
  if (!rider_on_bike(bike) || s == bike->last_shift_input || s < -1 || s > 1) return;
  bike->last_shift_input = s;
  int gear = bike->gear + s;
  // After this clamp the loop steps down past gears whose ratio is not above zero. With ratios up
  // to gear 5, an upshift from 5 tries 6 and lands back on 5. Gear 0 is accepted whatever its
  // ratio.
  gear = gear < 0 ? 0 : (gear > kBikeGears - 1 ? kBikeGears - 1 : gear);
  while (gear > 0 && !(bike->model.gear_ratios[gear] > 0)) gear--;
  bike->gear = gear;
}

void bike_set_sprockets(Bike *bike, int front_offset, int rear_offset) {
  // The floor of 3 under both sprockets prevents division by zero. Sprockets of 13 and 50 with
  // offsets 1 and -1 give 49 / 14 = 3.5.
  bike->final_drive = fmaxf(bike->model.rear_sprocket + (float)rear_offset, 3) /
                      fmaxf(bike->model.front_sprocket + (float)front_offset, 3);
}

static float between(float lo, float hi, float s) { return lo + (hi - lo) * clampf(s, 0, 1); }

// Damping arguments multiply the model's base, 1 leaving it unchanged, while the other three are
// positions from 0 to 1 between the model's limits. The starting settings equal 1, 1, 0.5, 0.5 and
// 0.
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil_level) {
  const BikeModel *m = &bike->model;
  bike->fork_compression = clampf(compression, 0, 2) * m->fork_compression_base;
  bike->fork_rebound = clampf(rebound, 0, 2) * m->fork_rebound_base;
  bike->fork_spring_rate = between(m->fork_spring_rate_min, m->fork_spring_rate_max, spring);
  bike->fork_preload = between(m->fork_preload_min, m->fork_preload_max, preload);
  bike->fork_oil_level = between(m->fork_oil_level_min, m->fork_oil_level_max, oil_level);
}

void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload) {
  const BikeModel *m = &bike->model;
  bike->shock_compression = clampf(compression, 0, 2) * m->shock_compression_base;
  bike->shock_rebound = clampf(rebound, 0, 2) * m->shock_rebound_base;
  bike->shock_spring_rate = between(m->shock_spring_rate_min, m->shock_spring_rate_max, spring);
  bike->shock_preload = between(m->shock_preload_min, m->shock_preload_max, preload);
}

void bike_set_rider_springs(Bike *bike, float vertical, float forward) {
  bike->rider_vertical_spring = clampf(vertical, 0, 1);
  bike->rider_forward_spring = clampf(forward, 0, 1);
}

void bike_set_rider_dampers(Bike *bike, float vertical, float forward) {
  bike->rider_vertical_damping = clampf(vertical, 0, 1);
  bike->rider_forward_damping = clampf(forward, 0, 1);
}

void bike_set_mass_distribution(Bike *bike, float x) {
  const BikeModel *m = &bike->model;
  // A body of no mass stops the dynamics library, so each keeps a hundredth of the rider.
  const float keep = 0.01f;
  // The upper limit lies above 1 because frame mass may move to the rider body too. With a frame
  // of 200 and a rider of 150 it is 2.323, leaving 1.5 on the frame and 348.5 on the rider; their
  // sum, and so total_mass, is unchanged.
  float hi = 1 + m->frame_mass / m->rider_mass - keep;
  x = isnan(x) ? 1.0f / 3 : clampf(x, keep, hi);
  dMass mass;
  dMassSetBoxTotal(&mass, m->frame_mass + (1 - x) * m->rider_mass, m->frame_box[0],
                   m->frame_box[1], m->frame_box[2]);
  dBodySetMass(bike->bodies[kBodyFrame], &mass);
  dMassSetSphereTotal(&mass, x * m->rider_mass, 1);
  dBodySetMass(bike->bodies[kBodyRider], &mass);
}

void bike_set_personality(Bike *bike, const char *name) {
  // Row 0 cannot be chosen by name; a null or unknown name selects row 1.
  for (int row = 1; row < kPersonalityCount; row++) {
    if (name && strcmp(personality_table[row].name, name) == 0) {
      bike->personality = row;
      return;
    }
  }
  log_printf("auto pilot personality '%s' not found\n", name ? name : "");
  bike->personality = 1;
}

// The pass that began the lap the bike is on.
static int lap_start_pass(const Bike *bike) {
  // Passes count from 0, so pass first_lap_length - 1 ends the first lap. With lap lengths 20 and
  // 10, 37 gates passed give 19 + 17 / 10 * 10 = 29.
  if (bike->gates_passed < first_lap_length) return 0;
  if (normal_lap_length <= 0) return first_lap_length - 1;
  return first_lap_length - 1 +
         (bike->gates_passed - first_lap_length) / normal_lap_length * normal_lap_length;
}

// A bike finishes on first starting a lap at or after the tick when the leader made the final
// pass, so lapped bikes finish without riding the full distance. The result is latched, and later
// calls skip the hooks.
int bike_check_finished(Bike *bike) {
  if (bike->finished) return 1;
  int final_lap =
      bike_race_hooks.final_lap ? bike_race_hooks.final_lap(bike_race_hooks.user) : 0;
  const Bike *leader =
      bike_race_hooks.leader ? bike_race_hooks.leader(bike_race_hooks.user) : nullptr;
  if (!leader) return 0;
  long long f = final_lap == 0 ? 0
                               : (long long)(final_lap - 1) * normal_lap_length +
                                     first_lap_length - 1;
  // This also bounds f to the int range before the cast below.
  if (f < 0 || f >= leader->gates_passed) return 0;
  int leader_tick = bike_gate_tick(leader, (int)f);
  if (leader_tick < 0) return 0;
  int own_tick = bike_gate_tick(bike, lap_start_pass(bike));
  // Equal ticks must count as finished, because the leader is compared with its own pass.
  if (own_tick < 0 || own_tick < leader_tick) return 0;
  bike->finished = 1;
  return 1;
}

float bike_get_throttle(const Bike *bike) { return bike->throttle; }
float bike_get_clutch(const Bike *bike) { return bike->clutch; }
int bike_get_gear(const Bike *bike) { return bike->gear; }
dBodyID bike_rider_body(const Bike *bike) { return bike->bodies[kBodyRider]; }
dBodyID bike_frame_body(const Bike *bike) { return bike->bodies[kBodyFrame]; }
const char *bike_model_name(const Bike *bike) { return bike->model.name; }
const char *bike_model_class(const Bike *bike) { return bike->model.class_tag; }
const char *bike_number_text(const Bike *bike) { return bike->number_text; }

const char *bike_riding_gear_name(const Bike *bike) {
  // The name comes from the texture in use, so after a fall-back it is the model's default and not
  // the one requested.
  return texture_name(bike->riding_gear_texture);
}
const char *bike_helmet_name(const Bike *bike) { return texture_name(bike->helmet_texture); }
const char *bike_graphics_name(const Bike *bike) { return texture_name(bike->bike_texture); }
const char *bike_wheel_graphics_name(const Bike *bike) {
  return texture_name(bike->wheel_texture);
}

int bike_gate_tick(const Bike *bike, int n) {
  // A missing list, an index out of range and a negative stored tick all give -1, which the finish
  // test reads as no pass.
  if (!bike->gate_ticks || n < 0 || n >= bike->gate_ticks->count) return -1;
  int tick = grow_array_get<int>(bike->gate_ticks, n);
  return tick < 0 ? -1 : tick;
}

int bike_is_down(const Bike *bike) { return bike->crash_state != 0 && !bike->finished; }

float fork_spring_rate_kg_mm(const BikeModel *m, float s) {
  // This factor is half the shock's, so equal stored rates show half as much for the fork.
  return between(m->fork_spring_rate_min, m->fork_spring_rate_max, s) * 0.0007440819724f;
}
float fork_preload_mm(const BikeModel *m, float s) {
  // A foot has 304.8 mm, so 0.5 ft shows as 152.4.
  return between(m->fork_preload_min, m->fork_preload_max, s) * 304.8f;
}
float fork_oil_level_mm(const BikeModel *m, float s) {
  return between(m->fork_oil_level_min, m->fork_oil_level_max, s) * 304.8f;
}
float shock_spring_rate_kg_mm(const BikeModel *m, float s) {
  return between(m->shock_spring_rate_min, m->shock_spring_rate_max, s) * 0.001488163945f;
}
float shock_preload_mm(const BikeModel *m, float s) {
  return between(m->shock_preload_min, m->shock_preload_max, s) * 304.8f;
}
float model_front_sprocket(const BikeModel *m) { return m->front_sprocket; }
float model_rear_sprocket(const BikeModel *m) { return m->rear_sprocket; }

float ground_height_at(float x, float z) {
  return track_terrain ? terrain_height_at(track_terrain, x, z) : 0.0f;
}
