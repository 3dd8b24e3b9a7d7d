// Where a finished robot parks: a place of its own beside the gate its line leads to, clear of
// every racing line of the track, reached over the rest of its line, pulled aside and slowed.
// Where the gate has no room, the places beside the way from the finish take the rest, on along
// the course past the gate where there is none there either; a finisher held up short of its
// place goes on from where it stands to another.
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "services/small.h"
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
// ft more on the way to a place: a robot aims a few points of its line ahead, some 12 ft apart,
// and on a bend it cuts inside the way by several feet.
constexpr float kParkWayLeeway = 6;
constexpr float kParkFieldEdge = 10;     // ft inside the field's edges
constexpr float kParkRunIn = 30;         // ft of its lane a robot rides before its place
constexpr float kParkBend = 80;          // ft over which it turns off the course into its lane
constexpr float kParkShortestBend = 20;  // ft, where the finish is nearer the gate
constexpr float kParkArrivalSpeed = 10;  // ft/s at the place: still steering, it stops in feet
constexpr float kParkEaseOff = 3;        // ft/s^2, slowing down to it
constexpr float kParkBendGrip = 16;      // ft/s^2 sideways on the bend off the course
constexpr float kParkBrake = 8;          // ft/s^2, slowing down for the bend
constexpr float kGateReach = 2;          // a line's end within this many spans belongs to a gate
constexpr int kParkWayPoints = 1024;     // points of a line's end a way is checked over
constexpr int kParkOwnWayPoints = 4096;  // points of a finisher's own line checked the same way
constexpr int kParkOwnWayTries = 64;     // places whose way is blocked a finisher passes over

// Where the gate has too few clear places (the finish close before it, statues on the grass, a
// course of one gate), the finishers park beside the way from the finish instead: rows
// kParkSpacing apart along the way, from kParkAlongFirst after the finish, each row laid out
// across the way where it runs, in the lanes of the gate. They are taken row by row, the row
// farthest along first and in it the lanes nearest the course first, so that no finisher rides
// past one parked before it. A robot turns into a lane far aside over a longer bend, no steeper
// than across, and a lane lies no farther aside than kParkSteepest times the way before its row.
// The way goes on past that gate along the course, over the fastest lines of the sections after
// it, and where there is no room beside it up to the gate, the rows past the gate take the rest:
// kParkBlockRows at a time, the nearest block first and in it the row farthest along first.
constexpr float kParkAlongFirst = 30;    // ft after the finish: the nearest row along the way
constexpr float kParkShortRunIn = 10;    // ft of its lane a robot rides before the nearest row
constexpr int kParkWayRows = 64;
constexpr int kParkBlockRows = 8;
constexpr int kParkWaySections = 4;      // sections of the course the way follows at most
constexpr float kParkSteepest = 2;
constexpr int kParkPlanPlaces = kParkPlaces + kParkWayRows * 2 * kParkLanes;
constexpr float kParkApart = 10;         // ft: a place this near a finisher before is taken
constexpr float kParkRoomCap = 30;       // ft: more room from the lines than this is all the same
constexpr int kParkFinishers = 160;      // the race's bike slots
constexpr float kParkStill = 1;          // ft/s: a finisher slower than this holds where it is
constexpr float kParkLastRoom = 8;       // ft from the lines, a bike's length, in the last resort
constexpr float kParkBoundMargin = 0.25f;  // ft over the largest bound of the race's bikes
constexpr float kParkNoNearer = 1;       // ft: how much nearer than it is a way may not come
constexpr int kParkRepicks = 16;         // new places a finisher held up on its way may take
constexpr float kParkSidestep = 10;      // ft along which one held up steps aside onto a new way
constexpr float kParkSetOut = 0.5f;      // cosine: a way from rest sets out within 60 degrees
constexpr int kParkCirclingTicks = 12 * kTicksPerSecond;  // riding on, passing no point
// How far before the gate the way to a place beside it can leave the line: the farthest place
// with its run-in, and the bend before that.
constexpr float kParkWayReach =
    kParkNear + kParkSpacing * (kParkDepths - 1) + kParkRunIn + kParkSpacing + kParkBend;

RobotParkWork robot_park_work;

// A frame on the ground: its centre, its unit travel direction f and its right axis
// r = (-f.z, f.x) (the side a positive offset lies on); radius: the half width of the course.
struct ParkFrame {
  float cx, cz, fx, fz, rx, rz, radius;
  // How far (x, z) lies before the frame's centre (positive on the way to it), and aside.
  float before(float x, float z) const { return -((x - cx) * fx + (z - cz) * fz); }
  float aside(float x, float z) const { return (x - cx) * rx + (z - cz) * rz; }
};

struct ParkPlace {
  ParkFrame frame;      // the gate's, or for a place beside the way its row's
  float x, z;
  float before, aside;  // in that frame
  float way_before;     // ft before the gate along the way, the same measure in every frame
  float run_in;         // ft of its lane the robot rides before the place
  float bend;           // ft over which it turns off the course into its lane, at most
  int side, lane, depth;
  int along_way;        // a place of a row beside the way: its way keeps aside of the line
  float room;           // ft to the nearest racing line, at most kParkRoomCap
  int reachable;        // after the finish, with room to turn into the lane
  int on_field;         // kParkFieldEdge inside the field
  int spot_free;        // no statue or billboard on it
  int way_free;         // none on the way to it either (judged on the section's fastest line)
};

// A statue's bound or a billboard's picture, seen from above. A bike rides through a picture
// unhurt, so only statues stand in the way to a place; neither may stand on it.
struct ParkObstacle {
  float x, z, radius;
  int blocks_way;
};

// What is the same for every finisher whose line leads to one gate: the places with everything
// known of them and the order finishers take them in. Made at the first such finish of a race,
// for the largest bike of the race, and made again when the track's statues, billboards, gates
// or lines change.
struct ParkPlan {
  int made;
  // What the plan was made for: the gate, the finish and its position in the lap
  // (position_in_lap), the section's fastest line, the largest bound, the line database and a
  // digest of where the statues, billboards and gates stand (the editor moves them in place, in
  // the same lists).
  int gate, finish_gate, finish_position, reference_id;
  const LineRecord *reference;
  float bound;
  const LineSection *sections;
  int line_ids;
  unsigned long long digest;
  const Terrain *terrain;
  // The gate's frame and where the finish lies before it.
  ParkFrame frame;
  float finish_before;
  // The way from the finish: the reference line from the finish on, then the fastest lines of
  // the sections after it; way_along its length up to each point, way_gate the points up to
  // where it passes the gate, gate_along the length up to there.
  LinePoint way[kParkWayPoints];
  float way_along[kParkWayPoints];
  int way_count, way_gate;
  float gate_along;
  // The places, those beside the gate first, and the order finishers take them in: the search
  // looks at count of them, ordered of them in order; the places beside the way, laid out with
  // the rest (up to laid_out, laid_ordered), only once it has come to them (beside_way).
  int beside_way;
  int count, ordered, laid_out, laid_ordered;
  ParkPlace places[kParkPlanPlaces];
  int order[kParkPlanPlaces];
  // Where every place laid out on the map lies (sorted of them), in bands kParkApart and half
  // a foot wide west to east and in a band south to north, to find the places near a finisher.
  struct InBand {
    double band;
    float x, z;
    int index;
  } by_band[kParkPlanPlaces];
  int sorted;
  GrowArray *obstacles;  // of ParkObstacle, those within reach of any place, west to east
  float widest_obstacle;  // ft, the largest radius among them
  GrowArray *judged;      // of ParkJudged, one an obstacle: what searches found of it
  // The obstacles by square of the ground, cell ft on a side from (grid_x, grid_z), grid_w by
  // grid_h of them: square c holds the obstacles cell_first[c] up to cell_first[c + 1] of
  // cell_items (int, indices into obstacles). grid_w 0: looked through west to east instead.
  GrowArray *cell_first, *cell_items;
  float grid_x, grid_z, cell;
  int grid_w, grid_h;
};

static ParkPlan park_plans[2];
static int park_plan_turn;

// Each finisher of this race by its bike's slot: the place it was sent to and the plan it was
// sent by (its gate and its finish). A place stays taken while its robot is held up short of it,
// so that no two finishers are sent to one place; a robot that goes on to another place gives
// it up.
struct ParkFinisher {
  int sent;
  float x, z;
  int gate, finish_position;
  int repicks;            // the new places it took, held up on its way
  int index, index_tick;  // the point of its line it rides to, and since when
};
static ParkFinisher park_finishers[kParkFinishers];

void robot_park_reset() {
  for (ParkPlan &plan : park_plans) plan.made = 0;
  for (ParkFinisher &f : park_finishers) f = ParkFinisher{};
  robot_park_work.finishes = 0;
  robot_park_work.again_cpu_most_s = 0;
}

// The thread's CPU clock (s), read only while the benchmark times the park.
static double park_cpu_now() {
  if (!robot_park_work.cpu_timed) return 0;
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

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

// fminf and fmaxf, the other where one is NaN as they give it, without the library call the
// compiler makes of them: the searches below take them millions of times a race.
static inline float least(float a, float b) { return b != b ? a : a < b ? a : b; }
static inline float most(float a, float b) { return b != b ? a : a > b ? a : b; }

// Whether the segment a..b lies more than d ft and a tenth of a foot across or along from (x, z):
// then its distance is more than d, whatever its rounding, and a search for what lies nearer
// passes it over.
static inline int segment_beyond(float x, float z, const LinePoint &a, const LinePoint &b,
                                 float d) {
  float off = d + 0.1f;
  return x + off < least(a.x, b.x) || x - off > most(a.x, b.x) || z + off < least(a.z, b.z) ||
         z - off > most(a.z, b.z);
}

static float ground_height(float x, float z) {
  const Terrain *t = track_terrain;
  return t && t->heights ? terrain_height_at(t, x, z) : 0;
}

// Whether a way moved aside of its line takes the ground's heights where it goes: the way a
// robot is sent on does, while one that is only judged (where its places and what stands near
// it lie, seen from above) keeps its line's, which spares a look at the ground for every point
// of every way the search tries.
enum ParkHeights { kLineHeights, kGroundHeights };

// The first point after k (of n) that comes level with a place before ft before the frame's
// centre, or the last point.
static int way_cut(const LinePoint *points, int n, int k, const ParkFrame &f, float before) {
  int end = k + 1;
  while (end < n - 1 && f.before(points[end].x, points[end].z) > before) end++;
  return end;
}

// Where a line (n points, from point k) crosses a row's line across the way (frame f) nearest
// the row's centre: the point after the crossing, or, where it never crosses, the first point
// level with it or the last point. A way that comes level with a row further off first (on a
// hairpin, the way there) does not lead to it.
static int row_cut(const LinePoint *points, int n, int k, const ParkFrame &f) {
  int best = -1;
  float best_aside = INFINITY;
  for (int j = k + 1; j < n; j++) {
    float ba = f.before(points[j - 1].x, points[j - 1].z), bb = f.before(points[j].x, points[j].z);
    if (!(ba > 0 && bb <= 0)) continue;
    float u = ba / (ba - bb);
    float x = points[j - 1].x + (points[j].x - points[j - 1].x) * u;
    float z = points[j - 1].z + (points[j].z - points[j - 1].z) * u;
    float aside = fabsf(f.aside(x, z));
    if (aside < best_aside) best = j, best_aside = aside;
  }
  return best >= 0 ? best : way_cut(points, n, k, f, 0);
}

// Where the way from point k of a line (n points) to a place is cut: where it comes level with
// the place along its frame's direction, or for a row beside the way, where it crosses the row.
static int place_cut(const LinePoint *points, int n, int k, const ParkPlace &place) {
  const ParkFrame &f = place.frame;
  return place.along_way ? row_cut(points, n, k, f) : way_cut(points, n, k, f, place.before);
}

// How the way from point k of a line to a place, cut at end, bends: its last point b, brought
// back to where it comes level with the place; how far it moves aside there; its length (total),
// and the stretch of it the bend covers. lengths, where given, holds the line's length from point
// k to each point, summed as the way's own sum would be: the same to the bit.
struct ParkBend {
  LinePoint b;
  float shift, total, bend_start, bend_end, bend;
  // How far aside a point along ft from the way's start has moved, in parts of shift.
  float weight(float along) const {
    float t = bend > 0 ? clampf((along - bend_start) / bend, 0, 1) : 1;
    return t * t * (3 - 2 * t);
  }
};
static ParkBend bend_of_way(const LinePoint *points, int k, int end, const ParkPlace &place,
                            float bend_before, const float *lengths = nullptr) {
  const ParkFrame &f = place.frame;
  ParkBend w;
  const LinePoint &a = points[end - 1];
  LinePoint &b = w.b;
  b = points[end];
  float ba = f.before(a.x, a.z), bb = f.before(b.x, b.z);
  if (ba > place.before && bb <= place.before && ba - bb > 0) {
    float u = (ba - place.before) / (ba - bb);
    b.x = a.x + (b.x - a.x) * u;
    b.y = a.y + (b.y - a.y) * u;
    b.z = a.z + (b.z - a.z) * u;
    b.speed = a.speed + (b.speed - a.speed) * u;
  }
  w.shift = place.aside - f.aside(b.x, b.z);
  float total = 0, bend_end = -1;
  if (lengths) {
    total = lengths[end - 1] + hypotf(b.x - a.x, b.z - a.z);
    for (int i = k + 1; !place.along_way && i <= end; i++) {
      const LinePoint &p = i < end ? points[i] : b;
      if (f.before(p.x, p.z) <= bend_before) {
        bend_end = i < end ? lengths[i] : total;
        break;
      }
    }
  } else {
    for (int i = k + 1; i <= end; i++) {
      const LinePoint &p = i < end ? points[i] : b;
      total += hypotf(p.x - points[i - 1].x, p.z - points[i - 1].z);
      if (!place.along_way && bend_end < 0 && f.before(p.x, p.z) <= bend_before) bend_end = total;
    }
  }
  if (place.along_way) bend_end = most(total - (bend_before - place.before), 0);
  if (bend_end < 0) bend_end = total;
  w.total = total, w.bend_end = bend_end;
  w.bend_start = most(bend_end - place.bend, 0), w.bend = bend_end - w.bend_start;
  return w;
}

// Where a point (x, z) of the way to place lies moved aside by weight w of shift: across the
// frame, or for a row, across the line where it runs from (ex, ez) (from the point before to the
// one after it, as they were); the way's last point (last) lands on the place.
static inline void move_aside(const ParkPlace &place, float shift, float w, float ex, float ez,
                              int last, float *x, float *z) {
  float rx = place.frame.rx, rz = place.frame.rz;
  if (place.along_way) {
    float e = hypotf(ex, ez);
    if (e > 0) rx = -ez / e, rz = ex / e;
  }
  if (place.along_way && last) {
    *x = place.x, *z = place.z;
    return;
  }
  *x += rx * shift * w, *z += rz * shift * w;
}

// The way from point k of a line (n points) to a place, written over the line: cut at
// place_cut, moved aside toward the place in a smooth curve of the place's bend that is complete
// bend_before ft before the frame's centre, slowed to a quarter of its speeds and to the arrival
// speed at the place. A place beside the gate is moved toward across the gate; a row's, across
// the line where each point runs, so that the way keeps beside the course round its bends.
// Returns the points it keeps; *first_aside is the first point moved aside.
static int way_to_place(LinePoint *points, int n, int k, const ParkPlace &place,
                        float bend_before, int *first_aside, ParkHeights heights) {
  int end = place_cut(points, n, k, place);
  ParkBend w = bend_of_way(points, k, end, place, bend_before);
  points[end] = w.b;
  float shift = w.shift, total = w.total, bend_end = w.bend_end, bend_start = w.bend_start;
  // A smooth shift S over a bend L turns on a radius of L^2 / 6S at its ends: the robot comes
  // into the bend no faster than that allows, braking down to it before.
  float turn = fabsf(shift) > 0 && w.bend > 0
                   ? w.bend * sqrtf(kParkBendGrip / (6 * fabsf(shift)))
                   : INFINITY;
  float along = 0, last_x = points[k].x, last_z = points[k].z;
  *first_aside = end;
  for (int i = k; i <= end; i++) {
    LinePoint &p = points[i];
    along += hypotf(p.x - last_x, p.z - last_z);
    // Across the line here: from the point before to the one after, as they were.
    float ex = (i < end ? points[i + 1].x : p.x) - last_x;
    float ez = (i < end ? points[i + 1].z : p.z) - last_z;
    last_x = p.x, last_z = p.z;
    float weight = i == k ? 0 : w.weight(along);
    if (weight > 0) {
      if (i < *first_aside) *first_aside = i;
      float x = p.x, z = p.z;
      move_aside(place, shift, weight, ex, ez, i == end, &x, &z);
      if (heights == kGroundHeights) p.y += ground_height(x, z) - ground_height(p.x, p.z);
      p.x = x, p.z = z;
    }
    float share = end > k ? (float)(end - i) / (float)(end - k) : 0;
    float slow = fabsf(p.speed) * (0.25f + 0.75f * share);
    // No slower than it arrives: a robot creeping at a walk steers badly and circles its place.
    slow = most(slow, least(kParkArrivalSpeed, fabsf(p.speed)));
    slow = least(slow, sqrtf(kParkArrivalSpeed * kParkArrivalSpeed +
                             2 * kParkEaseOff * most(total - along, 0)));
    if (along <= bend_end)
      slow = least(slow, sqrtf(turn * turn + 2 * kParkBrake * most(bend_start - along, 0)));
    p.speed = p.speed < 0 ? -slow : slow;
  }
  return end + 1;
}

// The way to place as way_to_place writes it from a line's points (from point 0), where it is
// only judged: cut at end (place_cut's), the line's lengths from point 0 known, written into way
// from point from on as far as it keeps (end + 1), its x and z the same to the bit; its heights
// and speeds are the line's. *first_aside as way_to_place gives it. from 0 copies all the points
// before the first moved aside; from -1 only the one before it, all that the judging of the way
// from its first point aside reads.
static int judged_way_to_place(const LinePoint *line, const float *lengths, int end,
                               const ParkPlace &place, float bend_before, LinePoint *way,
                               int from, int *first_aside) {
  ParkBend w = bend_of_way(line, 0, end, place, bend_before, lengths);
  int first = end;
  for (int i = 1; i < end; i++) {
    if (w.weight(lengths[i]) > 0) {
      first = i;
      break;
    }
  }
  *first_aside = first;
  for (int i = from < 0 ? first - 1 : from; i < first; i++) way[i] = line[i];
  for (int i = first; i <= end; i++) {
    LinePoint p = i < end ? line[i] : w.b;
    float weight = w.weight(i < end ? lengths[i] : w.total);
    if (weight > 0) {
      const LinePoint &next = i + 1 < end ? line[i + 1] : i < end ? w.b : p;
      move_aside(place, w.shift, weight, next.x - line[i - 1].x, next.z - line[i - 1].z,
                 i == end, &p.x, &p.z);
    }
    way[i] = p;
  }
  return end + 1;
}

// Whether a way rewritten from line (the segments from point from on, n points) turns back on
// itself anywhere, or jumps aside: a row's lane far inside a tight bend folds the way over, and
// a bend with no room left before the place would leave the line in one step.
static int way_folds(const LinePoint *way, const LinePoint *line, int from, int n) {
  for (int j = from > 0 ? from - 1 : 0; j + 1 < n; j++) {
    float wx = way[j + 1].x - way[j].x, wz = way[j + 1].z - way[j].z;
    float lx = line[j + 1].x - line[j].x, lz = line[j + 1].z - line[j].z;
    if (lx * lx + lz * lz > 0 && wx * lx + wz * lz <= 0) return 1;
    // A step shorter than across plus along, and that shorter than kParkSpacing by far more than
    // any rounding, jumps nowhere: the common case, spared two square roots.
    if (fabsf(wx) + fabsf(wz) < 0.999f * kParkSpacing) continue;
    if (hypotf(wx, wz) > 2 * hypotf(lx, lz) + kParkSpacing) return 1;
  }
  return 0;
}

// The fastest line of the database section the robot rides on from lap position p: the way a
// finisher rides to each place is judged on it, the same for every robot.
static const LineRecord *fastest_line_from(int p) {
  return fastest_line_of_section(line_section_index(count_timing_gates(p)));
}

// ---- What stands in the way -----------------------------------------------------------------

struct ParkBox {
  float lo_x, hi_x, lo_z, hi_z;
  void take(float x, float z) {
    lo_x = least(lo_x, x), hi_x = most(hi_x, x), lo_z = least(lo_z, z), hi_z = most(hi_z, z);
  }
  void grow(float by) { lo_x -= by, hi_x += by, lo_z -= by, hi_z += by; }
  int misses(float x, float z, float r) const {
    return x + r < lo_x || x - r > hi_x || z + r < lo_z || z - r > hi_z;
  }
};
constexpr ParkBox kEmptyBox = {INFINITY, -INFINITY, INFINITY, -INFINITY};

// The segments of a way from point from on in runs of kSegments, each with the box of its
// points, so that a search for what comes near the way looks only at the runs that may: a run
// further across or along than the distance sought holds no segment nearer (segment_beyond).
// A way to a place is judged against every statue near it in short runs, since most of a run
// lies further off than a statue's reach; a guide, long and measured from few points, in long
// ones, each point looking through all its runs' boxes first.
template <int kSegments>
struct SegmentRuns {
  ParkBox box[kParkOwnWayPoints / kSegments + 1];
  int from, segments, count;
  // Of the way's n points (at most kParkOwnWayPoints); at_least: the segments counted where the
  // way has fewer from from on (the point way[from] counts as one, from it to itself).
  void take(const LinePoint *way, int first, int n, int at_least) {
    from = first, segments = n - 1 - first > at_least ? n - 1 - first : at_least;
    count = (segments + kSegments - 1) / kSegments;
    for (int r = 0; r < count; r++) {
      box[r] = kEmptyBox;
      for (int j = begin(r); j <= end(r) && (j < n || j == from); j++)
        box[r].take(way[j].x, way[j].z);
    }
  }
  int begin(int r) const { return from + r * kSegments; }
  int end(int r) const { return r + 1 < count ? from + (r + 1) * kSegments : from + segments; }
  int beyond(int r, float x, float z, float d) const { return box[r].misses(x, z, d + 0.1f); }
};
using WayRuns = SegmentRuns<4>;
using GuideRuns = SegmentRuns<16>;

// How near a way made from a guide may come to an obstacle (way_may_come), as the memo stamped
// stamp found it: a search judges the ways made from two guides at most, one in each slot.
struct ParkJudged {
  unsigned stamp[2];
  float allowed[2];
};

// What judging ways against the obstacles finds the same for every way made from one guide
// with one room, kept while a search tries place after place from one start or while a plan
// judges its places: the guide's runs, and how near each obstacle one of its ways may come. The
// obstacles near the line all its ways leave are measured against it once, not once a way.
struct GuideMemo {
  GuideRuns runs;
  int runs_taken;
  unsigned stamp;  // this memo's; the plan's judged entries of another are stale
  int slot;        // which of a search's two guides
};
static unsigned park_search_stamp;

// A memo for the ways made from one guide from here on (slot: which of a search's two).
static void fresh_memo(GuideMemo *memo, int slot) {
  if (++park_search_stamp == 0) ++park_search_stamp;
  memo->runs_taken = 0, memo->stamp = park_search_stamp, memo->slot = slot;
}

static int west_first(const void *a, const void *b) {
  float xa = ((const ParkObstacle *)a)->x, xb = ((const ParkObstacle *)b)->x;
  return xa < xb ? -1 : xa > xb;
}

// Sorts the plan's obstacles into squares of the ground, so that a way looks only at those on
// the squares near it: on a course lined with hay bales, most of those west to east of a way
// lie far along the course from it. No squares where one is not on the map (each look then
// goes through them all west to east), or where they cannot be had.
static void grid_obstacles(ParkPlan *plan) {
  constexpr float kCell = 32;  // ft, about the reach of a hay bale either side of a way
  constexpr int kMostCells = 1 << 16;
  plan->grid_w = plan->grid_h = 0;
  int count = plan->obstacles->count;
  if (count == 0) return;
  const ParkObstacle *list = (const ParkObstacle *)plan->obstacles->data;
  ParkBox all = kEmptyBox;
  for (int i = 0; i < count; i++) {
    if (!isfinite(list[i].x) || !isfinite(list[i].z) || !isfinite(list[i].radius)) return;
    all.take(list[i].x, list[i].z);
  }
  if (!isfinite(all.hi_x - all.lo_x) || !isfinite(all.hi_z - all.lo_z)) return;
  float cell = kCell;
  double w = floor((all.hi_x - all.lo_x) / cell) + 1, h = floor((all.hi_z - all.lo_z) / cell) + 1;
  while (w * h > kMostCells) {
    cell *= 2;
    w = floor((all.hi_x - all.lo_x) / cell) + 1, h = floor((all.hi_z - all.lo_z) / cell) + 1;
  }
  if (!plan->cell_first) plan->cell_first = grow_array_create(sizeof(int), 1024);
  if (!plan->cell_items) plan->cell_items = grow_array_create(sizeof(int), 1024);
  if (!plan->cell_first || !plan->cell_items) return;
  GrowArray *first = plan->cell_first, *items = plan->cell_items;
  int cells = (int)w * (int)h;
  first->count = items->count = 0;
  for (int c = 0; c <= cells; c++) {
    if (!grow_array_append(first, nullptr)) return;
  }
  for (int i = 0; i < count; i++) {
    if (!grow_array_append(items, nullptr)) return;
  }
  plan->grid_x = all.lo_x, plan->grid_z = all.lo_z, plan->cell = cell;
  int *start = (int *)first->data, *at = (int *)items->data;
  auto square = [&](const ParkObstacle &o) {
    int cx = (int)((o.x - plan->grid_x) / cell), cz = (int)((o.z - plan->grid_z) / cell);
    cx = cx < 0 ? 0 : cx >= (int)w ? (int)w - 1 : cx;
    cz = cz < 0 ? 0 : cz >= (int)h ? (int)h - 1 : cz;
    return cz * (int)w + cx;
  };
  // Counted into the square's end, then filled from the ends back: west to east in a square.
  for (int i = 0; i < count; i++) start[square(list[i])]++;
  for (int c = 1; c < cells; c++) start[c] += start[c - 1];
  start[cells] = count;
  for (int i = count - 1; i >= 0; i--) at[--start[square(list[i])]] = i;
  plan->grid_w = (int)w, plan->grid_h = (int)h;
}

// The statues with a shape and the billboards (crowds and trees have no shape, but a bike
// parked in one stands inside the picture) within reach of a place or its way: the ground the
// plan's places and ways lie on, box, grown by the largest reach. Sorted by x, so that a place
// looks only at the stretch of them beside it.
static void gather_obstacles(ParkPlan *plan, ParkBox box) {
  plan->grid_w = plan->grid_h = 0;
  if (!plan->obstacles) plan->obstacles = grow_array_create(sizeof(ParkObstacle), 64);
  if (!plan->obstacles) return;
  plan->obstacles->count = 0;
  box.grow(plan->bound + kParkStatueRoom + kParkWayLeeway);
  for (int i = 0; statue_list && i < statue_list->count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    if (!s.shape || box.misses(s.x, s.z, s.shape->bounding_radius)) continue;
    ParkObstacle o = {s.x, s.z, s.shape->bounding_radius, 1};
    grow_array_append(plan->obstacles, &o);
  }
  for (int i = kClodBillboards; billboard_list && i < billboard_list->count; i++) {
    const Billboard &b = grow_array_get<Billboard>(billboard_list, i);
    float r = 0.5f * b.size * b.aspect;
    if (!(r > 0) || box.misses(b.x, b.z, r)) continue;
    ParkObstacle o = {b.x, b.z, r, 0};
    grow_array_append(plan->obstacles, &o);
  }
  heap_sort(plan->obstacles->data, plan->obstacles->count, sizeof(ParkObstacle), west_first);
  // Nothing judged yet of these; where the entries cannot be had, every search measures anew.
  if (!plan->judged) plan->judged = grow_array_create(sizeof(ParkJudged), 64);
  if (plan->judged) {
    plan->judged->count = 0;
    while (plan->judged->count < plan->obstacles->count) {
      if (!grow_array_append(plan->judged, nullptr)) {
        plan->judged->count = 0;
        break;
      }
    }
  }
  plan->widest_obstacle = 0;
  for (int i = 0; i < plan->obstacles->count; i++)
    plan->widest_obstacle = most(plan->widest_obstacle,
                                 grow_array_get<ParkObstacle>(plan->obstacles, i).radius);
  grid_obstacles(plan);
}

// Horizontal distance from (x, z) to the nearest segment of line (n points), counted. No point
// of the line lies further off than it lies across plus along, so only the segments within the
// nearest of those (segment_beyond) are measured. Given the line's runs (all its points), the
// run whose box lies nearest is measured first and only the runs that may come nearer after it.
static float distance_to_line(float x, float z, const LinePoint *line, int n,
                              const GuideRuns *runs = nullptr) {
  if (n == 1) return hypotf(x - line[0].x, z - line[0].z);
  float nearest = INFINITY;
  if (runs) {
    int first = 0;
    float gap = INFINITY;
    for (int r = 0; r < runs->count; r++) {
      const ParkBox &b = runs->box[r];
      float g = most(most(b.lo_x - x, x - b.hi_x), most(b.lo_z - z, z - b.hi_z));
      if (g < gap) gap = g, first = r;
    }
    for (int k = 0; k < runs->count; k++) {
      int r = k == 0 ? first : k <= first ? k - 1 : k;
      if (runs->beyond(r, x, z, nearest)) continue;
      for (int j = runs->begin(r); j < runs->end(r); j++) {
        if (segment_beyond(x, z, line[j], line[j + 1], nearest)) continue;
        robot_park_work.segment_checks++;
        nearest = least(nearest, segment_distance(x, z, line[j], line[j + 1]));
      }
    }
    return nearest;
  }
  float within = INFINITY;
  for (int j = 0; j < n; j++) within = least(within, fabsf(x - line[j].x) + fabsf(z - line[j].z));
  for (int j = 0; j + 1 < n; j++) {
    if (segment_beyond(x, z, line[j], line[j + 1], least(nearest, within))) continue;
    robot_park_work.segment_checks++;
    nearest = least(nearest, segment_distance(x, z, line[j], line[j + 1]));
  }
  return nearest;
}

// How near a way may come to something reach ft around (x, z) before it counts as in the way:
// reach, but a way made from a racing line (guide, guide_n points) that comes no nearer to it
// than that line does, less aside ft, is not held up by it (the racing robots ride past it
// there, and a robot standing aside of the line rides on as far aside), nor one that comes no
// nearer than a robot standing at stand (x, z) already is.
static float way_may_come(float reach, float x, float z, const LinePoint *guide, int guide_n,
                          const float *stand, float aside = 0,
                          const GuideRuns *guide_runs = nullptr) {
  float allowed = reach;
  if (guide && guide_n > 0)
    allowed = least(allowed,
                    distance_to_line(x, z, guide, guide_n, guide_runs) - kParkNoNearer - aside);
  if (stand) allowed = least(allowed, hypotf(x - stand[0], z - stand[1]) - kParkNoNearer);
  return allowed;
}

// Whether an obstacle stands in the way of a robot riding way (n points; the segments from
// point first on) to its place, room ft more than kParkStatueRoom from its bound; for a single
// point, whether one stands on it. A way is held up only where it comes nearer to an obstacle
// than its guide or stand let it (way_may_come).
static int obstacle_in_the_way(const ParkPlan &plan, const LinePoint *way, int first, int n,
                               float room = 0, const LinePoint *guide = nullptr, int guide_n = 0,
                               const float *stand = nullptr, float aside = 0,
                               GuideMemo *memo = nullptr) {
  int from = first > 0 ? first - 1 : 0;
  ParkBox box = kEmptyBox;
  for (int j = from; j < n; j++) box.take(way[j].x, way[j].z);
  // A way of no segment from from on is the point way[from], a segment from it to itself.
  static WayRuns runs;
  static GuideRuns guide_runs;
  runs.take(way, from, n, 1);
  int guide_runs_taken = 0;
  int count = plan.obstacles ? plan.obstacles->count : 0;
  int judged_count = plan.judged ? plan.judged->count : 0;
  const ParkObstacle *list = count ? (const ParkObstacle *)plan.obstacles->data : nullptr;
  float widest = plan.widest_obstacle + plan.bound + kParkStatueRoom + room;
  float west = box.lo_x - widest, east = box.hi_x + widest;
  // Whether obstacle i, west to east of the way as far as the widest reaches, holds it up.
  auto holds_up = [&](int i) {
    const ParkObstacle &o = list[i];
    if (n > 1 && !o.blocks_way) return 0;
    robot_park_work.obstacle_checks++;
    float reach = o.radius + plan.bound + kParkStatueRoom + room;
    if (box.misses(o.x, o.z, reach)) return 0;
    float allowed = reach;
    int judged = 0;
    // One a search has judged: a way may come as near it as that found, and no nearer. Blocked
    // is a segment nearer than that, however the segments within reach are come to.
    ParkJudged *seen =
        n > 1 && memo && i < judged_count ? &grow_array_get<ParkJudged>(plan.judged, i) : nullptr;
    if (seen && seen->stamp[memo->slot] == memo->stamp)
      allowed = seen->allowed[memo->slot], judged = 1;
    for (int r = 0; r < runs.count; r++) {
      if (runs.beyond(r, o.x, o.z, allowed)) continue;
      for (int j = runs.begin(r); j < runs.end(r); j++) {
        const LinePoint &a = way[j], &b = way[j + 1 < n ? j + 1 : j];
        if (segment_beyond(o.x, o.z, a, b, allowed)) continue;
        robot_park_work.segment_checks++;
        float d = segment_distance(o.x, o.z, a, b);
        if (d >= allowed) continue;
        if (!judged && n > 1) {
          judged = 1;
          // The guide's runs once a call (or a search), for the first statue judged.
          GuideRuns &runs_of_guide = memo ? memo->runs : guide_runs;
          int &taken = memo ? memo->runs_taken : guide_runs_taken;
          if (!taken && guide && guide_n > 1) runs_of_guide.take(guide, 0, guide_n, 0), taken = 1;
          allowed = way_may_come(reach, o.x, o.z, guide, guide_n, stand, aside,
                                 taken ? &runs_of_guide : nullptr);
          if (seen) seen->stamp[memo->slot] = memo->stamp, seen->allowed[memo->slot] = allowed;
          if (d >= allowed) continue;
        }
        return 1;
      }
    }
    return 0;
  };
  if (count > 0 && plan.grid_w > 0 && isfinite(west) && isfinite(east) &&
      isfinite(box.lo_z - widest) && isfinite(box.hi_z + widest)) {
    // The squares a foot past where the widest reaches, and in them what lies west to east of it.
    const float cell = plan.cell;
    auto square = [&](float v, float from, int squares) {
      float c = floorf((v - from) / cell);
      return c < 0 ? 0 : c >= (float)squares ? squares - 1 : (int)c;
    };
    int x0 = square(west - 1, plan.grid_x, plan.grid_w);
    int x1 = square(east + 1, plan.grid_x, plan.grid_w);
    int z0 = square(box.lo_z - widest - 1, plan.grid_z, plan.grid_h);
    int z1 = square(box.hi_z + widest + 1, plan.grid_z, plan.grid_h);
    const int *start = (const int *)plan.cell_first->data;
    const int *items = (const int *)plan.cell_items->data;
    for (int cz = z0; cz <= z1; cz++) {
      for (int cx = x0; cx <= x1; cx++) {
        int c = cz * plan.grid_w + cx;
        for (int k = start[c]; k < start[c + 1]; k++) {
          int i = items[k];
          if (list[i].x >= west && list[i].x <= east && holds_up(i)) return 1;
        }
      }
    }
    return 0;
  }
  int lo = 0, hi = count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (list[mid].x < west) lo = mid + 1;
    else hi = mid;
  }
  for (int i = lo; i < count && list[i].x <= east; i++) {
    if (holds_up(i)) return 1;
  }
  return 0;
}

// Each place's room from the racing lines: every line of every section the robots know,
// first-lap sections included, up to kParkRoomCap. Places are looked at in runs of
// kParkBandLanes, neighbours as laid out, runs in blocks of kBlockRuns (a row beside the way)
// and blocks in groups of kGroupBlocks, so that a stretch of line is measured only against the
// places near it and looks at few blocks far from it.
static void measure_room(ParkPlace *places, int count) {
  constexpr int kRun = kParkBandLanes, kBlockRuns = 2 * kParkBands, kGroupBlocks = kParkBlockRows;
  static ParkBox runs[kParkPlanPlaces / kRun + 1];
  static ParkBox blocks[kParkPlanPlaces / kRun / kBlockRuns + 1];
  static ParkBox groups[kParkPlanPlaces / kRun / kBlockRuns / kGroupBlocks + 1];
  ParkBox all = kEmptyBox;
  int run_count = (count + kRun - 1) / kRun;
  int block_count = (run_count + kBlockRuns - 1) / kBlockRuns;
  int group_count = (block_count + kGroupBlocks - 1) / kGroupBlocks;
  for (int r = 0; r < run_count; r++) {
    runs[r] = kEmptyBox;
    for (int k = r * kRun; k < count && k < (r + 1) * kRun; k++) {
      places[k].room = kParkRoomCap;
      runs[r].take(places[k].x, places[k].z);
    }
    runs[r].grow(kParkRoomCap);
    ParkBox &block = blocks[r / kBlockRuns];
    if (r % kBlockRuns == 0) block = kEmptyBox;
    block.take(runs[r].lo_x, runs[r].lo_z);
    block.take(runs[r].hi_x, runs[r].hi_z);
    all.take(runs[r].lo_x, runs[r].lo_z);
    all.take(runs[r].hi_x, runs[r].hi_z);
  }
  for (int bl = 0; bl < block_count; bl++) {
    ParkBox &group = groups[bl / kGroupBlocks];
    if (bl % kGroupBlocks == 0) group = kEmptyBox;
    group.take(blocks[bl].lo_x, blocks[bl].lo_z);
    group.take(blocks[bl].hi_x, blocks[bl].hi_z);
  }
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      if (!line_in_use(&slot)) continue;
      for (int i = 0; i < slot.point_count; i++) {
        const LinePoint &a = slot.points[i], &b = slot.points[i + 1 < slot.point_count ? i + 1 : i];
        float cx = 0.5f * (a.x + b.x), cz = 0.5f * (a.z + b.z);
        float half = 0.5f * most(fabsf(a.x - b.x), fabsf(a.z - b.z));
        if (all.misses(cx, cz, half)) continue;
        for (int g = 0; g < group_count; g++) {
          if (groups[g].misses(cx, cz, half)) continue;
          for (int bl = g * kGroupBlocks; bl < block_count && bl < (g + 1) * kGroupBlocks; bl++) {
            if (blocks[bl].misses(cx, cz, half)) continue;
            for (int r = bl * kBlockRuns; r < run_count && r < (bl + 1) * kBlockRuns; r++) {
              if (runs[r].misses(cx, cz, half)) continue;
              for (int k = r * kRun; k < count && k < (r + 1) * kRun; k++) {
                ParkPlace &p = places[k];
                p.room = least(p.room, segment_distance(p.x, p.z, a, b));
              }
            }
          }
        }
      }
    }
  }
}

// Whether a place (its room measured) is on the field, and clear of obstacles on it and on its
// way: the reference line way (m points) rewritten as a finisher's would be, from its first
// point.
static void judge_place(const ParkPlan &plan, ParkPlace *p, const LinePoint *way, int m,
                        GuideMemo *memo) {
  static LinePoint scratch[kParkWayPoints];
  const Terrain *t = track_terrain;
  p->on_field = 1;
  if (t && t->heights) {
    float e = t->extent - kParkFieldEdge;
    p->on_field = p->x >= kParkFieldEdge && p->x <= e && p->z >= kParkFieldEdge && p->z <= e;
  }
  const LinePoint at[1] = {{p->x, 0, p->z, 0, 0}};
  p->spot_free = !obstacle_in_the_way(plan, at, 0, 1);
  p->way_free = p->spot_free;
  // A place nearer the lines than kParkLastRoom is taken, if ever, by its room alone.
  if (!p->reachable || !p->on_field || !p->spot_free || p->room < kParkLastRoom || m < 2) return;
  memcpy(scratch, way, sizeof(LinePoint) * (size_t)m);
  int first = 0;
  int kept = way_to_place(scratch, m, 0, *p, p->before + p->run_in, &first, kLineHeights);
  p->way_free = !way_folds(scratch, way, first, kept) &&
                !obstacle_in_the_way(plan, scratch, first, kept, kParkWayLeeway, way, m, nullptr,
                                     0, memo);
}

static int usable_place(const ParkPlace &p) {
  return p.reachable && p.on_field && p.spot_free && p.way_free;
}
static int clear_place(const ParkPlace &p) { return usable_place(p) && p.room >= kParkClearance; }

// ---- Laying the places out ------------------------------------------------------------------

// A place of a frame's lanes: before ft before its centre, on side (1 right, -1 left) in lane.
static ParkPlace place_in_lane(const ParkFrame &f, float before, int side, int lane, int depth) {
  ParkPlace p = {};
  p.frame = f;
  p.side = side, p.lane = lane, p.depth = depth;
  p.aside = (float)side * (f.radius + kParkBeyondGate + kParkSpacing * (float)lane);
  p.before = before;
  p.x = f.cx + f.rx * p.aside - f.fx * p.before;
  p.z = f.cz + f.rz * p.aside - f.fz * p.before;
  return p;
}

// The places beside the gate, judged on the way up to the gate: its points from where it can
// leave the line nearer the gate than kParkWayReach.
static void lay_out_beside_gate(ParkPlan *plan) {
  const ParkFrame &f = plan->frame;
  for (int side = 1; side >= -1; side -= 2) {
    for (int lane = 0; lane < kParkLanes; lane++) {
      for (int depth = 0; depth < kParkDepths; depth++) {
        ParkPlace &p = plan->places[plan->count++];
        p = place_in_lane(f, kParkNear + kParkSpacing * (float)depth, side, lane, depth);
        p.way_before = p.before;
        p.run_in = kParkRunIn;
        p.bend = kParkBend;
        // The robot turns into its lane before the place, after the finish.
        p.reachable = p.before + kParkRunIn + kParkShortestBend < plan->finish_before;
      }
    }
  }
  int from = 0;
  for (int i = plan->way_gate - 1; i > 0; i--) {
    if (f.before(plan->way[i].x, plan->way[i].z) > kParkWayReach) {
      from = i;
      break;
    }
  }
  int m = plan->way_gate - from;
  measure_room(plan->places, plan->count);
  static GuideMemo memo;
  fresh_memo(&memo, 0);
  for (int i = 0; i < plan->count; i++)
    judge_place(*plan, &plan->places[i], m > 0 ? plan->way + from : nullptr, m, &memo);
}

// Where the reference line (points, cumulative lengths along) is s ft from its start, and its
// direction there; 0 past its end.
static int way_at(const LinePoint *points, const float *along, int m, float s, float *x, float *z,
                  float *dx, float *dz) {
  if (m < 2 || s > along[m - 1]) return 0;
  int i = 1;
  while (i < m - 1 && along[i] < s) i++;
  float u = along[i] > along[i - 1] ? (s - along[i - 1]) / (along[i] - along[i - 1]) : 0;
  *x = points[i - 1].x + (points[i].x - points[i - 1].x) * u;
  *z = points[i - 1].z + (points[i].z - points[i - 1].z) * u;
  // The direction over the 10 ft round the point, not one sample's wobble.
  int lo = i - 1, hi = i;
  while (lo > 0 && s - along[lo] < 5) lo--;
  while (hi < m - 1 && along[hi] - s < 5) hi++;
  float ex = points[hi].x - points[lo].x, ez = points[hi].z - points[lo].z, len = hypotf(ex, ez);
  if (!(len > 0)) return 0;
  *dx = ex / len, *dz = ez / len;
  return 1;
}

// The clear places of places [begin, end) in the order finishers take them, appended to the
// plan's order: the lanes nearest the course first, on the side with more clear places there
// first (the right on a tie), and in each band the places nearest the gate first, across the
// lanes, so that a robot riding to its place passes only places that later finishers take.
static void park_order(ParkPlan *plan, int begin, int end) {
  const ParkPlace *places = plan->places;
  int clear_right = 0, clear_left = 0;
  for (int i = begin; i < end; i++) {
    if (places[i].lane < kParkBandLanes && clear_place(places[i]))
      (places[i].side > 0 ? clear_right : clear_left)++;
  }
  int first_side = clear_left > clear_right ? -1 : 1;
  for (int band = 0; band < kParkBands; band++) {
    for (int side = first_side, turn = 0; turn < 2; side = -side, turn++) {
      for (int depth = 0; depth < kParkDepths; depth++) {
        for (int i = begin; i < end; i++) {
          const ParkPlace &p = places[i];
          if (p.side == side && p.depth == depth && p.lane / kParkBandLanes == band &&
              clear_place(p))
            plan->order[plan->ordered++] = i;
        }
      }
    }
  }
}

// Appends to the plan's order the clear places of rows [lo, hi) of the way (its places from
// begin), the row farthest along first and in a row lane by lane outward, on side first_side
// first; places whose way turns off steeper than across it come after all the others, since a
// robot aiming points of its line a dozen feet ahead follows so sharp a turn badly.
static void order_rows(ParkPlan *plan, int begin, int lo, int hi, int first_side) {
  for (int steep = 0; steep < 2; steep++) {
    for (int row = hi - 1; row >= lo; row--) {
      float s = kParkAlongFirst + kParkSpacing * (float)row;
      for (int lane = 0; lane < kParkLanes; lane++) {
        for (int side = first_side, turn = 0; turn < 2; side = -side, turn++) {
          int i = begin + row * 2 * kParkLanes + (side > 0 ? 0 : kParkLanes) + lane;
          const ParkPlace &p = plan->places[i];
          if (clear_place(p) && (fabsf(p.aside) > s - p.run_in) == steep)
            plan->order[plan->ordered++] = i;
        }
      }
    }
  }
}

// The places beside the way from the finish: rows along it, in each the lanes of the gate
// across the way where it runs, judged on the way, which starts at the finish. The rows up to the
// gate are ordered first, the farthest along first; the rows past it after them, a block of
// kParkBlockRows at a time from the gate on. In a row the lanes go outward, on the side with more
// clear places first.
static void lay_out_beside_way(ParkPlan *plan) {
  const LinePoint *way = plan->way;
  const float *along = plan->way_along;
  int m = plan->way_count;
  if (m < 2) return;
  int begin = plan->count, rows = 0, to_gate = 0;
  for (; rows < kParkWayRows; rows++) {
    float s = kParkAlongFirst + kParkSpacing * (float)rows, x, z, dx, dz;
    if (s > along[m - 1] - 1 || !way_at(way, along, m, s, &x, &z, &dx, &dz)) break;
    if (s <= along[plan->way_gate - 1] - 1) to_gate = rows + 1;
    ParkFrame f = {x, z, dx, dz, -dz, dx, plan->frame.radius};
    // The way must cross the row where it comes to it: one that crosses it nearer its centre
    // elsewhere (coming back on a hairpin) would not lead there.
    int cut = row_cut(way, m, 0, f);
    int level = fabsf(along[cut] - s) < kParkSpacing;
    // Rows with room for a whole bend have the gate's run-in: a robot is in its lane well before
    // it comes level with a neighbour parked nearer the course.
    float run_in = s >= kParkRunIn + kParkBend ? kParkRunIn : kParkShortRunIn;
    float widest = kParkSteepest * (s - run_in);
    for (int side = 1; side >= -1; side -= 2) {
      for (int lane = 0; lane < kParkLanes; lane++) {
        ParkPlace &p = plan->places[plan->count++];
        p = place_in_lane(f, 0, side, lane, rows);
        p.along_way = 1;
        p.way_before = plan->gate_along - s;
        p.run_in = run_in;
        p.bend = most(kParkBend, fabsf(p.aside));
        p.reachable = level && fabsf(p.aside) <= widest;
      }
    }
  }
  measure_room(plan->places + begin, plan->count - begin);
  int ways = m;
  float last_row = kParkAlongFirst + kParkSpacing * (float)rows;
  while (ways > 2 && along[ways - 2] > last_row) ways--;
  int clear_right = 0, clear_left = 0;
  static GuideMemo memo;
  fresh_memo(&memo, 0);
  for (int i = begin; i < plan->count; i++) {
    ParkPlace &p = plan->places[i];
    judge_place(*plan, &p, way, ways, &memo);
    if (p.lane < kParkBandLanes && clear_place(p)) (p.side > 0 ? clear_right : clear_left)++;
  }
  int first_side = clear_left > clear_right ? -1 : 1;
  order_rows(plan, begin, 0, to_gate, first_side);
  for (int lo = to_gate; lo < rows; lo += kParkBlockRows) {
    int hi = lo + kParkBlockRows < rows ? lo + kParkBlockRows : rows;
    order_rows(plan, begin, lo, hi, first_side);
  }
}

// ---- The plan of a race -----------------------------------------------------------------------

// A digest of where the statues, billboards and timing gates stand and how large they are: the
// editor moves them where they stand, in the same lists, while a race runs behind its view.
// Their heights and turns are left out (the starting gates' bars fall every race).
static unsigned long long track_objects_digest() {
  unsigned long long h = 1469598103934665603ull;
  auto mix = [&h](float v) {
    unsigned bits;
    memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
  };
  auto mix_count = [&h](const void *list, int count) {
    h = (h ^ (unsigned long long)(uintptr_t)list) * 1099511628211ull;
    h = (h ^ (unsigned)count) * 1099511628211ull;
  };
  mix_count(statue_list, statue_list ? statue_list->count : 0);
  for (int i = 0; statue_list && i < statue_list->count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    mix(s.x), mix(s.z), mix(s.shape ? s.shape->bounding_radius : -1);
  }
  mix_count(billboard_list, billboard_list ? billboard_list->count : 0);
  for (int i = kClodBillboards; billboard_list && i < billboard_list->count; i++) {
    const Billboard &b = grow_array_get<Billboard>(billboard_list, i);
    mix(b.x), mix(b.z), mix(b.size), mix(b.aspect);
  }
  mix_count(timing_gate_array, timing_gate_count);
  for (int i = 0; i < timing_gate_count; i++) {
    const TimingGate &g = timing_gate_array[i];
    mix(g.centre[0]), mix(g.centre[2]), mix(g.direction[0]), mix(g.direction[2]), mix(g.radius);
  }
  return h;
}

constexpr float kParkBandWidth = kParkApart + 0.5f;  // ft

static double band_of(float x) { return floor((double)x / kParkBandWidth); }

static int band_first_place(const void *a, const void *b) {
  const ParkPlan::InBand &p = *(const ParkPlan::InBand *)a, &q = *(const ParkPlan::InBand *)b;
  if (p.band != q.band) return p.band < q.band ? -1 : 1;
  return p.z < q.z ? -1 : p.z > q.z;
}

// The largest collision bound (ft) of the race's bikes with their riders on, and at least bound:
// the plan is made once for every finisher that may come, whose bounds differ with their poses.
static float largest_bound(float bound) {
  if (!robot_race_hooks.bike_slots || !robot_race_hooks.bike_in_slot) return bound;
  int slots = robot_race_hooks.bike_slots(robot_race_hooks.user);
  for (int slot = 0; slot < slots; slot++) {
    const Bike *other = robot_race_hooks.bike_in_slot(robot_race_hooks.user, slot);
    if (other && rider_on_bike(other))
      bound = most(bound, (float)bike_collision_bound(other).radius);
  }
  return bound;
}

static int plan_fits(const ParkPlan &plan, int gate, int finish_gate, int finish_position,
                     const LineRecord *reference, float bound, unsigned long long digest) {
  return plan.made && plan.gate == gate && plan.finish_gate == finish_gate &&
         plan.finish_position == finish_position && plan.reference == reference &&
         plan.reference_id == (reference ? reference->line_id : 0) && bound <= plan.bound &&
         plan.sections == line_sections && plan.line_ids == line_id_counter &&
         plan.digest == digest && plan.terrain == track_terrain;
}

// Appends line's points (n of them) to the plan's way from the first that lies ahead of the
// way's last point, as far as the way may reach.
static void extend_way(ParkPlan *plan, const LinePoint *line, int n, float reach) {
  int &m = plan->way_count;
  int i = 0;
  if (m >= 2) {
    const LinePoint &a = plan->way[m - 2], &b = plan->way[m - 1];
    float dx = b.x - a.x, dz = b.z - a.z, len = hypotf(dx, dz);
    if (len > 0) {
      while (i < n && ((line[i].x - b.x) * dx + (line[i].z - b.z) * dz) / len < 1) i++;
    }
  }
  for (; i < n && m < kParkWayPoints && (m == 0 || plan->way_along[m - 1] <= reach); i++) {
    plan->way[m] = line[i];
    plan->way_along[m] = m == 0 ? 0
                                : plan->way_along[m - 1] + hypotf(line[i].x - plan->way[m - 1].x,
                                                                  line[i].z - plan->way[m - 1].z);
    m++;
  }
}

// The plan's way: the reference line from the first point past the finish gate's plane (fin, or
// from its start), then the fastest lines of the sections after it, for as far as the rows beside
// it reach; and where it passes the gate.
static void make_way(ParkPlan *plan, const TimingGate *finish) {
  plan->way_count = plan->way_gate = 0;
  plan->gate_along = 0;
  const LineRecord *ref = plan->reference;
  if (!ref || ref->point_count < 2) return;
  int start = 0;
  ParkFrame fin;
  if (finish && park_frame(*finish, &fin)) {
    while (start < ref->point_count - 2 &&
           fin.before(ref->points[start].x, ref->points[start].z) > 0)
      start++;
  }
  float reach = kParkAlongFirst + kParkSpacing * kParkWayRows + kParkSpacing;
  extend_way(plan, ref->points + start, ref->point_count - start, INFINITY);
  const ParkFrame &f = plan->frame;
  int ref_points = plan->way_count;
  for (int k = 2; k <= kParkWaySections; k++) {
    const LineRecord *next = fastest_line_from(plan->finish_position + k);
    if (next) extend_way(plan, next->points, next->point_count, reach);
  }
  // Where the way passes the gate: the reference's end when the gate holds it, else the point
  // nearest the gate's centre.
  const LinePoint &end = plan->way[ref_points - 1];
  float reach2 = kGateReach * f.radius;
  int gate = ref_points - 1;
  if (hypotf(end.x - f.cx, end.z - f.cz) > reach2) {
    for (int i = 0; i < plan->way_count; i++) {
      if (hypotf(plan->way[i].x - f.cx, plan->way[i].z - f.cz) <
          hypotf(plan->way[gate].x - f.cx, plan->way[gate].z - f.cz))
        gate = i;
    }
  }
  plan->way_gate = gate + 1;
  plan->gate_along = plan->way_along[gate] + f.before(plan->way[gate].x, plan->way[gate].z);
}

// The plan for finishers whose lines lead to gate (frame f; the finish finish_before ft before
// it, at lap position finish_position as position_in_lap gives it), their ways judged on the
// fastest line of the section after the finish: made once for the largest bike of the race and
// kept while the track stays as it is.
static ParkPlan *park_plan(int gate, const ParkFrame &f, int finish_gate, int finish_position,
                           float finish_before, float bound) {
  const LineRecord *reference = fastest_line_from(finish_position + 1);
  unsigned long long digest = track_objects_digest();
  for (ParkPlan &plan : park_plans) {
    if (plan_fits(plan, gate, finish_gate, finish_position, reference, bound, digest))
      return &plan;
  }
  ParkPlan *plan = &park_plans[park_plan_turn];
  park_plan_turn = (park_plan_turn + 1) % 2;
  robot_park_work.plans++;
  plan->made = 1;
  plan->gate = gate, plan->finish_gate = finish_gate, plan->finish_position = finish_position;
  plan->reference = reference, plan->reference_id = reference ? reference->line_id : 0;
  plan->bound = largest_bound(bound) + kParkBoundMargin;
  plan->sections = line_sections, plan->line_ids = line_id_counter;
  plan->digest = digest;
  plan->terrain = track_terrain;
  plan->frame = f, plan->finish_before = finish_before;
  plan->beside_way = plan->count = plan->ordered = 0;
  const TimingGate *finish = finish_gate >= 0 && finish_gate < timing_gate_count
                                 ? &timing_gate_array[finish_gate]
                                 : nullptr;
  make_way(plan, finish != &timing_gate_array[gate] ? finish : nullptr);
  // The ground every place and way of the plan lies on: beside the gate, and beside the way
  // from the finish as far as its farthest row, with the widest lane.
  ParkBox box = kEmptyBox;
  float widest = f.radius + kParkBeyondGate + kParkSpacing * kParkLanes;
  box.take(f.cx, f.cz);
  box.grow(widest + kParkNear + kParkSpacing * kParkDepths);
  if (plan->way_count > 0) {
    ParkBox way = kEmptyBox;
    for (int i = 0; i < plan->way_count; i++) way.take(plan->way[i].x, plan->way[i].z);
    way.grow(widest);
    box.take(way.lo_x, way.lo_z);
    box.take(way.hi_x, way.hi_z);
  }
  gather_obstacles(plan, box);
  lay_out_beside_gate(plan);
  park_order(plan, 0, plan->count);
  // The places beside the way are laid out now, at the race's first finish, rather than at the
  // finish that first needs them: judging them all costs many times what a finisher's own
  // search does, and a late finisher would make the race tick that much longer.
  int beside_gate = plan->count, gate_ordered = plan->ordered;
  lay_out_beside_way(plan);
  plan->laid_out = plan->count, plan->laid_ordered = plan->ordered;
  plan->count = beside_gate, plan->ordered = gate_ordered;
  plan->sorted = 0;
  for (int i = 0; i < plan->laid_out; i++) {
    const ParkPlace &p = plan->places[i];
    if (isfinite(p.x) && isfinite(p.z))
      plan->by_band[plan->sorted++] = {band_of(p.x), p.x, p.z, i};
  }
  heap_sort(plan->by_band, plan->sorted, (int)sizeof plan->by_band[0], band_first_place);
  return plan;
}

// ---- A finisher's place -----------------------------------------------------------------------

// What finishers before this one hold: the places the others were sent to, and where each
// finished bike stands still (a robot held up or stopped short of its place, a rider who stopped
// where he liked); a robot riding on to its place holds only that. Returns the count (at most
// 2 kParkFinishers).
static int finishers_before(const Bike *bike, float (*at)[2]) {
  int n = 0;
  for (int slot = 0; slot < kParkFinishers; slot++) {
    const ParkFinisher &f = park_finishers[slot];
    if (f.sent && slot != bike->slot) at[n][0] = f.x, at[n][1] = f.z, n++;
  }
  if (!robot_race_hooks.bike_slots || !robot_race_hooks.bike_in_slot) return n;
  int slots = robot_race_hooks.bike_slots(robot_race_hooks.user);
  for (int slot = 0; slot < slots && n < 2 * kParkFinishers; slot++) {
    const Bike *other = robot_race_hooks.bike_in_slot(robot_race_hooks.user, slot);
    if (!other || other == bike || !other->finished) continue;
    dBodyID frame = other->bodies[kBodyFrame];
    const dReal *c = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
    if (other->personality != 0 && robot_line_length(other) > 0 &&
        v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= kParkStill * kParkStill)
      continue;
    at[n][0] = (float)c[0], at[n][1] = (float)c[2];
    n++;
  }
  return n;
}

static int spot_taken(float x, float z, const float (*at)[2], int n) {
  for (int i = 0; i < n; i++) {
    float dx = x - at[i][0], dz = z - at[i][1];
    if (dx * dx + dz * dz < kParkApart * kParkApart) return 1;
  }
  return 0;
}

// The places finishers before hold: flag by place, and list, count of them in the plan's order,
// for the looks that need only those.
struct ParkTaken {
  unsigned char flag[kParkPlanPlaces];
  int list[kParkPlanPlaces];
  int count;
};

// Marks the places from begin on that a finisher before (at, n of them) holds, as spot_taken
// has it. A spot looks only at the places less than kParkBandWidth west, east, south or north
// of it, in the bands of the plan's places (by_band): one further off is no nearer than
// kParkApart, whatever the rounding of its distance, and a spot not on the map at all (a bike
// thrown wild) is near none, nor is a place off it.
static void mark_taken(const ParkPlan &plan, int begin, const float (*at)[2], int n,
                       ParkTaken *taken) {
  if (plan.count > begin) memset(taken->flag + begin, 0, (size_t)(plan.count - begin));
  while (taken->count > 0 && taken->list[taken->count - 1] >= begin) taken->count--;
  int marked = taken->count;
  const float across = kParkBandWidth;
  for (int s = 0; s < n; s++) {
    float x = at[s][0], z = at[s][1];
    if (!isfinite(x) || !isfinite(z)) continue;
    // Three bands at most; where a band's number is too large to step by one, the same again.
    double first = band_of(x - across), last = band_of(x + across);
    for (int step = 0; step < 3 && first + step <= last; step++) {
      double band = first + step;
      int lo = 0, hi = plan.sorted;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        const ParkPlan::InBand &p = plan.by_band[mid];
        if (p.band < band || (p.band == band && p.z < z - across)) lo = mid + 1;
        else hi = mid;
      }
      for (int j = lo; j < plan.sorted && plan.by_band[j].band == band &&
                       plan.by_band[j].z <= z + across;
           j++) {
        const ParkPlan::InBand &p = plan.by_band[j];
        if (p.index < begin || p.index >= plan.count || taken->flag[p.index]) continue;
        float dx = p.x - x, dz = p.z - z;
        if (dx * dx + dz * dz < kParkApart * kParkApart)
          taken->flag[p.index] = 1, taken->list[taken->count++] = p.index;
      }
    }
  }
  // In the plan's order, as the bend of a way meets them.
  for (int i = marked + 1; i < taken->count; i++) {
    int v = taken->list[i], j = i;
    for (; j > marked && taken->list[j - 1] > v; j--) taken->list[j] = taken->list[j - 1];
    taken->list[j] = v;
  }
}

// Where a robot riding to place finishes bending into its lane, in ft before the place's frame:
// its run-in, and bikes parked before it on its side in lanes nearer the course, along the
// stretch it bends over, are passed only once it rides in its own lane (those further back it
// passes on the course).
static float bend_before_place(const ParkPlan &plan, const ParkPlace &place,
                               const ParkTaken *taken) {
  float bend_before = place.before + place.run_in;
  float stretch = place.way_before + place.run_in + place.bend;
  for (int t = 0; taken && t < taken->count; t++) {
    if (taken->list[t] >= plan.count) continue;
    const ParkPlace &p = plan.places[taken->list[t]];
    if (p.side == place.side && fabsf(p.aside) < fabsf(place.aside) && p.way_before <= stretch)
      bend_before =
          most(bend_before, place.before + p.way_before - place.way_before + kParkSpacing);
  }
  return bend_before;
}

// Whether the way (n points; the segments from point first on) passes within reach ft of a
// finisher before (at, n_at): one parked or riding to its place there would hold the robot up
// short of its own.
static int finisher_in_the_way(const LinePoint *way, int first, int n, const float (*at)[2],
                               int n_at, float reach) {
  int from = first > 0 ? first - 1 : 0;
  ParkBox box = kEmptyBox;
  for (int j = from; j < n; j++) box.take(way[j].x, way[j].z);
  static WayRuns runs;
  runs.take(way, from, n, 0);
  for (int i = 0; i < n_at; i++) {
    if (box.misses(at[i][0], at[i][1], reach)) continue;
    for (int r = 0; r < runs.count; r++) {
      if (runs.beyond(r, at[i][0], at[i][1], reach)) continue;
      for (int j = runs.begin(r); j < runs.end(r); j++) {
        if (segment_beyond(at[i][0], at[i][1], way[j], way[j + 1], reach)) continue;
        robot_park_work.segment_checks++;
        if (segment_distance(at[i][0], at[i][1], way[j], way[j + 1]) < reach) return 1;
      }
    }
  }
  return 0;
}

// The same for the whole way of a robot held up at stand, aside ft from the racing line (the
// plan's way): it rides past a finisher standing beside the course as the racing line does, less
// how far aside it rides, but never nearer than pass_by ft; and leaves one it stands nearer to
// than that coming no nearer.
static int finisher_on_the_way(const ParkPlan &plan, const LinePoint *way, int n,
                               const float (*at)[2], int n_at, float reach, float pass_by,
                               const float stand[2], float aside) {
  ParkBox box = kEmptyBox;
  for (int j = 0; j < n; j++) box.take(way[j].x, way[j].z);
  for (int i = 0; i < n_at; i++) {
    if (box.misses(at[i][0], at[i][1], reach)) continue;
    float beside = distance_to_line(at[i][0], at[i][1], plan.way, plan.way_count);
    float allowed = least(reach, most(pass_by, beside - kParkNoNearer - aside));
    allowed = way_may_come(allowed, at[i][0], at[i][1], nullptr, 0, stand);
    for (int j = 0; j + 1 < n; j++) {
      if (segment_beyond(at[i][0], at[i][1], way[j], way[j + 1], allowed)) continue;
      robot_park_work.segment_checks++;
      if (segment_distance(at[i][0], at[i][1], way[j], way[j + 1]) < allowed) return 1;
    }
  }
  return 0;
}

// Where a finisher sets out for its place: at the finish, the rest of its own line, a racing
// line; held up short of its place, a way from where it stands (stand) along the plan's way,
// the same distance aside.
struct ParkStart {
  const LinePoint *line;
  int n;
  const float *stand;
  float aside;           // ft from the racing line where it stands, which its way may keep to
  const float *heading;  // where its bike points (x, z, unit), for one held up
};

// The index of the segment of line (n points) nearest (x, z).
static int nearest_segment(const LinePoint *line, int n, float x, float z) {
  int nearest = 0;
  float d = INFINITY;
  for (int i = 0; i + 1 < n; i++) {
    float e = segment_distance(x, z, line[i], line[i + 1]);
    if (e < d) d = e, nearest = i;
  }
  return nearest;
}

// How far (x, z) lies to the right of segment j of line (negative: to its left).
static float offset_from(const LinePoint *line, int j, float x, float z) {
  float dx = line[j + 1].x - line[j].x, dz = line[j + 1].z - line[j].z, len = hypotf(dx, dz);
  return len > 0 ? ((x - line[j].x) * -dz + (z - line[j].z) * dx) / len : 0;
}

// Appends line's points (n of them) from point from on to out (m points, room for cap), each
// offset ft to the right of the line where it runs. Returns the points in out.
static int append_aside(const LinePoint *line, int n, int from, float offset, LinePoint *out,
                        int m, int cap, ParkHeights heights) {
  for (int i = from; i < n && m < cap; i++) {
    const LinePoint &a = line[i > 0 ? i - 1 : i], &b = line[i + 1 < n ? i + 1 : i];
    float ex = b.x - a.x, ez = b.z - a.z, e = hypotf(ex, ez);
    if (!(e > 0)) continue;
    LinePoint p = line[i];
    float x = p.x - ez / e * offset, z = p.z + ex / e * offset;
    if (heights == kGroundHeights) p.y += ground_height(x, z) - ground_height(p.x, p.z);
    p.x = x, p.z = z;
    out[m++] = p;
  }
  return m;
}

// Whether a line (m points in out) ends before coming level with place, a row beside the way
// past the gate the line leads to: then the way there goes on along the plan's way (lead_on).
static int leads_on(const ParkPlan &plan, const ParkPlace &place, const LinePoint *out, int m) {
  if (m < 2 || plan.way_count < 2) return 0;
  const LinePoint &end = out[m - 1];
  return place.frame.before(end.x, end.z) > place.before;
}

// Line out (m points, room for cap) led on from its end along the plan's way, as far aside of it
// as it ends: the same whichever place it leads to. Returns the points in out.
static int lead_on(const ParkPlan &plan, LinePoint *out, int m, int cap, ParkHeights heights) {
  const LinePoint &end = out[m - 1];
  int j = nearest_segment(plan.way, plan.way_count, end.x, end.z);
  float offset = offset_from(plan.way, j, end.x, end.z);
  float dx = end.x - out[m - 2].x, dz = end.z - out[m - 2].z, len = hypotf(dx, dz);
  j++;
  while (j < plan.way_count && len > 0 &&
         ((plan.way[j].x - end.x) * dx + (plan.way[j].z - end.z) * dz) / len < 1)
    j++;
  return append_aside(plan.way, plan.way_count, j, offset, out, m, cap, heights);
}

// Line (n points) copied to out (room for cap), and where it ends before coming level with
// place, led on from there.
static int extend_line(const ParkPlan &plan, const ParkPlace &place, const LinePoint *line, int n,
                       LinePoint *out, int cap, ParkHeights heights) {
  int m = n < cap ? n : cap;
  memcpy(out, line, sizeof(LinePoint) * (size_t)m);
  return leads_on(plan, place, out, m) ? lead_on(plan, out, m, cap, heights) : m;
}

// The way from start to place, written into way, the line it was made from into line (both with
// room for kParkOwnWayPoints); *m the points of that line, *first the first point moved aside.
// Returns the way's points.
static int way_from_start(const ParkPlan &plan, const ParkPlace &place, const ParkTaken *taken,
                          const ParkStart &start, LinePoint *line, LinePoint *way, int *m,
                          int *first, ParkHeights heights) {
  *m = extend_line(plan, place, start.line, start.n, line, kParkOwnWayPoints, heights);
  memcpy(way, line, sizeof(LinePoint) * (size_t)*m);
  return way_to_place(way, *m, 0, place, bend_before_place(plan, place, taken), first, heights);
}

// What every way a search tries from one start shares: the start's line, copied once and led on
// once (lead_on gives the same wherever it leads), where the last place's cut fell (the places of
// a row share their frame), and a memo of each guide the ways are judged by: the line as the
// start gives it, and led on.
struct ParkSearch {
  const ParkStart *start;
  LinePoint line[kParkOwnWayPoints];
  int as_given, led_on;  // the line's points, and led on (0 until a place needs it)
  float lengths[kParkOwnWayPoints];  // the line's length from its start to each point
  int measured;                      // of the points, up to here
  struct Cut {
    ParkFrame frame;
    float before;
    int along_way, m, end;
  } cut;
  GuideMemo memo[2];
};
static ParkSearch park_search;

static void begin_search(const ParkStart &start) {
  ParkSearch &s = park_search;
  s.start = &start;
  s.as_given = start.n < kParkOwnWayPoints ? start.n : kParkOwnWayPoints;
  if (s.as_given > 0) memcpy(s.line, start.line, sizeof(LinePoint) * (size_t)s.as_given);
  s.led_on = 0;
  s.lengths[0] = 0, s.measured = 1;
  s.cut.m = -1;
  for (int slot = 0; slot < 2; slot++) fresh_memo(&s.memo[slot], slot);
}

// The search's line to place (extend_line's), its points in *m; *led: whether it was led on.
static const LinePoint *search_line(const ParkPlan &plan, const ParkPlace &place, int *m,
                                    int *led) {
  ParkSearch &s = park_search;
  *led = leads_on(plan, place, s.line, s.as_given);
  if (*led && !s.led_on)
    s.led_on = lead_on(plan, s.line, s.as_given, kParkOwnWayPoints, kLineHeights);
  *m = *led ? s.led_on : s.as_given;
  return s.line;
}

// The search's line's lengths from its start, measured up to point end (led on or not, the
// points up to the end of the line as given are the same).
static const float *search_lengths(int end) {
  ParkSearch &s = park_search;
  for (; s.measured <= end; s.measured++) {
    const LinePoint &a = s.line[s.measured - 1], &b = s.line[s.measured];
    s.lengths[s.measured] = s.lengths[s.measured - 1] + hypotf(b.x - a.x, b.z - a.z);
  }
  return s.lengths;
}

// place_cut of the search's line (m points), kept for the next place of the same frame (the
// same to the bit: a cut reads nothing else of the place).
static int search_cut(const LinePoint *line, int m, const ParkPlace &place) {
  ParkSearch::Cut &c = park_search.cut;
  float before = place.along_way ? 0 : place.before;
  if (c.m == m && c.along_way == place.along_way &&
      !memcmp(&c.frame, &place.frame, sizeof c.frame) && !memcmp(&c.before, &before, sizeof before))
    return c.end;
  c.frame = place.frame, c.before = before, c.along_way = place.along_way, c.m = m;
  c.end = place_cut(line, m, 0, place);
  return c.end;
}

// Whether a finisher's own way from the search's start to place is free: the plan judged the
// way on the section's fastest line, and the robot may ride another a few feet aside. Where a
// place was passed over by the finishers before (its way blocked on their lines), the way to it
// may lead past one of them: that way is not free either. A robot held up is judged over its
// whole way from where it stands, against the racing line the plan's way follows. The way is
// made as way_from_start makes it, from the search's line, as far as judging it reads.
static int own_way_free(const ParkPlan &plan, const ParkPlace &place, const ParkTaken *taken,
                        const float (*at)[2], int n_at) {
  static LinePoint way[kParkOwnWayPoints];
  const ParkStart &start = *park_search.start;
  if (start.n < 2 || start.n > kParkOwnWayPoints) return 1;
  int m = 0, led = 0, first = 0;
  const LinePoint *line = search_line(plan, place, &m, &led);
  int end = search_cut(line, m, place);
  int kept = judged_way_to_place(line, search_lengths(end), end, place,
                                 bend_before_place(plan, place, taken), way,
                                 start.stand ? 0 : -1, &first);
  if (start.stand) {
    // From rest a bike turns only so far before it is under way: the way sets out ahead of it.
    float dx = way[1].x - way[0].x, dz = way[1].z - way[0].z, len = hypotf(dx, dz);
    if (kept < 2 || !(dx * start.heading[0] + dz * start.heading[1] >= kParkSetOut * len))
      return 0;
    return !way_folds(way, line, 1, kept) &&
           !obstacle_in_the_way(plan, way, 1, kept, kParkWayLeeway, plan.way, plan.way_count,
                                start.stand, start.aside, &park_search.memo[0]) &&
           !finisher_on_the_way(plan, way, kept, at, n_at, 2 * plan.bound,
                                plan.bound + 2 * kParkNoNearer, start.stand, start.aside);
  }
  // The finishers before the statues: a few dozen at most, where hundreds of statues may stand
  // near a way, and a way a finisher holds up needs no look at them.
  return !way_folds(way, line, first, kept) &&
         !finisher_in_the_way(way, first, kept, at, n_at, 2 * plan.bound) &&
         !obstacle_in_the_way(plan, way, first, kept, kParkWayLeeway, line, m, nullptr, 0,
                              &park_search.memo[led]);
}

// Whether a robot held up at stand can still turn off into place: it lies ahead far enough for
// the run-in and a bend no steeper than the rows beside the way allow. At the finish, every
// place the plan found reachable is.
static int within_reach(const ParkPlace &place, const ParkStart &start) {
  if (!start.stand) return 1;
  const ParkFrame &f = place.frame;
  float gap = f.before(start.stand[0], start.stand[1]) - place.before - place.run_in;
  return gap >= kParkShortestBend &&
         fabsf(place.aside - f.aside(start.stand[0], start.stand[1])) <= kParkSteepest * gap;
}

// The place a finisher setting out from start takes, an index into the plan, with taken[] set
// for the plan's places that finishers before it hold: the first clear place left in the plan's
// order that its own way reaches past every statue, coming to the places beside the way once
// those beside the gate run out (after kParkOwnWayTries places its way would not reach, the next
// one left). In the last resort, the place left on the field, a bike's length off every line,
// with nothing standing on it, that has the most room from the racing lines, before all one
// whose way is free. A robot held up takes only a place its own way reaches. -1 when every place
// is taken or blocked.
static int pick_place(ParkPlan *plan, const float (*at)[2], int n_at, ParkTaken *taken,
                      const ParkStart &start) {
  mark_taken(*plan, 0, at, n_at, taken);
  begin_search(start);
  int tries = 0;
  for (int q = 0;; q++) {
    if (q == plan->ordered) {
      if (plan->beside_way) break;
      int begin = plan->count;
      plan->beside_way = 1;
      plan->count = plan->laid_out, plan->ordered = plan->laid_ordered;
      mark_taken(*plan, begin, at, n_at, taken);
      if (q == plan->ordered) break;
    }
    int i = plan->order[q];
    if (taken->flag[i] || !within_reach(plan->places[i], start)) continue;
    if (tries++ >= kParkOwnWayTries) {
      if (start.stand) return -1;
      return i;
    }
    if (own_way_free(*plan, plan->places[i], taken, at, n_at)) return i;
  }
  int best = -1, best_fit = 0;
  for (int i = 0; i < plan->count; i++) {
    const ParkPlace &p = plan->places[i];
    if (taken->flag[i] || !p.reachable || !p.on_field || !p.spot_free || p.room < kParkLastRoom ||
        !within_reach(p, start))
      continue;
    int fit = p.way_free;
    if (start.stand) {
      if (tries++ >= kParkOwnWayTries) break;
      if (!own_way_free(*plan, p, taken, at, n_at)) continue;
    }
    if (best < 0 || fit > best_fit || (fit == best_fit && p.room > plan->places[best].room))
      best = i, best_fit = fit;
  }
  return best;
}

// Nothing left in the plan to take: a place beside where the line ends (end), on the side the
// line keeps to first, in the first lane outward that no finisher before it holds, a bike's
// length off every line with nothing standing on it.
static ParkPlace place_beside_the_end(const ParkPlan &plan, const LinePoint &end,
                                      const float (*at)[2], int n_at) {
  const ParkFrame &f = plan.frame;
  const Terrain *t = track_terrain;
  int near_side = f.aside(end.x, end.z) >= 0 ? 1 : -1;
  ParkPlace place = {};
  for (int lane = 0; lane < 4 * kParkLanes; lane++) {
    for (int side = near_side, turn = 0; turn < 2; side = -side, turn++) {
      place = place_in_lane(f, f.before(end.x, end.z), side, lane, 0);
      const LinePoint spot[1] = {{place.x, 0, place.z, 0, 0}};
      int on_field = !t || !t->heights ||
                     (place.x >= kParkFieldEdge && place.x <= t->extent - kParkFieldEdge &&
                      place.z >= kParkFieldEdge && place.z <= t->extent - kParkFieldEdge);
      if (on_field && !spot_taken(place.x, place.z, at, n_at) &&
          !robot_near_racing_line(place.x, place.z, kParkLastRoom) &&
          !obstacle_in_the_way(plan, spot, 0, 1))
        lane = 4 * kParkLanes, turn = 2;
    }
  }
  place.way_before = place.before;
  place.run_in = kParkRunIn;
  place.bend = kParkBend;
  return place;
}

// A lap position as the park's plan knows it: the same point of the lap a lap or more before,
// down to the end of the first lap. A robot flagged a lap or more down finishes there, and the
// lines of the sections after it are those after the leader's finish, so one plan serves both.
static int position_in_lap(int p) {
  int first_end = first_lap_length - 1;
  if (normal_lap_length < 1 || p <= first_end) return p;
  return first_end + (p - first_end) % normal_lap_length;
}

// The plan for a finisher whose line leads to gate, who finished at lap position
// finish_position. Null when the gate gives no frame.
static ParkPlan *finisher_plan(const Bike *bike, const TimingGate *gate, int finish_position) {
  ParkFrame f;
  if (!gate || !park_frame(*gate, &f)) return nullptr;
  int entry = lap_sequence_entry(finish_position);
  int finish_gate = entry >= kUntimedGate ? entry - kUntimedGate : entry;
  float finish_before = 0;
  if (finish_gate >= 0 && finish_gate < timing_gate_count &&
      &timing_gate_array[finish_gate] != gate)
    finish_before = f.before(timing_gate_array[finish_gate].centre[0],
                             timing_gate_array[finish_gate].centre[2]);
  float bound = (float)bike_collision_bound(bike).radius;
  return park_plan((int)(gate - timing_gate_array), f, finish_gate,
                   position_in_lap(finish_position), finish_before, bound);
}

// Writes way (kept points) over the robot's line from point k on and remembers where it was
// sent.
static void send_to_place(Bike *bike, int k, const LinePoint *way, int kept, const ParkPlace &place,
                          int gate, int finish_position) {
  GrowArray *line = bike->robot_line;
  line->count = k;
  for (int i = 0; i < kept; i++) grow_array_append(line, &way[i]);
  if (bike->robot_point_index > line->count - 1) bike->robot_point_index = line->count - 1;
  if (bike->slot < 0 || bike->slot >= kParkFinishers) return;
  ParkFinisher &me = park_finishers[bike->slot];
  me.sent = 1, me.x = place.x, me.z = place.z;
  me.gate = gate, me.finish_position = finish_position;
  me.index = bike->robot_point_index, me.index_tick = bike_race_tick();
}

static void park_after_finish(Bike *bike, int finish_position) {
  bike->robot_recovery_level = 0;
  bike->robot_advance_tick = bike_race_tick();
  GrowArray *line = bike->robot_line;
  if (!line || line->count < 2) return;
  int n = line->count, k = (int)floorf(robot_line_progress(bike));
  if (k < 0) k = 0;
  if (k > n - 2) k = n - 2;
  const TimingGate *gate = gate_near(grow_array_get<LinePoint>(line, n - 1));
  ParkPlan *plan = finisher_plan(bike, gate, finish_position);
  if (!plan) return;
  if (bike->slot >= 0 && bike->slot < kParkFinishers) park_finishers[bike->slot] = ParkFinisher{};
  static float at[2 * kParkFinishers][2];
  static ParkTaken taken;
  int before = finishers_before(bike, at);
  const LinePoint *points = (const LinePoint *)line->data;
  const ParkStart start = {points + k, n - k, nullptr, 0, nullptr};
  int q = pick_place(plan, at, before, &taken, start);
  ParkPlace place =
      q >= 0 ? plan->places[q] : place_beside_the_end(*plan, points[n - 1], at, before);
  int gate_index = (int)(gate - timing_gate_array);
  if (n - k > kParkOwnWayPoints) {
    // A line too long to copy is rewritten where it stands, as far as it goes.
    int first = 0;
    float bend_before = bend_before_place(*plan, place, q >= 0 ? &taken : nullptr);
    int kept =
        way_to_place((LinePoint *)line->data, n, k, place, bend_before, &first, kGroundHeights);
    send_to_place(bike, kept, nullptr, 0, place, gate_index, finish_position);
    return;
  }
  static LinePoint from[kParkOwnWayPoints], way[kParkOwnWayPoints];
  int m = 0, first = 0;
  int kept = way_from_start(*plan, place, q >= 0 ? &taken : nullptr, start, from, way, &m, &first,
                            kGroundHeights);
  send_to_place(bike, k, way, kept, place, gate_index, finish_position);
}

void robot_park_after_finish(Bike *bike, int finish_position) {
  double start = park_cpu_now();
  park_after_finish(bike, finish_position);
  RobotParkWork &work = robot_park_work;
  if (work.cpu_timed && work.finishes < kParkTimedFinishes)
    work.finish_cpu_s[work.finishes] = park_cpu_now() - start;
  work.finishes++;
}

// A way from where a robot stands (stand) along the plan's way, as far aside of it as the robot
// stands, or step ft further to its right (left for a negative step), into out (room for cap).
// It turns onto that line kParkSidestep ft on, not sooner: a point beside a bike at rest is one
// it would circle round, and stepping aside it passes a bike standing in front of it. Returns
// its points, the first where the robot stands.
static int way_from_stand(const ParkPlan &plan, const float stand[2], float step, LinePoint *out,
                          int cap) {
  const LinePoint *way = plan.way;
  int n = plan.way_count;
  if (n < 2 || cap < 2) return 0;
  int j = nearest_segment(way, n, stand[0], stand[1]);
  float offset = offset_from(way, j, stand[0], stand[1]);
  int from = j + 1;
  while (from < n - 1 && hypotf(way[from].x - stand[0], way[from].z - stand[1]) < kParkSidestep)
    from++;
  const LinePoint &next = way[from];
  out[0] = {stand[0], next.y + ground_height(stand[0], stand[1]) - ground_height(next.x, next.z),
            stand[1], next.speed, 0};
  return append_aside(way, n, from, offset + step, out, 1, cap, kGroundHeights);
}

static int park_again(Bike *bike) {
  if (bike->slot < 0 || bike->slot >= kParkFinishers || !bike->robot_line) return 0;
  ParkFinisher &me = park_finishers[bike->slot];
  if (!me.sent || me.repicks >= kParkRepicks) return 0;
  me.repicks++;
  if (me.gate < 0 || me.gate >= timing_gate_count) return 0;
  ParkPlan *plan = finisher_plan(bike, &timing_gate_array[me.gate], me.finish_position);
  if (!plan) return 0;
  const dReal *c = dBodyGetPosition(bike->bodies[kBodyFrame]);
  const float stand[2] = {(float)c[0], (float)c[2]};
  static float at[2 * kParkFinishers][2];
  static ParkTaken taken;
  int before = finishers_before(bike, at);
  // Along the course as far aside as it stands, or a lane or two to either side of that.
  static const float kSteps[] = {0, kParkSpacing, -kParkSpacing, 2 * kParkSpacing,
                                 -2 * kParkSpacing};
  static LinePoint along[kParkOwnWayPoints];
  int q = -1;
  float aside = 0;
  if (plan->way_count >= 2) {
    int j = nearest_segment(plan->way, plan->way_count, stand[0], stand[1]);
    aside = fabsf(offset_from(plan->way, j, stand[0], stand[1]));
  }
  dVector3 z;
  body_axis(bike->bodies[kBodyFrame], 2, z);
  float heading[2] = {(float)-z[0], (float)-z[2]}, len = hypotf(heading[0], heading[1]);
  if (!(len > 0)) return 0;
  heading[0] /= len, heading[1] /= len;
  ParkStart start = {along, 0, stand, aside, heading};
  for (float step : kSteps) {
    start.n = way_from_stand(*plan, stand, step, along, kParkOwnWayPoints);
    if (start.n >= 2) q = pick_place(plan, at, before, &taken, start);
    if (q >= 0) break;
  }
  if (q < 0) return 0;
  static LinePoint from[kParkOwnWayPoints], way[kParkOwnWayPoints];
  int m = 0, first = 0;
  int kept = way_from_start(*plan, plan->places[q], &taken, start, from, way, &m, &first,
                            kGroundHeights);
  bike->robot_point_index = 1;
  send_to_place(bike, 0, way, kept, plan->places[q], me.gate, me.finish_position);
  return 1;
}

int robot_park_again(Bike *bike) {
  double start = park_cpu_now();
  int found = park_again(bike);
  if (robot_park_work.cpu_timed)
    robot_park_work.again_cpu_most_s =
        fmax(robot_park_work.again_cpu_most_s, park_cpu_now() - start);
  return found;
}

int robot_park_circling(const Bike *bike, int tick) {
  if (bike->slot < 0 || bike->slot >= kParkFinishers) return 0;
  ParkFinisher &me = park_finishers[bike->slot];
  if (!me.sent) return 0;
  if (bike->robot_point_index != me.index) {
    me.index = bike->robot_point_index, me.index_tick = tick;
    return 0;
  }
  if (tick - me.index_tick <= kParkCirclingTicks) return 0;
  me.index_tick = tick;
  return 1;
}

int robot_near_racing_line(float x, float z, float distance) {
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      if (!line_in_use(&slot)) continue;
      for (int i = 0; i < slot.point_count; i++) {
        const LinePoint &a = slot.points[i], &b = slot.points[i + 1 < slot.point_count ? i + 1 : i];
        if (least(a.x, b.x) > x + distance || most(a.x, b.x) < x - distance ||
            least(a.z, b.z) > z + distance || most(a.z, b.z) < z - distance)
          continue;
        if (segment_distance(x, z, a, b) < distance) return 1;
      }
    }
  }
  return 0;
}
