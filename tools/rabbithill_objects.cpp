// The trackside furniture of Rabbit Hill: hay bales on the outside of the tight turns, plastic
// blocks across the start chute behind the grid, banners along the finish straight, and
// billboards of trees scattered over the grass and of spectators beside the finish and the big
// jumps. Written with the game's own line writers; every position follows from the course and
// fixed hashes.
#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "services/vfs.h"
#include "terrain/track.h"
#include "tools/rabbithill.h"

namespace {

const float kField = 1536;

struct Placed {
  float x, z, angle;
};

// Distance from (x, z) to the nearest edge of the course's dirt (negative on it).
float beyond_edge(const Course &course, float x, float z) {
  float best = 1e30f;
  const std::vector<CourseSample> *paths[2] = {&course.loop, &course.chute};
  for (const std::vector<CourseSample> *path : paths) {
    for (const CourseSample &c : *path) {
      float d = hypotf(x - c.x, z - c.z) - c.half_width;
      if (d < best) best = d;
    }
  }
  return best;
}

// Heading that lays a model's x axis along the travel direction (dx, dz).
float along(const CourseSample &c) { return atan2f(-c.dz, c.dx); }

// A point beside sample c at offset ft to the rider's right (negative: left).
void beside(const CourseSample &c, float offset, float *x, float *z) {
  *x = c.x - c.dz * offset;
  *z = c.z + c.dx * offset;
}

int inside_field(float x, float z, float margin) {
  return x > margin && z > margin && x < kField - margin && z < kField - margin;
}

// A row of statues every spacing ft on the outside of every turn tighter than min_radius ft,
// each clear of the dirt by at least clearance ft.
std::vector<Placed> turn_outsides(const Course &course, float min_radius, float spacing,
                                  float gap, float clearance) {
  std::vector<Placed> out;
  float last = -1e30f;
  for (const CourseSample &c : course.loop) {
    if (fabsf(c.curvature) < 1 / min_radius || c.s - last < spacing) continue;
    float offset = (c.half_width + gap) * (c.curvature > 0 ? -1.0f : 1.0f);
    Placed p;
    beside(c, offset, &p.x, &p.z);
    p.angle = along(c);
    if (!inside_field(p.x, p.z, 20) || beyond_edge(course, p.x, p.z) < clearance) continue;
    out.push_back(p);
    last = c.s;
  }
  return out;
}

// A wall of blocks end to end across the back of the start chute, behind the last row of the
// grid (last_row ft behind the gate line) by a bike's length and a little room, or just past the
// chute's end when the grid is shorter. The rows that online riders fill reach back past the
// chute's end, and a wall in front of them would stand between a rider and his gate. None line
// the chute ahead of the gate: a rider knocked aside in the pack there would find a wall between
// him and the track, and the robots, who ride straight back to their line, stay stuck against
// it.
std::vector<Placed> behind_the_grid(const Course &course, float last_row) {
  const float kBikeLength = 8, kRoom = 5;  // ft behind a place that its bike covers; room behind
  std::vector<Placed> out;
  const CourseSample &c = course.chute.front();
  float back = fmaxf(6, last_row + kBikeLength + kRoom - course.chute_gate_s);
  for (float side = -c.half_width; side <= c.half_width; side += 7) {
    Placed p;
    beside(c, side, &p.x, &p.z);
    p.x -= back * c.dx;
    p.z -= back * c.dz;
    p.angle = along(c) + 1.5707963f;  // lengthwise across the chute
    out.push_back(p);
  }
  return out;
}

// Points along the loop from s0 to s1 ft every step ft, offset ft to the rider's right, kept
// only where they stand clear of the dirt by clearance ft.
std::vector<Placed> along_loop(const Course &course, float s0, float s1, float step, float offset,
                               float clearance) {
  std::vector<Placed> out;
  int n = (int)course.loop.size();
  for (float s = s0; s < s1; s += step) {
    const CourseSample &c = course.loop[((int)s % n + n) % n];
    Placed p;
    beside(c, offset > 0 ? c.half_width + offset : -(c.half_width - offset), &p.x, &p.z);
    p.angle = along(c);
    if (inside_field(p.x, p.z, 20) && beyond_edge(course, p.x, p.z) >= clearance) out.push_back(p);
  }
  return out;
}

void write_statues(VfsFile *file, const std::vector<Placed> &where, const char *stem) {
  std::string model = std::string("@") + stem + ".qm", texture = std::string("@") + stem + ".png";
  std::string shape = std::string("@") + stem + ".shp";
  for (const Placed &p : where)
    statue_write_line(file, p.x, 0, p.z, p.angle, model.c_str(), texture.c_str(), shape.c_str());
}

}  // namespace

int write_track_objects(const Course &course, const std::string &track, float last_row) {
  VfsFile *statues = vfs_open((track + "/statues").c_str(), "wb");
  if (!statues) return 0;
  write_statues(statues, turn_outsides(course, 110, 11, 3.5f, 2.5f), "haybale");
  write_statues(statues, behind_the_grid(course, last_row), "tuffblock");
  // Banners face the finish straight from its outside, clear of the spectators behind them, and
  // set well back: a rider who turns round on the straight sweeps some 40 ft aside, and would
  // otherwise come back against a banner from behind.
  write_statues(statues, along_loop(course, 40, 420, 75, 26, 20), "banner");
  vfs_close(statues);

  VfsFile *billboards = vfs_open((track + "/billboards").c_str(), "wb");
  if (!billboards) return 0;
  const uint8_t white[4] = {255, 255, 255, 255};
  // Spectators behind the banners and on the inside of the finish straight, and beside the
  // double on the west straight.
  for (const Placed &p : along_loop(course, 20, 440, 22, 36, 30))
    billboard_write_line(billboards, p.x, -0.2f, p.z, 6, 2, white, "@crowd.png");
  for (const Placed &p : along_loop(course, 60, 400, 26, -16, 12))
    billboard_write_line(billboards, p.x, -0.2f, p.z, 6, 2, white, "@crowd.png");
  // Trees: a jittered grid over the field, kept well off the course.
  const float kCell = 64;
  for (int row = 0; row < (int)(kField / kCell); row++) {
    for (int column = 0; column < (int)(kField / kCell); column++) {
      if (hash_unit((uint32_t)column, (uint32_t)row, 91) < 0.45f) continue;
      float x = (column + 0.15f + 0.7f * hash_unit((uint32_t)column, (uint32_t)row, 92)) * kCell;
      float z = (row + 0.15f + 0.7f * hash_unit((uint32_t)column, (uint32_t)row, 93)) * kCell;
      if (!inside_field(x, z, 12) || beyond_edge(course, x, z) < 35) continue;
      float pick = hash_unit((uint32_t)column, (uint32_t)row, 94);
      float size = 22 + 18 * hash_unit((uint32_t)column, (uint32_t)row, 95);
      if (pick < 0.5f)
        billboard_write_line(billboards, x, -0.5f, z, size, 0.5f, white, "@tree_pine.png");
      else
        billboard_write_line(billboards, x, -0.5f, z, size * 0.8f, 1, white, "@tree_round.png");
    }
  }
  vfs_close(billboards);
  return 1;
}
