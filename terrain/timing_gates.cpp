// The course of a track: the "timing_gates" file with its starting gates, timing gates
// ("checkpoints") and the lap sequences of the first and the later laps.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/replacing_file.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"
#include "terrain/track.h"

// Reads a track's course from a text file into the globals below, writes them back in the same
// format, and turns a rider's count of gate passes into a place in the lap sequence. Loading frees
// the old course, gathers gates and lap entries in temporary lists, normalises the entries and
// publishes exact-size copies only when both laps are usable. The lookups and the save read those
// globals, so they depend on the last load. Starting gates are stored as they are read and do not
// wait for publishing.
int starting_gate_count;
float starting_gate_pos[kMaxStartingGates][3];
float starting_gate_yaw[kMaxStartingGates];
float starting_gate_bar[kMaxStartingGates];
int starting_gate_statue[kMaxStartingGates];

TimingGate *timing_gate_array;
int timing_gate_count;
// Holds the first lap's entries followed directly by the normal lap's, so the normal lap begins at
// index first_lap_length.
int *lap_sequence;
int first_lap_length, normal_lap_length;
// These count only the timed entries of each lap, so they can be smaller than the lengths above.
int first_lap_timed, normal_lap_timed;

// Optional hook: it gets 0 sections when a course is freed and the sum of both laps' timed entries
// when one is published.
void (*line_database_reset)(void *user, int sections);
void *line_database_user;

void timing_gates_free() {
  free(timing_gate_array);
  free(lap_sequence);
  timing_gate_array = nullptr;
  lap_sequence = nullptr;
  timing_gate_count = 0;
  first_lap_length = normal_lap_length = 0;
  first_lap_timed = normal_lap_timed = 0;
  starting_gate_count = 0;
  if (line_database_reset) line_database_reset(line_database_user, 0);
}

// The next section word, or an empty word at the end of the file.
static void next_word(VfsFile *file, char word[81]) {
  // The width of 80 leaves the last byte for the terminating zero. An empty word matches no
  // section name, so the loader skips the remaining sections.
  if (vfs_scanf(file, " %80s ", word) < 1) word[0] = 0;
}

static float wrap_heading(float heading) {
  const float kPi = 3.14159265358979f;
  if (heading >= -kPi && heading <= kPi) return heading;
  // Counts whole turns from -pi and keeps the fraction: a heading of 4 gives f = 1.1366, and
  // 0.1366 of a turn less pi is about -2.283, the same direction.
  double f = (heading + 3.141592653589793) / 6.283185307179586;
  return (float)((f - floor(f)) * 6.283185307179586 - 3.141592653589793);
}

// A gate that the race could not use is refused with its line: a number that is not finite
// gives NaN positions at race set-up, and a gate off the field has no ground for the solver.
static int gate_usable(const char *path, int line, const char *what, const float *numbers,
                       int count, float x, float z) {
  // The position is tested against the loaded ground, and track_point_on_field accepts every point
  // while there are no heights. load_track loads the ground before the gates.
  if (!track_numbers_finite(numbers, count)) {
    track_entry_refused(path, line, what, "a number is not finite");
    return 0;
  }
  if (!track_point_on_field(x, z)) {
    track_entry_refused(path, line, what, "it lies outside the field");
    return 0;
  }
  return 1;
}

static void read_starting_gates(VfsFile *file, const char *path) {
  int count = 0;
  float v[4];  // x, y, z, heading
  for (;;) {
    // Taken before the scan, which moves on past the entry, so that a refusal names the line where
    // the entry was looked for.
    int line = vfs_line_number(file);
    if (count >= kMaxStartingGates || vfs_scanf(file, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2],
                                                &v[3]) != 4)
      break;
    // The scan has already consumed the refused entry, and count has not moved, so the next good
    // gate takes this slot and the arrays stay without holes.
    if (!gate_usable(path, line, "starting gate", v, 4, v[0], v[2])) continue;
    float x = v[0], y = v[1], z = v[2], heading = wrap_heading(v[3]);
    starting_gate_pos[count][0] = x;
    starting_gate_pos[count][1] = y;
    starting_gate_pos[count][2] = z;
    // At heading 0 the sine is 0 and the cosine 1, so a gate at z = 200 gets its statue at z =
    // 197: forward is towards negative z.
    starting_gate_yaw[count] = heading;
    // The gate's bars stand 3 ft ahead of the rider's start position.
    starting_gate_statue[count] = statue_add(x - 3 * sinf(heading), y, z - 3 * cosf(heading),
                                             heading, "@startgate.qm", "@startgate.ppm",
                                             "@startgate.shp");
    count++;
  }
  starting_gate_count = count;
}

static void read_checkpoints(VfsFile *file, const char *path, GrowArray *gates) {
  TimingGate g;
  memset(&g, 0, sizeof(g));
  for (;;) {
    int line = vfs_line_number(file);
    if (gates->count >= kMaxTimingGates ||
        vfs_scanf(file, "%f [ %f %f %f ] [ %f %f %f ] ", &g.radius, &g.centre[0], &g.centre[1],
                  &g.centre[2], &g.direction[0], &g.direction[1], &g.direction[2]) != 7)
      break;
    float numbers[7] = {g.radius, g.centre[0], g.centre[1], g.centre[2],
                        g.direction[0], g.direction[1], g.direction[2]};
    if (!gate_usable(path, line, "timing gate", numbers, 7, g.centre[0], g.centre[2])) continue;
    if (!grow_array_append(gates, &g)) break;
  }
}

// Reads one lap's entries; returns how many of them are timed (below kUntimedGate).
static int read_lap(VfsFile *file, GrowArray *sequence, int *length) {
  int timed = 0, entry, count = 0;
  while (count < kMaxLapEntries && vfs_scanf(file, "%d", &entry) == 1) {
    // count rises only after an entry is stored, so the lap's length always agrees with what the
    // shared list holds.
    if (!grow_array_append(sequence, &entry)) break;
    if (entry < kUntimedGate) timed++;
    count++;
  }
  *length = count;
  return timed;
}

// A negative entry is the first gate, timed; an untimed entry names its gate modulo 100000; the
// gate is limited to the last one.
static void normalise_sequence(GrowArray *sequence, int gate_count) {
  for (int i = 0; i < sequence->count; i++) {
    int &entry = grow_array_get<int>(sequence, i);
    int untimed = 0, gate = entry;
    if (gate < 0) gate = 0;
    // The modulo must come before the limit, or every untimed entry would end up at the last gate.
    // With 10 gates, 100025 becomes gate 25, then 9, and is stored as 100009; -1 becomes 0.
    if (gate >= kUntimedGate) {
      untimed = 1;
      gate %= kUntimedGate;
    }
    if (gate > gate_count - 1) gate = gate_count - 1;
    entry = gate + (untimed ? kUntimedGate : 0);
  }
}

// Overwrites the global pointers without freeing them, so timing_gates_free must have run first.
// The caller also ensures that neither list is empty.
static void publish(GrowArray *gates, GrowArray *sequence, int first_length, int first_timed,
                    int normal_length, int normal_timed) {
  timing_gate_count = gates->count;
  timing_gate_array = (TimingGate *)checked_alloc(sizeof(TimingGate) * gates->count);
  memcpy(timing_gate_array, gates->data, sizeof(TimingGate) * gates->count);
  lap_sequence = (int *)checked_alloc(sizeof(int) * sequence->count);
  memcpy(lap_sequence, sequence->data, sizeof(int) * sequence->count);
  first_lap_length = first_length;
  normal_lap_length = normal_length;
  first_lap_timed = first_timed;
  normal_lap_timed = normal_timed;
  // One section for each timed entry of both laps, the range of indices that line_section_index
  // gives out.
  if (line_database_reset) line_database_reset(line_database_user, first_timed + normal_timed);
  if (debug_level)
    log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
               timing_gate_count, first_lap_length, normal_lap_length);
}

int timing_gates_load(const char *path) {
  // Everything of the previous course goes first, the starting gates too, so a track without
  // a gates file never lines riders up on another track's gates.
  timing_gates_free();
  VfsFile *file = vfs_open(path, "rb");
  if (!file) return 0;
  GrowArray *gates = grow_array_create(sizeof(TimingGate), 16);
  GrowArray *sequence = grow_array_create(sizeof(int), 16);
  int published = 0;
  if (gates && sequence) {
    char word[81];
    next_word(file, word);
    // Sections are optional but their order is fixed: each one that matches is read and then the
    // following word is fetched. Laps are looked for only after a checkpoints section.
    if (!strcmp(word, "startinggate:")) {
      read_starting_gates(file, path);
      next_word(file, word);
    }
    if (!strcmp(word, "checkpoints:")) {
      read_checkpoints(file, path, gates);
      next_word(file, word);
      int first_length = 0, normal_length = 0, first_timed = 0, normal_timed = 0;
      if (!strcmp(word, "firstlap:")) {
        first_timed = read_lap(file, sequence, &first_length);
        next_word(file, word);
      }
      if (!strcmp(word, "normallap:")) normal_timed = read_lap(file, sequence, &normal_length);
      normalise_sequence(sequence, gates->count);
      // Each lap needs at least one entry and one timed gate; the lookups divide by the normal
      // lap's counts. A course that fails here returns 0, yet its starting gates stay loaded.
      if (gates->count > 0 && first_length > 0 && normal_length > 0 && first_timed > 0 &&
          normal_timed > 0) {
        publish(gates, sequence, first_length, first_timed, normal_length, normal_timed);
        published = 1;
      }
    }
  }
  grow_array_free(gates);
  grow_array_free(sequence);
  vfs_close(file);
  return published;
}

int timing_gates_save_to(const char *path) {
  // Written beside and renamed over, so a save that fails leaves the old gates.
  ReplacingFile out;
  if (!saving_file_open(path, &out)) {
    message_log_print("Can't open 'timing_gates'\n");
    return 0;
  }
  VfsFile *file = out.file;
  // Sections go out in the order the loader expects, and empty ones are left out. Headings and lap
  // entries are written in their normalised form, so an entry read as -1 is saved as 0.
  if (starting_gate_count > 0) {
    vfs_printf(file, "startinggate:\n");
    for (int i = 0; i < starting_gate_count; i++) {
      vfs_printf(file, "[%f %f %f]", starting_gate_pos[i][0], starting_gate_pos[i][1],
                 starting_gate_pos[i][2]);
      vfs_printf(file, " %f\n", starting_gate_yaw[i]);
    }
  }
  if (timing_gate_count > 0) {
    vfs_printf(file, "checkpoints:\n");
    for (int i = 0; i < timing_gate_count; i++) {
      const TimingGate &g = timing_gate_array[i];
      vfs_printf(file, "%f ", g.radius);
      vfs_printf(file, "[%f %f %f]", g.centre[0], g.centre[1], g.centre[2]);
      vfs_printf(file, " ");
      vfs_printf(file, "[%f %f %f]", g.direction[0], g.direction[1], g.direction[2]);
      vfs_printf(file, "\n");
    }
  }
  const char *titles[2] = {"firstlap:\n", "normallap:\n"};
  // Both laps come from the one array, the second starting where the first ends. Without a
  // published course both lengths are 0 and the array is not touched.
  int starts[2] = {0, first_lap_length}, lengths[2] = {first_lap_length, normal_lap_length};
  for (int part = 0; part < 2; part++) {
    if (lengths[part] < 1) continue;
    vfs_printf(file, "%s", titles[part]);
    for (int i = 0; i < lengths[part]; i++) vfs_printf(file, "%d ", lap_sequence[starts[part] + i]);
    vfs_printf(file, "\n");
  }
  if (replacing_file_commit(&out)) return 1;
  message_log_print("Error writing 'timing_gates'\n");
  return 0;
}

int timing_gates_save() {
  if (!track_dir) return 0;
  char path[1100];
  snprintf(path, sizeof(path), "@%s/timing_gates", track_dir);
  return timing_gates_save_to(path);
}

int lap_sequence_entry(int passes) {
  if (!lap_sequence || normal_lap_length < 1 || passes < 0) return -1;
  if (passes < first_lap_length) return lap_sequence[passes];
  // After the first lap the normal lap repeats without end: with lengths 5 and 4, pass 11 gives 5
  // + 6 % 4 = index 7.
  return lap_sequence[first_lap_length + (passes - first_lap_length) % normal_lap_length];
}

// Works like lap_sequence_entry but counts timed passes only and returns the index itself: with 3
// and 4 timed gates, timed pass 9 gives 3 + 6 % 4 = 5. -1 means no course or a negative count.
int line_section_index(int timed_passes) {
  if (normal_lap_timed < 1 || timed_passes < 0) return -1;
  if (timed_passes < first_lap_timed) return timed_passes;
  return first_lap_timed + (timed_passes - first_lap_timed) % normal_lap_timed;
}
