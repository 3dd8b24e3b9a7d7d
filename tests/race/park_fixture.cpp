// Courses whose park beside the finish has no room: see park_fixture.h.
#include "park_fixture.h"

#include <math.h>

#include "sim/lap_progress.h"
#include "sim/robot_lines.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

double distance_to_racing_lines(double x, double z) {
  double nearest = 1e9;
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      for (int i = 0; line_in_use(&slot) && i + 1 < slot.point_count; i++) {
        const LinePoint &a = slot.points[i], &b = slot.points[i + 1];
        double sx = b.x - a.x, sz = b.z - a.z, ss = sx * sx + sz * sz;
        double t = ss > 0 ? fmin(fmax(((x - a.x) * sx + (z - a.z) * sz) / ss, 0), 1) : 0;
        nearest = fmin(nearest, hypot(x - a.x - t * sx, z - a.z - t * sz));
      }
    }
  }
  return nearest;
}

int finishers_gate() {
  if (!lap_sequence || normal_lap_length <= 0) return -1;
  int entry = lap_sequence[first_lap_length];
  return entry >= kUntimedGate ? entry - kUntimedGate : entry;
}

// A hay bale at (x, z), in the statue grid too: 1 when added.
static int add_hay_bale(double x, double z) {
  int statue = statue_add((float)x, 0, (float)z, 0, "@haybale.qm", "@haybale.png", "@haybale.shp");
  if (statue < 0) return 0;
  statue_grid_insert(statue);
  return 1;
}

int put_hay_bales_on_the_park(int gate) {
  if (gate < 0 || gate >= timing_gate_count || !track_terrain) return 0;
  const TimingGate &g = timing_gate_array[gate];
  double len = hypot(g.direction[0], g.direction[2]);
  if (!(len > 0)) return 0;
  double fx = g.direction[0] / len, fz = g.direction[2] / len, rx = -fz, rz = fx;
  double edge = track_terrain->extent - 10;
  int added = 0;
  for (int side = -1; side <= 1; side += 2) {
    for (int lane = 0; lane < 15; lane++) {
      for (int depth = 0; depth < 8; depth++) {
        double aside = side * (g.radius + 6 + 11.0 * lane), before = 20 + 11.0 * depth;
        double x = g.centre[0] + rx * aside - fx * before;
        double z = g.centre[2] + rz * aside - fz * before;
        if (x < 10 || z < 10 || x > edge || z > edge) continue;
        if (distance_to_racing_lines(x, z) >= 10) added += add_hay_bale(x, z);
      }
    }
  }
  return added;
}

// The way the finishers ride from the finish: the fastest line of the section after the finish,
// then of the sections after that, up to at least length ft (seen from above; fewer points where
// the course has no more). Returns the points written, at most max.
static int way_after_the_finish(float (*points)[2], int max, double length) {
  if (!lap_sequence || normal_lap_length <= 0) return 0;
  int n = 0, timed = count_timing_gates(first_lap_length);
  double along = 0;
  for (int k = 0; k < normal_lap_timed && along < length; k++) {
    const LineRecord *line = fastest_line_of_section(line_section_index(timed + k));
    for (int i = 0; line && i < line->point_count && n < max; i++) {
      const LinePoint &p = line->points[i];
      if (n > 0) along += hypot(p.x - points[n - 1][0], p.z - points[n - 1][1]);
      points[n][0] = p.x, points[n][1] = p.z;
      n++;
    }
  }
  return n;
}

int put_hay_bales_beside_the_way(int side) {
  if (!track_terrain) return 0;
  static float way[4096][2];
  int n = way_after_the_finish(way, 4096, 400);
  // The first 400 ft of it.
  double along = 0;
  for (int i = 1; i < n; i++) {
    along += hypot(way[i][0] - way[i - 1][0], way[i][1] - way[i - 1][1]);
    if (along >= 400) {
      n = i + 1;
      break;
    }
  }
  if (n < 2) return 0;
  const double reach = 200, step = 9, edge = track_terrain->extent - 10;
  double lo_x = 1e9, hi_x = -1e9, lo_z = 1e9, hi_z = -1e9;
  for (int i = 0; i < n; i++) {
    lo_x = fmin(lo_x, way[i][0]), hi_x = fmax(hi_x, way[i][0]);
    lo_z = fmin(lo_z, way[i][1]), hi_z = fmax(hi_z, way[i][1]);
  }
  int added = 0;
  for (double x = step * floor((lo_x - reach) / step); x <= hi_x + reach; x += step) {
    for (double z = step * floor((lo_z - reach) / step); z <= hi_z + reach; z += step) {
      if (x < 10 || z < 10 || x > edge || z > edge) continue;
      // The nearest point of the way, and which side of it (x, z) lies on; beyond its two ends
      // is beside neither.
      double nearest = 1e9, cross = 0;
      int beyond = 0;
      for (int i = 0; i + 1 < n; i++) {
        double sx = way[i + 1][0] - way[i][0], sz = way[i + 1][1] - way[i][1];
        double ss = sx * sx + sz * sz, px = x - way[i][0], pz = z - way[i][1];
        double t = ss > 0 ? (px * sx + pz * sz) / ss : 0, u = fmin(fmax(t, 0), 1);
        double d = hypot(px - u * sx, pz - u * sz);
        if (d >= nearest) continue;
        nearest = d;
        cross = sx * pz - sz * px;
        beyond = (i == 0 && t < 0) || (i + 2 == n && t > 1);
      }
      // The right of the direction of travel (fx, fz) is (-fz, fx): a positive cross product.
      if (beyond || nearest > reach || (side > 0 && cross < 0) || (side < 0 && cross > 0))
        continue;
      if (distance_to_racing_lines(x, z) >= 8) added += add_hay_bale(x, z);
    }
  }
  return added;
}

int move_the_finish_before_the_next_gate(double ft) {
  int next = finishers_gate();
  if (next < 0 || first_lap_length <= 0) return 0;
  int entry = lap_sequence[first_lap_length - 1];
  int finish = entry >= kUntimedGate ? entry - kUntimedGate : entry;
  if (finish < 0 || finish >= timing_gate_count || finish == next) return 0;
  int after_finish = line_section_index(count_timing_gates(first_lap_length));
  const LineRecord *line = fastest_line_of_section(after_finish);
  int n = line ? line->point_count : 0;
  const TimingGate &g = timing_gate_array[next];
  // From the way's end back to where it lies ft from the next gate's centre.
  for (int i = n - 1; i > 0; i--) {
    const LinePoint &a = line->points[i - 1], &b = line->points[i];
    double da = hypot(a.x - g.centre[0], a.z - g.centre[2]);
    double db = hypot(b.x - g.centre[0], b.z - g.centre[2]);
    if (da < ft || db >= ft) continue;
    double u = (da - ft) / (da - db);
    TimingGate &f = timing_gate_array[finish];
    f.centre[0] = (float)(a.x + (b.x - a.x) * u);
    f.centre[2] = (float)(a.z + (b.z - a.z) * u);
    f.direction[0] = b.x - a.x, f.direction[1] = 0, f.direction[2] = b.z - a.z;
    return 1;
  }
  return 0;
}

int lay_out_park_course(ParkCourse course) {
  switch (course) {
    case kDefaultCourse: return 0;
    case kParkFull: return put_hay_bales_on_the_park(finishers_gate());
    case kNoRoomBesideTheWay:
      return put_hay_bales_on_the_park(finishers_gate()) + put_hay_bales_beside_the_way(0);
    case kRoomOnOneSide:
      return put_hay_bales_on_the_park(finishers_gate()) + put_hay_bales_beside_the_way(-1);
    case kFinishNearTheGate: return move_the_finish_before_the_next_gate(54);
  }
  return 0;
}
