// Gate passing: the search for the next timing gate, the pass with its tick and the finish, and
// what each timed pass teaches the robot line memory.
#include "sim/gate_passing.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/settings.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "sim/robot_lines.h"
#include "sim/robot_follow.h"
#include "sim/robot_local.h"
#include "terrain/terrain.h"

// Called after a pass, when gates_passed has moved on but crash_state still tells of a crash
// before the gate; may be null.
void (*gate_pass_refresh)(void *user);
void *gate_pass_refresh_user;

constexpr int kSampleInterval = 32;                 // ticks between path samples: 4 a second
constexpr int kOneSecond = 128;                     // ticks
constexpr float kDuplicateSpeed = 0.0625f;          // ft/s
constexpr float kDuplicateDistance2 = 0.00390625f;  // (1/16 ft)^2
constexpr float kOnLineDistance2 = 16;              // (4 ft)^2 from the robot's line
constexpr float kOnLineSpeedShare = 0.9375f;

static int race_tick_now() {
  return bike_race_hooks.race_tick ? bike_race_hooks.race_tick(bike_race_hooks.user) : 0;
}

// Untimed gates are stored with kUntimedGate added, so one comparison tells them apart; a negative
// entry is neither kind.
static int timed_entry(int position) {
  int entry = lap_sequence_entry(position);
  return entry >= 0 && entry < kUntimedGate;
}

static int entry_gate(int position) {
  int entry = lap_sequence_entry(position);
  return entry >= kUntimedGate ? entry - kUntimedGate : entry;
}

// Position p ends a lap: the last gate of the first lap or of a later one.
static int ends_lap(int p) {
  // With a first lap of 5 gates and later laps of 4, positions 4, 8 and 12 end a lap; k is
  // negative before the first end.
  int k = p + 1 - first_lap_length;
  return k >= 0 && k % normal_lap_length == 0;
}

// Two buffers take turns by parity, so the path of the section before stays whole while the
// current one is recorded. Sections s - 1 and s + 1 share a buffer.
static GrowArray *path_buffer(Bike *bike, int section) {
  return section % 2 == 0 ? bike->path_samples_a : bike->path_samples_b;
}

static void clear_path_buffer(Bike *bike, int section, int clear_cancel) {
  GrowArray *buffer = path_buffer(bike, section);
  if (buffer) buffer->count = 0;
  if (clear_cancel) bike->line_cancel_bits &= ~(1 << (section % 2));
}

static int saturating_add(int a, int b) {
  long long sum = (long long)a + b;
  return sum > INT_MAX ? INT_MAX : (sum < INT_MIN ? INT_MIN : (int)sum);
}

int bike_in_gate(const Bike *bike, const TimingGate *gate) {
  const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrontWheel]);
  float dx = (float)p[0] - gate->centre[0], dz = (float)p[2] - gate->centre[2];
  // Height plays no part. The front wheel must be inside the circle and level with or beyond the
  // centre along the gate's direction: 3 ft short of it is not a pass yet.
  if (dx * dx + dz * dz > gate->radius * gate->radius) return 0;
  return dx * gate->direction[0] + dz * gate->direction[2] >= 0;
}

static void take_path_sample(Bike *bike) {
  GrowArray *buffer = path_buffer(bike, count_timing_gates(bike->gates_passed));
  // A full buffer keeps its beginning and drops what comes later.
  if (!buffer || buffer->count >= kMaxLinePoints) return;
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
  LinePoint point;
  point.x = (float)p[0];
  point.y = (float)p[1];
  point.z = (float)p[2];
  point.speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A negative speed marks a point with both wheels off the ground, so readers of the plain speed
  // must take fabsf.
  if (!(bike->front_contact.depth > 0) && !(bike->rear_contact.depth > 0))
    point.speed = -point.speed;
  point.lean = body_lean_angle(frame);
  grow_array_append(buffer, &point);  // a buffer that cannot grow drops the sample
}

// One more failure for the line id in the database section of timed_passes. Id 0 means no
// line was followed: empty slots carry it, so nothing is booked.
static void book_failure(int timed_passes, int id) {
  LineRecord *slot = find_line_record(line_section_index(timed_passes), id);
  if (slot) slot->failures = saturating_add(slot->failures, 1);
}

static void note_crash(Bike *bike, int tick) {
  // State 2 keeps the crash from being booked again on the next tick, yet stays non-zero so that
  // the coming pass cancels the recorded path.
  bike->crash_state = 2;
  if (bike->personality == 0) return;
  int s = count_timing_gates(bike->gates_passed);
  book_failure(s, bike->followed_line_ids[s % 4]);
  int previous = bike_gate_tick(bike, bike->gates_passed - 1);
  // A crash within a second of a gate also counts against the line followed up to that gate: after
  // a pass at tick 1000 a crash at 1100 does, one at 1128 does not.
  if (bike->gates_passed > 0 && previous >= 0 && tick - previous < kOneSecond) {
    int s1 = count_timing_gates(bike->gates_passed - 1);
    book_failure(s1, bike->followed_line_ids[s1 % 4]);
  }
  // With the ids at 0, further trouble books nothing until a new line is followed.
  memset(bike->followed_line_ids, 0, sizeof bike->followed_line_ids);
}

// The position of the gate to pass this tick and its offset from gates passed, or -1.
static int search_gates(const Bike *bike, int *offset) {
  // The first match wins, so gates behind come before those ahead. Offset -1, the gate passed
  // last, is left out, since the wheel is usually still inside it.
  static const int kOffsets[] = {-3, -2, 0, 1, 2};
  int skipped = 0;
  for (int i : kOffsets) {
    int p = bike->gates_passed + i;
    if (p < 0) continue;
    int unrecorded = bike_gate_tick(bike, p) < 0;
    // A gate behind counts again only when it, or an earlier one tried here, has no tick. With 6
    // gates passed and position 3 missed, 3 and 4 can be taken; taking 3 sets gates_passed back to
    // 4.
    if (unrecorded) skipped = 1;
    int gate = entry_gate(p);
    int passed =
        gate >= 0 && gate < timing_gate_count && bike_in_gate(bike, &timing_gate_array[gate]);
    if (passed && (i >= 0 || skipped)) {
      *offset = i;
      return p;
    }
    // The last gate of a lap cannot be skipped: nothing beyond it counts until it is passed.
    if (!passed && ends_lap(p) && unrecorded) return -1;
  }
  return -1;
}

// The last three timed positions up to p = P2 (P0 < P1 < P2; -1 before the start).
static void last_timed_positions(int p, int out[3]) {
  out[2] = p;
  for (int k = 1; k >= 0; k--) {
    // Once a position is -1, q starts at -2 and the earlier one becomes -1 as well.
    int q = out[k + 1] - 1;
    while (q >= 0 && !timed_entry(q)) q--;
    out[k] = q < 0 ? -1 : q;
  }
}

static int all_recorded(const Bike *bike, int from, int to) {
  // Untimed gates count here too: one skipped gate anywhere in the range makes its times
  // worthless.
  for (int q = from < 0 ? 0 : from; q <= to; q++) {
    if (bike_gate_tick(bike, q) < 0) return 0;
  }
  return 1;
}

static int tick_at(const Bike *bike, int position) {
  // Position -1 is the start of the race, at tick 0.
  return position < 0 ? 0 : bike_gate_tick(bike, position);
}

static int same_line(const LineRecord &slot, const GrowArray *buffer) {
  if (slot.point_count != buffer->count || !slot.points) return 0;
  for (int i = 0; i < buffer->count; i++) {
    const LinePoint &a = slot.points[i], &b = grow_array_get<LinePoint>(buffer, i);
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // The speeds are compared with their signs, so a point in the air does not match one ridden on
    // the ground.
    if (fabsf(a.speed - b.speed) > kDuplicateSpeed) return 0;
    if (dx * dx + dy * dy + dz * dz > kDuplicateDistance2) return 0;
  }
  return 1;
}

static double seconds(long long ticks) { return (double)ticks * physics_step; }

// Offers the path of buffer as a new line of database section d with the given times.
static void offer_line(Bike *bike, int d, int buffer_index, int section_time, int pair_time) {
  GrowArray *buffer = path_buffer(bike, buffer_index);
  // A crash during the section has set its cancel bit, so the path is not worth learning even if
  // it is complete.
  if (!buffer || buffer->count == 0 || (bike->line_cancel_bits & (1 << (buffer_index % 2)))) {
    if (debug_level > 0) log_printf("auto pilot: %d canceled\n", d);
    return;
  }
  LineRecord *slots = line_sections[d].slots;
  for (int i = 0; i < kLineSlots; i++) {
    if (same_line(slots[i], buffer)) {
      if (debug_level > 0) log_printf("auto pilot: %d rejected (duplicate)\n", d);
      return;
    }
  }
  int target = -1;
  for (int i = 0; i < kLineSlots && target < 0; i++) {
    if (!line_in_use(&slots[i])) target = i;
  }
  if (target < 0) target = choose_line_to_evict(d);
  // The slot's expected time must be at least 5/4 of the new pair time: for 800 ticks a line
  // expected at 999 stays and one at 1000 is replaced. The 64-bit product cannot overflow.
  if (target < 0 || line_expected_time(&slots[target]) < 5 * (long long)pair_time / 4) {
    if (debug_level > 0) log_printf("auto pilot: %d rejected (too slow)\n", d);
    return;
  }
  LineRecord &slot = slots[target];
  if (debug_level > 0) {
    log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
               d, seconds(slot.section_time), seconds(slot.pair_time), slot.runs, slot.failures,
               slot.runs > 0 ? seconds(slot.section_time_sum / slot.runs) : 0.0,
               slot.runs > 0 ? seconds(slot.pair_time_sum / slot.runs) : 0.0, seconds(section_time),
               seconds(pair_time));
  }
  // The slot owns its points, so the old ones are freed and the path is copied; the caller clears
  // the buffer for reuse afterwards.
  free(slot.points);
  slot.points = (LinePoint *)checked_alloc(sizeof(LinePoint) * (size_t)buffer->count);
  memcpy(slot.points, buffer->data, sizeof(LinePoint) * (size_t)buffer->count);
  slot.point_count = buffer->count;
  slot.section_time = section_time;
  slot.pair_time = pair_time;
  slot.runs = 0;
  // Starting from kLineNoTime lets the smaller-than tests in robot_timed_pass take over the first
  // measured run.
  slot.best_section_time = slot.best_pair_time = kLineNoTime;
  slot.section_time_sum = slot.pair_time_sum = 0;
  slot.failures = 0;
  // The new id keeps a bike that still follows the evicted line from booking its results on this
  // one.
  slot.line_id = ++line_id_counter;
}

// A human's timed pass at position p after a search offset of offset.
static void human_timed_pass(Bike *bike, int p, int offset) {
  if (offset != 0) {
    // A skipped or re-taken gate spoils both sections' paths.
    clear_path_buffer(bike, 0, 0);
    clear_path_buffer(bike, 1, 0);
    return;
  }
  int s = count_timing_gates(p);
  // At the first timed gate there is no earlier section to offer, so just the buffer for the next
  // one is made ready.
  if (s == 0 || line_section_count == 0) {
    clear_path_buffer(bike, s + 1, 1);
    return;
  }
  int pos[3];
  last_timed_positions(p, pos);
  if (all_recorded(bike, pos[0], pos[2])) {
    int t0 = tick_at(bike, pos[0]), t1 = tick_at(bike, pos[1]), t2 = tick_at(bike, pos[2]);
    int d = line_section_index(s - 1);
    // The path offered is that of section s - 1, not the one just ended: its pair time, which
    // includes the following section, is known only now.
    if (d >= 0 && d < line_section_count) offer_line(bike, d, s - 1, t1 - t0, t2 - t0);
  }
  // This empties the buffer of section s - 1, just offered, for section s + 1; the path of section
  // s stays for the next timed pass.
  clear_path_buffer(bike, s + 1, 1);
}

// Whether the robot rides within reach of its own line at the pass.
static int robot_on_line(const Bike *bike) {
  const GrowArray *line = bike->robot_line;
  if (!line || line->count == 0) return 0;
  int k = (int)floorf(robot_line_progress(bike));
  // At either end of the line both indices can fall on one point; ab2 is then 0 and the plain
  // distance to that point is used.
  auto clamp_index = [&](int i) { return i < 0 ? 0 : (i >= line->count ? line->count - 1 : i); };
  const LinePoint &a = grow_array_get<LinePoint>(line, clamp_index(k - 1));
  const LinePoint &b = grow_array_get<LinePoint>(line, clamp_index(k));
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
  double ab[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  double ap[3] = {p[0] - a.x, p[1] - a.y, p[2] - a.z};
  double ab2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  double ap2 = ap[0] * ap[0] + ap[1] * ap[1] + ap[2] * ap[2];
  double along = ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2];
  // Squared distance from the line through a and b: with ab = (10, 0, 0) and ap = (4, 3, 0) it is
  // 25 - 1600 / 100 = 9, within the limit of 16.
  double off2 = ab2 > 0 ? ap2 - along * along / ab2 : ap2;
  if (off2 > kOnLineDistance2) return 0;
  float speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Riding slower than the line is accepted; too fast is not. Where the faster of the two points
  // has 30 ft/s, the robot may do up to 32.
  return kOnLineSpeedShare * speed <= fabsf(a.speed) || kOnLineSpeedShare * speed <= fabsf(b.speed);
}

// A robot's timed pass at position p: its run along the line of the section behind it is
// booked, or a failure when it has lost its line.
static void robot_timed_pass(Bike *bike, int p) {
  int s = count_timing_gates(p);
  if (s == 0 || line_section_count == 0) return;
  int on_line = robot_on_line(bike);
  int pos[3];
  last_timed_positions(p, pos);
  if (on_line) {
    // A gate missed on the way to pos[1] counts as having lost the line; one missed after it makes
    // the test below book neither a run nor a failure.
    for (int q = pos[0] + 1; q <= pos[1] && on_line; q++) on_line = bike_gate_tick(bike, q) >= 0;
  }
  if (on_line) {
    int id = bike->followed_line_ids[(s - 1) % 4];
    LineRecord *slot = find_line_record(line_section_index(s - 1), id);
    if (slot && all_recorded(bike, pos[0], pos[2])) {
      int t0 = tick_at(bike, pos[0]), t1 = tick_at(bike, pos[1]), t2 = tick_at(bike, pos[2]);
      slot->runs = saturating_add(slot->runs, 1);
      if (t1 - t0 < slot->best_section_time) slot->best_section_time = t1 - t0;
      if (t2 - t0 < slot->best_pair_time) slot->best_pair_time = t2 - t0;
      slot->section_time_sum = saturating_add(slot->section_time_sum, t1 - t0);
      slot->pair_time_sum = saturating_add(slot->pair_time_sum, t2 - t0);
    }
  } else {
    // The failure goes to the line of section s, the one just ended, whereas a good run is booked
    // for section s - 1, whose pair time is now complete.
    book_failure(s, bike->followed_line_ids[s % 4]);
    memset(bike->followed_line_ids, 0, sizeof bike->followed_line_ids);
  }
  clear_path_buffer(bike, 0, 0);
  clear_path_buffer(bike, 1, 0);
}

static void check_finish(Bike *bike, int p) {
  if (!ends_lap(p) || bike->finished) return;
  int final_lap = bike_race_hooks.final_lap ? bike_race_hooks.final_lap(bike_race_hooks.user) : 0;
  const Bike *leader =
      bike_race_hooks.leader ? bike_race_hooks.leader(bike_race_hooks.user) : nullptr;
  // Position of the last gate of the race: with laps of 5 and then 4 gates and a final lap of 3 it
  // is 4 + 8 = 12.
  long long last =
      final_lap != 0 ? first_lap_length - 1 + (long long)normal_lap_length * (final_lap - 1) : 0;
  int laps = (p + 1 - first_lap_length) / normal_lap_length + 1;
  // Once the leader has passed that gate, any other bike finishes at its next lap end, however
  // many laps it is behind. With a final lap of 0 the first lap end is enough.
  if ((leader && leader->gates_passed > last) || laps >= final_lap) {
    bike->finished = 1;
    if (bike->personality != 0) robot_park_after_finish(bike, p);
  }
}

void update_bike_gates_and_lines(Bike *bike, int records_lines) {
  // This also guards the divisions by normal_lap_length in ends_lap and check_finish.
  if (timing_gate_count <= 0 || !lap_sequence || normal_lap_length <= 0 || bike->finished) return;
  int tick = race_tick_now();
  int human = bike->personality == 0;
  if (human && records_lines && tick % kSampleInterval == 0) take_path_sample(bike);
  // The crash is booked before the gate search, while gates_passed still names the section it
  // happened in; the cancel bit below depends on the same order.
  if (bike->crash_state == 1) note_crash(bike, tick);
  int offset = 0;
  int p = search_gates(bike, &offset);
  if (p < 0) return;
  if (bike->crash_state != 0)
    bike->line_cancel_bits |= 1 << (count_timing_gates(bike->gates_passed) % 2);
  bike->gates_passed = p;
  // The tick must be stored before the timed pass is handled, which reads it back as the end of
  // the pair time.
  bike_set_gate_tick(bike, p, tick);
  if (timed_entry(p)) {
    if (!human)
      robot_timed_pass(bike, p);
    else if (records_lines)
      human_timed_pass(bike, p, offset);
  }
  bike->gates_passed = p + 1;
  check_finish(bike, p);
  if (gate_pass_refresh) gate_pass_refresh(gate_pass_refresh_user);
  // Cleared last, so a crash spoils just the stretch before this gate; the cancel bit carries it
  // on until the path is offered.
  bike->crash_state = 0;
}
