// Courses whose park beside the finish has no room: see park_fixture.h.
#include "park_fixture.h"

#include <math.h>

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
        if (distance_to_racing_lines(x, z) < 10) continue;
        int statue = statue_add((float)x, 0, (float)z, 0, "@haybale.qm", "@haybale.png",
                                "@haybale.shp");
        if (statue < 0) continue;
        statue_grid_insert(statue);
        added++;
      }
    }
  }
  return added;
}
