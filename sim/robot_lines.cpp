// The robot line memory: the line database of the loaded course and the "ct03" lines files.
//
// A lines file is text in the track folder:
//   "ct03 %d"                      the number of sections
//   per section "%d"               the lines stored for it, then per line
//     "%d %d %d %d %d %d %d %d %d" point count, section time, pair time, runs, best section
//                                  time, best pair time, section time sum, pair time sum,
//                                  failures
//     "[%f %f %f] %f %f"           one line per point: x, y, z, speed, lean
// and is read white-space tolerant.
#include "sim/robot_lines.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/replacing_file.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/vfs.h"
#include "terrain/terrain.h"

LineSection *line_sections;
int line_section_count;
int *chosen_lines;
int line_id_counter;
int learn_lines;

// The file statistics are scaled down until they fit these (they come from long learning).
constexpr int kMaxRuns = 65535;
constexpr int kMaxTimeSum = 100000000;
constexpr int kMaxScalings = 17;
constexpr int kFailureTicks = 640;  // 5 s: what a failure adds to a line's expected time

static void resize_hook(void *, int sections) { robot_lines_resize(sections); }

void robot_lines_attach() {
  line_database_reset = resize_hook;
  line_database_user = nullptr;
}

static void clear_slot_fields(LineRecord *slot) {
  slot->points = nullptr;
  slot->point_count = 0;
  slot->section_time = slot->pair_time = kLineNoTime;
  slot->runs = 0;
  slot->best_section_time = slot->best_pair_time = kLineNoTime;
  slot->section_time_sum = slot->pair_time_sum = 0;
  slot->failures = 0;
  slot->line_id = 0;
}

void empty_line_record(LineRecord *slot) {
  free(slot->points);
  clear_slot_fields(slot);
}

void empty_robot_lines() {
  for (int s = 0; s < line_section_count; s++) {
    for (LineRecord &slot : line_sections[s].slots) empty_line_record(&slot);
  }
}

void robot_lines_resize(int sections) {
  empty_robot_lines();
  free(line_sections);
  free(chosen_lines);
  line_sections = nullptr;
  chosen_lines = nullptr;
  line_section_count = 0;
  line_id_counter = 0;
  if (sections <= 0) return;
  line_sections = (LineSection *)checked_alloc(sizeof(LineSection) * (size_t)sections);
  memset(line_sections, 0, sizeof(LineSection) * (size_t)sections);
  chosen_lines = (int *)checked_alloc(sizeof(int) * 3 * (size_t)sections);
  memset(chosen_lines, 0, sizeof(int) * 3 * (size_t)sections);
  line_section_count = sections;
  for (int s = 0; s < sections; s++) {
    for (LineRecord &slot : line_sections[s].slots) clear_slot_fields(&slot);
  }
}

void reset_line_picks() {
  for (int s = 0; s < line_section_count; s++) {
    for (LineRecord &slot : line_sections[s].slots) slot.last_picked_tick = kLinePickedNever;
  }
}

int line_in_use(const LineRecord *slot) { return slot->point_count > 0 && slot->points; }

const LineRecord *fastest_line_of_section(int section) {
  if (section < 0 || section >= line_section_count) return nullptr;
  const LineRecord *best = nullptr;
  for (const LineRecord &slot : line_sections[section].slots) {
    if (line_in_use(&slot) && slot.point_count >= 2 &&
        (!best || slot.section_time < best->section_time))
      best = &slot;
  }
  return best;
}

LineRecord *find_line_record(int section, int id) {
  if (id == 0 || section < 0 || section >= line_section_count) return nullptr;
  for (LineRecord &slot : line_sections[section].slots) {
    if (slot.line_id == id) return &slot;
  }
  return nullptr;
}

// ---- Reading and writing -----------------------------------------------------------------------

static int read_point(VfsFile *file, LinePoint *point) {
  return vfs_scanf(file, " [ %f %f %f ] %f %f ", &point->x, &point->y, &point->z, &point->speed,
                   &point->lean) == 5;
}

// The reader gives the largest float for a number too large for one: that is no point either.
static int point_is_finite(const LinePoint &p) {
  return vfs_float_ok(p.x) && vfs_float_ok(p.y) && vfs_float_ok(p.z) && vfs_float_ok(p.speed) &&
         vfs_float_ok(p.lean);
}

// Long learning overflows the counters: halve the runs (keeping the means) and the failures
// until they fit, then clamp what is left.
static void scale_statistics(LineRecord *slot) {
  for (int i = 0; i < kMaxScalings; i++) {
    if (slot->runs <= kMaxRuns && slot->failures <= kMaxRuns && slot->pair_time_sum <= kMaxTimeSum)
      break;
    int half = slot->runs / 2;
    if (half != 0) {
      slot->section_time_sum = half * (slot->section_time_sum / slot->runs);
      slot->pair_time_sum = half * (slot->pair_time_sum / slot->runs);
      slot->runs = half;
    }
    slot->failures /= 2;
  }
  if (slot->section_time_sum > kMaxTimeSum) slot->section_time_sum = kMaxTimeSum;
  if (slot->pair_time_sum > kMaxTimeSum) slot->pair_time_sum = kMaxTimeSum;
  if (slot->runs > kMaxRuns) slot->runs = kMaxRuns;
  if (slot->failures > kMaxRuns) slot->failures = kMaxRuns;
}

// How reading one line ended.
enum LineReading {
  kLineBroken,    // it does not convert: the rest of the file cannot be read
  kLineStored,    // read into the slot (or read past, without a slot)
  kLineRefused,   // read past whole, slot unchanged: a point is not a number
  kLineTooLong,   // read past whole, slot unchanged: more points than the room left
};

// Reads one line into slot (null: read past it), storing it only when it has at most room
// points, all of them numbers.
static LineReading read_line(VfsFile *file, LineRecord *slot, int room) {
  int v[9];
  if (vfs_scanf(file, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                &v[6], &v[7], &v[8]) != 9)
    return kLineBroken;
  int count = v[0];
  // The count sizes an allocation: a file must not make it wrap or take all the memory.
  if (count < 0 || count > kMaxLinePoints) return kLineBroken;
  LinePoint point;
  if (!slot || count > room) {
    int finite = 1;
    for (int i = 0; i < count; i++) {
      if (!read_point(file, &point)) return kLineBroken;
      finite &= point_is_finite(point);
    }
    if (!finite) return kLineRefused;
    return slot ? kLineTooLong : kLineStored;
  }
  LinePoint *points = nullptr;
  int finite = 1;
  if (count > 0) {
    points = (LinePoint *)checked_alloc(sizeof(LinePoint) * (size_t)count);
    for (int i = 0; i < count; i++) {
      if (!read_point(file, &points[i])) {
        free(points);
        free(slot->points);
        slot->points = nullptr;
        slot->point_count = 0;
        return kLineBroken;
      }
      finite &= point_is_finite(points[i]);
    }
  }
  // A point that is not a number would poison every distance and speed the robots take.
  if (!finite) {
    free(points);
    return kLineRefused;
  }
  free(slot->points);
  slot->points = points;
  slot->point_count = count;
  slot->section_time = v[1];
  slot->pair_time = v[2];
  slot->runs = v[3];
  slot->best_section_time = v[4];
  slot->best_pair_time = v[5];
  slot->section_time_sum = v[6];
  slot->pair_time_sum = v[7];
  slot->failures = v[8];
  slot->line_id = ++line_id_counter;
  scale_statistics(slot);
  return kLineStored;
}

int read_line_record(VfsFile *file, LineRecord *slot) {
  return read_line(file, slot, kMaxLinePoints) == kLineStored;
}

// "@" + track_dir + "/" + file_name, or null without a track folder. The caller frees it.
static char *lines_path(const char *file_name) {
  if (!track_dir || !file_name) return nullptr;
  size_t size = strlen(track_dir) + strlen(file_name) + 3;
  char *path = (char *)checked_alloc(size);
  snprintf(path, size, "@%s/%s", track_dir, file_name);
  return path;
}

int load_robot_lines(const char *file_name) {
  char *path = lines_path(file_name);
  if (!path) return 0;
  VfsFile *file = vfs_open(path, "rb");
  if (!file) {
    free(path);
    return 0;
  }
  int sections = 0, stored = 0;
  if (vfs_scanf(file, "ct03 %d ", &sections) == 1 && sections == line_section_count) {
    int ok = 1;
    for (int s = 0; s < sections && ok; s++) {
      int count = 0;
      if (vfs_scanf(file, " %d ", &count) != 1) break;
      if (debug_level > 0) log_printf("%d: %d\n", s, count);
      // Thinning compares every segment pair of a section: its points are kept to a number
      // that a race set-up gets through at once.
      int room = kMaxSectionPoints, slot = 0, refused = 0, too_long = 0;
      for (int i = 0; i < count && ok; i++) {
        LineRecord *into = slot < kLineSlots ? &line_sections[s].slots[slot] : nullptr;
        LineReading r = read_line(file, into, room);
        ok = r != kLineBroken;
        refused += r == kLineRefused;
        too_long += r == kLineTooLong;
        if (r == kLineStored && into) {
          room -= into->point_count;
          slot++;
          stored++;
        }
      }
      if (refused > 0)
        log_printf("auto pilot: %s: section %d: %d line(s) with points that are not numbers "
                   "refused\n", path, s, refused);
      if (too_long > 0)
        log_printf("auto pilot: %s: section %d: %d line(s) beyond %d points in the section "
                   "dropped\n", path, s, too_long, kMaxSectionPoints);
    }
  }
  vfs_close(file);
  free(path);
  return stored;
}

int save_robot_lines(const char *file_name) {
  if (!learn_lines) return 0;
  char *path = lines_path(file_name);
  if (!path) return 0;
  // Replaced whole: a save cut short by a full disk keeps the lines learnt before.
  ReplacingFile out;
  int opened = replacing_file_open(path + 1, &out);
  free(path);
  if (!opened) return 0;
  VfsFile *file = out.file;
  vfs_printf(file, "ct03 %d\n", line_section_count);
  for (int s = 0; s < line_section_count; s++) {
    const LineSection &section = line_sections[s];
    int used = 0;
    for (const LineRecord &slot : section.slots) used += line_in_use(&slot);
    vfs_printf(file, "%d\n", used);
    for (const LineRecord &slot : section.slots) {
      if (!line_in_use(&slot)) continue;
      vfs_printf(file, "%d %d %d %d %d %d %d %d %d\n", slot.point_count, slot.section_time,
                 slot.pair_time, slot.runs, slot.best_section_time, slot.best_pair_time,
                 slot.section_time_sum, slot.pair_time_sum, slot.failures);
      for (int i = 0; i < slot.point_count; i++) {
        const LinePoint &p = slot.points[i];
        vfs_printf(file, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
      }
    }
  }
  return replacing_file_commit(&out);
}

// ---- Judging lines ------------------------------------------------------------------------------

static int clamp_to_int(int64_t v) {
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v);
}

int line_expected_time(const LineRecord *slot) {
  int64_t runs = slot->runs, failures = slot->failures;
  if (runs > 0) {
    int64_t e = (int64_t)slot->pair_time_sum / runs;
    // Only a file's negative failure count could empty the denominator.
    if (runs + failures != 0) e += kFailureTicks * failures / (runs + failures);
    return clamp_to_int(e);
  }
  int64_t e = 5 * (int64_t)slot->pair_time / 4;
  if (failures > 0) e += kFailureTicks;
  return clamp_to_int(e);
}

int line_is_good(const LineRecord *slot) { return slot->failures < slot->runs; }

static float distance2(const LinePoint &a, const LinePoint &b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

int choose_line_to_evict(int section) {
  if (section < 0 || section >= line_section_count) return -1;
  const LineRecord *slots = line_sections[section].slots;
  int64_t expected[kLineSlots];
  int good = 0;
  for (int i = 0; i < kLineSlots; i++) {
    expected[i] = line_expected_time(&slots[i]);
    if (!line_in_use(&slots[i])) continue;
    int shared = 0;
    for (int j = 0; j < kLineSlots && !shared; j++) {
      if (j != i && line_in_use(&slots[j]) && distance2(slots[i].points[0], slots[j].points[0]) < 4)
        shared = 1;
    }
    // A line with a start of its own is kept longer: it may be the only way in from there.
    if (!shared) expected[i] = 3 * expected[i] / 4;
    good += line_is_good(&slots[i]);
  }
  int candidate = -1;
  for (int i = 0; i < kLineSlots; i++) {
    if (!line_in_use(&slots[i])) continue;
    if (good < kLineGoodQuorum && line_is_good(&slots[i])) continue;
    if (candidate < 0 || expected[i] > expected[candidate]) candidate = i;
  }
  return candidate;
}

int segments_cross_xz(const LinePoint *a, const LinePoint *b, const LinePoint *c,
                      const LinePoint *d) {
  float nx = a->z - b->z, nz = b->x - a->x;
  int d_side = (d->x - b->x) * nx + (d->z - b->z) * nz >= 0;
  int c_side = (c->x - a->x) * nx + (c->z - a->z) * nz >= 0;
  return d_side != c_side;
}

// 1 when some segment of line p crosses some segment of line q, seen from above.
static int lines_cross(const LineRecord &p, const LineRecord &q) {
  for (int i = 0; i + 1 < p.point_count; i++) {
    const LinePoint *p1 = &p.points[i], *p2 = &p.points[i + 1];
    for (int j = 0; j + 1 < q.point_count; j++) {
      const LinePoint *q1 = &q.points[j], *q2 = &q.points[j + 1];
      if (segments_cross_xz(p1, p2, q1, q2) && segments_cross_xz(q1, q2, p1, p2)) return 1;
    }
  }
  return 0;
}

// On equal crossing counts: whether line a should be given up rather than the candidate b.
static int worse_tie(const LineRecord &a, const LineRecord &b) {
  if (a.runs > 0 && b.runs <= 0) return 1;
  if (a.runs > 0 && b.runs > 0) return a.pair_time_sum / a.runs < b.pair_time_sum / b.runs;
  if (a.runs <= 0 && b.runs <= 0) return a.pair_time < b.pair_time;
  return 0;
}

static void thin_section(int section) {
  LineRecord *slots = line_sections[section].slots;
  int crossings[kLineSlots] = {};
  for (int i = 0; i < kLineSlots; i++) {
    if (slots[i].point_count < 2 || !slots[i].points) continue;
    for (int j = 0; j < kLineSlots; j++) {
      if (j == i || slots[j].point_count < 2 || !slots[j].points) continue;
      crossings[i] += lines_cross(slots[i], slots[j]);
    }
  }
  int most = -1;
  for (int i = 0; i < kLineSlots; i++) {
    if (crossings[i] < 1) continue;
    if (most < 0 || crossings[i] > crossings[most] ||
        (crossings[i] == crossings[most] && worse_tie(slots[i], slots[most])))
      most = i;
  }
  if (most >= 0) empty_line_record(&slots[most]);
  int evict = choose_line_to_evict(section);
  if (evict >= 0) empty_line_record(&slots[evict]);
}

void thin_crowded_sections() {
  for (int s = 0; s < first_lap_timed && s < line_section_count; s++) {
    int used = 0;
    for (const LineRecord &slot : line_sections[s].slots) used += line_in_use(&slot);
    if (used >= kLineCrowded) thin_section(s);
  }
}
