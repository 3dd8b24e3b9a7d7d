// Where a finished robot parks: a place of its own beside the gate its line leads to, clear of
// every racing line of the track, reached over the rest of its line, pulled aside and slowed.
#include <math.h>
#include <string.h>

#include "shapes/shape.h"
#include "sim/collision.h"
#include "sim/lap_progress.h"
#include "sim/robot_local.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// The places beside a gate lie in lanes along the course, side by side at kParkSpacing from the
// gate's span outward, on both sides of the course; in each lane kParkDepths places one behind
// another from kParkNear before the gate's plane back toward the finish. The spacing keeps two
// bikes at rest on neighbouring places apart by more than their collision bounds (about 4 ft
// each) with room to stop a little off the mark.
constexpr float kParkBeyondGate = 6;     // ft from the end of a gate's span to the inner lane
constexpr float kParkSpacing = 11;       // ft between places, across and along
constexpr int kParkBandLanes = 5;        // lanes filled before the next lanes outward
constexpr int kParkBands = 3;
constexpr int kParkLanes = kParkBandLanes * kParkBands;
constexpr int kParkDepths = 8;
constexpr int kParkPlaces = 2 * kParkLanes * kParkDepths;
constexpr float kParkNear = 20;          // ft before the gate's plane: the nearest place of a lane
constexpr float kParkClearance = 10;     // ft from a place to every racing line
constexpr float kParkStatueRoom = 3;     // ft between a bike's bound and a statue's
constexpr float kParkFieldEdge = 10;     // ft inside the field's edges
constexpr float kParkRunIn = 30;         // ft of its lane a robot rides before its place
constexpr float kParkBend = 80;          // ft over which it turns off the course into its lane
constexpr float kParkShortestBend = 20;  // ft, where the finish is nearer the gate
constexpr float kParkArrivalSpeed = 10;  // ft/s at the place: still steering, it stops in feet
constexpr float kParkEaseOff = 3;        // ft/s^2, slowing down to it
constexpr float kGateReach = 2;          // a line's end within this many spans belongs to a gate
constexpr int kParkWayPoints = 1024;     // points of a line's end a way is checked over

// A gate's own frame on the ground: its centre, its unit travel direction f and its right axis
// r = (-f.z, f.x) (the side a positive offset lies on).
struct ParkFrame {
  float cx, cz, fx, fz, rx, rz, radius;
  // How far (x, z) lies before the gate's plane (positive on the way to the gate), and aside.
  float before(float x, float z) const { return -((x - cx) * fx + (z - cz) * fz); }
  float aside(float x, float z) const { return (x - cx) * rx + (z - cz) * rz; }
};

struct ParkPlace {
  float x, z;
  float before, aside;  // in the gate's frame
  int side, lane, depth;
  float room;           // ft to the nearest racing line
  int usable;           // on the field, ahead of the finish, no statue on it or on the way
};

// The gate whose span (times kGateReach) holds the line's end, nearest first; null for none.
static const TimingGate *gate_near(const LinePoint &p) {
  const TimingGate *nearest = nullptr;
  float nearest2 = 0;
  for (int i = 0; i < timing_gate_count; i++) {
    const TimingGate &g = timing_gate_array[i];
    float dx = p.x - g.centre[0], dz = p.z - g.centre[2], d2 = dx * dx + dz * dz;
    float reach = kGateReach * g.radius;
    if (d2 > reach * reach || (nearest && d2 >= nearest2)) continue;
    nearest = &g;
    nearest2 = d2;
  }
  return nearest;
}

static int park_frame(const TimingGate &gate, ParkFrame *out) {
  float dx = gate.direction[0], dz = gate.direction[2], len = sqrtf(dx * dx + dz * dz);
  if (!(len > 0)) return 0;
  *out = ParkFrame{gate.centre[0], gate.centre[2], dx / len, dz / len, -dz / len, dx / len,
                   gate.radius};
  return 1;
}

// Horizontal distance from (x, z) to the segment a..b.
static float segment_distance(float x, float z, const LinePoint &a, const LinePoint &b) {
  float sx = b.x - a.x, sz = b.z - a.z, px = x - a.x, pz = z - a.z;
  float ss = sx * sx + sz * sz;
  float t = ss > 0 ? clampf((px * sx + pz * sz) / ss, 0, 1) : 0;
  return hypotf(px - t * sx, pz - t * sz);
}

static float ground_height(float x, float z) {
  const Terrain *t = track_terrain;
  return t && t->heights ? terrain_height_at(t, x, z) : 0;
}

// The way from point k of a line (n points) to a place, written over the line: cut where it
// comes level with the place along the gate's direction, moved aside toward it in a smooth
// curve of kParkBend ft that is complete bend_before ft before the gate, slowed to a quarter of
// its speeds and to the arrival speed at the place. Returns the points it keeps; *first_aside
// is the first point moved aside.
static int way_to_place(LinePoint *points, int n, int k, const ParkFrame &f,
                        const ParkPlace &place, float bend_before, int *first_aside) {
  int end = k + 1;
  while (end < n - 1 && f.before(points[end].x, points[end].z) > place.before) end++;
  LinePoint &a = points[end - 1], &b = points[end];
  float ba = f.before(a.x, a.z), bb = f.before(b.x, b.z);
  if (ba > place.before && bb <= place.before && ba - bb > 0) {
    float u = (ba - place.before) / (ba - bb);
    b.x = a.x + (b.x - a.x) * u;
    b.y = a.y + (b.y - a.y) * u;
    b.z = a.z + (b.z - a.z) * u;
    b.speed = a.speed + (b.speed - a.speed) * u;
  }
  float shift = place.aside - f.aside(b.x, b.z);
  float total = 0, bend_end = -1;
  for (int i = k + 1; i <= end; i++) {
    total += hypotf(points[i].x - points[i - 1].x, points[i].z - points[i - 1].z);
    if (bend_end < 0 && f.before(points[i].x, points[i].z) <= bend_before) bend_end = total;
  }
  if (bend_end < 0) bend_end = total;
  float bend_start = fmaxf(bend_end - kParkBend, 0), bend = bend_end - bend_start;
  float along = 0, last_x = points[k].x, last_z = points[k].z;
  *first_aside = end;
  for (int i = k; i <= end; i++) {
    LinePoint &p = points[i];
    along += hypotf(p.x - last_x, p.z - last_z);
    last_x = p.x, last_z = p.z;
    float t = bend > 0 ? clampf((along - bend_start) / bend, 0, 1) : 1;
    float w = i == k ? 0 : t * t * (3 - 2 * t);
    if (w > 0 && i < *first_aside) *first_aside = i;
    float x = p.x + f.rx * shift * w, z = p.z + f.rz * shift * w;
    p.y += ground_height(x, z) - ground_height(p.x, p.z);
    p.x = x, p.z = z;
    float share = end > k ? (float)(end - i) / (float)(end - k) : 0;
    float slow = fabsf(p.speed) * (0.25f + 0.75f * share);
    slow = fminf(slow, sqrtf(kParkArrivalSpeed * kParkArrivalSpeed +
                             2 * kParkEaseOff * fmaxf(total - along, 0)));
    p.speed = p.speed < 0 ? -slow : slow;
  }
  return end + 1;
}

// The fastest line of the database section the robot rides on from lap position p: the way a
// finisher rides to each place is judged on it, the same for every robot.
static const LineRecord *fastest_line_from(int p) {
  int section = line_section_index(count_timing_gates(p));
  if (section < 0 || section >= line_section_count) return nullptr;
  const LineRecord *best = nullptr;
  for (const LineRecord &slot : line_sections[section].slots) {
    if (line_in_use(&slot) && slot.point_count >= 2 &&
        (!best || slot.section_time < best->section_time))
      best = &slot;
  }
  return best;
}

// Whether a statue stands in the way of a robot riding way (n points; the segments from point
// first on) to its place.
static int statue_in_the_way(const LinePoint *way, int first, int n, float bound) {
  for (int i = 0; statue_list && i < statue_list->count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    if (!s.shape) continue;
    float reach = s.shape->bounding_radius + bound + kParkStatueRoom;
    for (int j = first > 0 ? first - 1 : 0; j + 1 < n; j++) {
      if (segment_distance(s.x, s.z, way[j], way[j + 1]) < reach) return 1;
    }
  }
  return 0;
}

// Every place beside the gate with its room from the racing lines: every line of every section
// the robots know, first-lap sections included. reference: the line the way to each place is
// judged on (null: only the places themselves); finish_before: where the finish lies before the
// gate.
static int park_places(const ParkFrame &f, float finish_before, float bound,
                       const LineRecord *reference, ParkPlace *out) {
  static LinePoint way[kParkWayPoints];
  int from = 0, m = 0;
  if (reference) {
    from = reference->point_count > kParkWayPoints ? reference->point_count - kParkWayPoints : 0;
    m = reference->point_count - from;
  }
  int count = 0;
  float lo_x = INFINITY, hi_x = -INFINITY, lo_z = INFINITY, hi_z = -INFINITY;
  const Terrain *t = track_terrain;
  for (int side = 1; side >= -1; side -= 2) {
    for (int lane = 0; lane < kParkLanes; lane++) {
      for (int depth = 0; depth < kParkDepths; depth++) {
        ParkPlace &p = out[count++];
        p.side = side, p.lane = lane, p.depth = depth;
        p.aside = (float)side * (f.radius + kParkBeyondGate + kParkSpacing * (float)lane);
        p.before = kParkNear + kParkSpacing * (float)depth;
        p.x = f.cx + f.rx * p.aside - f.fx * p.before;
        p.z = f.cz + f.rz * p.aside - f.fz * p.before;
        p.room = INFINITY;
        // The robot turns into its lane before the place, after the finish.
        p.usable = p.before + kParkRunIn + kParkShortestBend < finish_before;
        if (p.usable && t && t->heights) {
          float e = t->extent - kParkFieldEdge;
          p.usable = p.x >= kParkFieldEdge && p.x <= e && p.z >= kParkFieldEdge && p.z <= e;
        }
        const LinePoint at[2] = {{p.x, 0, p.z, 0, 0}, {p.x, 0, p.z, 0, 0}};
        if (p.usable) p.usable = !statue_in_the_way(at, 0, 2, bound);
        if (p.usable && m >= 2) {
          memcpy(way, reference->points + from, sizeof(LinePoint) * (size_t)m);
          int first = 0;
          int kept = way_to_place(way, m, 0, f, p, p.before + kParkRunIn, &first);
          p.usable = !statue_in_the_way(way, first, kept, bound);
        }
        lo_x = fminf(lo_x, p.x), hi_x = fmaxf(hi_x, p.x);
        lo_z = fminf(lo_z, p.z), hi_z = fmaxf(hi_z, p.z);
      }
    }
  }
  // Only line stretches near the park can come within the clearance of a place.
  lo_x -= kParkClearance, hi_x += kParkClearance, lo_z -= kParkClearance, hi_z += kParkClearance;
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      if (!line_in_use(&slot)) continue;
      for (int i = 0; i < slot.point_count; i++) {
        const LinePoint &a = slot.points[i], &b = slot.points[i + 1 < slot.point_count ? i + 1 : i];
        if (fmaxf(a.x, b.x) < lo_x || fminf(a.x, b.x) > hi_x || fmaxf(a.z, b.z) < lo_z ||
            fminf(a.z, b.z) > hi_z)
          continue;
        for (int k = 0; k < count; k++) {
          ParkPlace &p = out[k];
          if (p.usable) p.room = fminf(p.room, segment_distance(p.x, p.z, a, b));
        }
      }
    }
  }
  return count;
}

static int clear_place(const ParkPlace &p) { return p.usable && p.room >= kParkClearance; }

// The places in the order finishers take them: the lanes nearest the course first, on the side
// with more clear places there first (the right on a tie), and in each band the places nearest
// the gate first, across the lanes, so that a robot riding to its place passes only places that
// later finishers take. Where no clear place is left, the rest follow with the most room from
// the racing lines first: the robot stops where it is least in the way. Returns the count.
static int park_order(const ParkPlace *places, int count, int *order) {
  int clear_right = 0, clear_left = 0;
  for (int i = 0; i < count; i++) {
    if (places[i].lane < kParkBandLanes && clear_place(places[i]))
      (places[i].side > 0 ? clear_right : clear_left)++;
  }
  int first_side = clear_left > clear_right ? -1 : 1, n = 0;
  for (int band = 0; band < kParkBands; band++) {
    for (int side = first_side, turn = 0; turn < 2; side = -side, turn++) {
      for (int depth = 0; depth < kParkDepths; depth++) {
        for (int i = 0; i < count; i++) {
          const ParkPlace &p = places[i];
          if (p.side == side && p.depth == depth && p.lane / kParkBandLanes == band &&
              clear_place(p))
            order[n++] = i;
        }
      }
    }
  }
  int clear = n;
  for (int i = 0; i < count; i++) {
    if (places[i].usable && !clear_place(places[i])) order[n++] = i;
  }
  for (int i = clear + 1; i < n; i++) {
    for (int j = i; j > clear && places[order[j]].room > places[order[j - 1]].room; j--) {
      int swap = order[j];
      order[j] = order[j - 1];
      order[j - 1] = swap;
    }
  }
  return n;
}

// Robots that finished before this one: each took a place of the same order.
static int finished_before(const Bike *bike) {
  if (!robot_race_hooks.bike_slots || !robot_race_hooks.bike_in_slot) return 0;
  int slots = robot_race_hooks.bike_slots(robot_race_hooks.user), n = 0;
  for (int slot = 0; slot < slots; slot++) {
    const Bike *other = robot_race_hooks.bike_in_slot(robot_race_hooks.user, slot);
    n += other && other != bike && other->personality != 0 && other->finished;
  }
  return n;
}

void robot_park_after_finish(Bike *bike, int finish_position) {
  bike->robot_recovery_level = 0;
  bike->robot_advance_tick = bike_race_tick();
  GrowArray *line = bike->robot_line;
  if (!line || line->count < 2) return;
  int n = line->count, k = (int)floorf(robot_line_progress(bike));
  if (k < 0) k = 0;
  if (k > n - 2) k = n - 2;
  const TimingGate *gate = gate_near(grow_array_get<LinePoint>(line, n - 1));
  ParkFrame f;
  if (!gate || !park_frame(*gate, &f)) return;
  int entry = lap_sequence_entry(finish_position);
  int finish_gate = entry >= kUntimedGate ? entry - kUntimedGate : entry;
  float finish_before = 0;
  if (finish_gate >= 0 && finish_gate < timing_gate_count &&
      &timing_gate_array[finish_gate] != gate)
    finish_before = f.before(timing_gate_array[finish_gate].centre[0],
                             timing_gate_array[finish_gate].centre[2]);
  static ParkPlace places[kParkPlaces];
  static int order[kParkPlaces];
  float bound = (float)bike_collision_bound(bike).radius;
  int count = park_places(f, finish_before, bound, fastest_line_from(finish_position + 1), places);
  int usable = park_order(places, count, order);
  ParkPlace place;
  int q = 0;
  if (usable > 0) {
    q = finished_before(bike) % usable;
    place = places[order[q]];
  } else {
    // No place to take (the gate too near the finish, or off the field): the robot stops
    // where its line ends, moved beside the course on the side the line keeps to.
    const LinePoint &end = grow_array_get<LinePoint>(line, n - 1);
    float aside = f.aside(end.x, end.z);
    place = ParkPlace{};
    place.side = aside >= 0 ? 1 : -1;
    place.aside = (float)place.side * (f.radius + kParkBeyondGate);
    place.before = f.before(end.x, end.z);
  }
  // Bikes parked before this one on its side in lanes nearer the course are passed only once
  // the robot rides in its own lane.
  float bend_before = place.before + kParkRunIn;
  for (int i = 0; i < q; i++) {
    const ParkPlace &p = places[order[i]];
    if (p.side == place.side && p.lane < place.lane)
      bend_before = fmaxf(bend_before, p.before + kParkSpacing);
  }
  int first = 0;
  line->count = way_to_place((LinePoint *)line->data, n, k, f, place, bend_before, &first);
  if (bike->robot_point_index > line->count - 1) bike->robot_point_index = line->count - 1;
}

int robot_near_racing_line(float x, float z, float distance) {
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      if (!line_in_use(&slot)) continue;
      for (int i = 0; i < slot.point_count; i++) {
        const LinePoint &a = slot.points[i], &b = slot.points[i + 1 < slot.point_count ? i + 1 : i];
        if (fminf(a.x, b.x) > x + distance || fmaxf(a.x, b.x) < x - distance ||
            fminf(a.z, b.z) > z + distance || fmaxf(a.z, b.z) < z - distance)
          continue;
        if (segment_distance(x, z, a, b) < distance) return 1;
      }
    }
  }
  return 0;
}
