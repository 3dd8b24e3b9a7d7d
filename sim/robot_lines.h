// The robot riders' line memory: per timed section of the loaded track up to 45 lines recorded
// from human riders, with the times of the recording run and the results of the robots that
// followed them; the per-skill "lines_*" files of the track folder; expected times, the choice
// of the line to give up and the thinning of crowded sections.
//
// Times are ticks of physics_step (128 a second).
#pragma once

#include "sim/bike.h"

struct VfsFile;

enum {
  kLineSlots = 45,              // line slots of one section
  kLineNoTime = 1000000,        // the time of a slot that has none
  kLineGoodQuorum = 23,         // with fewer good lines than this, good lines are not evicted
  kLineCrowded = 44,            // a first-lap section with this many lines is thinned
  kMaxLinePoints = 1 << 20,     // longest line a file may hold or a rider may record
  kMaxSectionPoints = 8192,     // points a lines file may give one section
  kLinePickedNever = -1000000,  // last-picked tick of a slot no robot has picked this race
};

// One path sample: the frame's centre (ft), its speed (ft/s, negative while neither wheel
// touches the ground) and its roll angle (rad).
struct LinePoint {
  float x, y, z;
  float speed;
  float lean;
};
static_assert(sizeof(LinePoint) == kLinePointBytes, "a line point is five floats");

// One line slot. An empty slot has no points, point_count 0, the four times kLineNoTime, the
// counters and sums 0 and line id 0; its last-picked tick is whatever it was.
struct LineRecord {
  LinePoint *points;  // owned by the slot
  int point_count;    // 0 = empty slot
  int section_time;   // the recording run's time through the section
  int pair_time;      // ... through the section and the next one
  int runs;           // robot runs completed along the line
  int best_section_time;
  int best_pair_time;
  int section_time_sum;
  int pair_time_sum;
  int failures;          // robot runs along it that crashed or lost the line
  int last_picked_tick;  // race tick of the last pick by a robot; not stored in files
  int line_id;           // given at every read or learn; 0 in an empty slot
};

struct LineSection {
  LineRecord slots[kLineSlots];
};

// The line database of the loaded course: first_lap_timed sections of the first lap, then
// normal_lap_timed of the repeating lap (see line_section_index). Sized by robot_lines_resize
// through the timing-gate loader's line_database_reset hook (installed by robot_lines_attach);
// null with 0 sections when no course is loaded.
extern LineSection *line_sections;
extern int line_section_count;

// The chains of line ids the analysis chose: 3 rows (skill rules 0..2) of line_section_count
// ids each, row after row; sized and zeroed with the database.
extern int *chosen_lines;

// The last line id given out; back to 0 whenever the database is sized.
extern int line_id_counter;

// "--learn" / "--nolearn": lines are written back to their file only while set (default 0).
extern int learn_lines;

// Makes the timing-gate loader size the line database through robot_lines_resize. Idempotent;
// race set-up calls it before every track load.
void robot_lines_attach();

// Frees the database and makes sections empty sections (0 = none) and a zeroed chosen-lines
// table; line_id_counter = 0. The last-picked ticks start at 0. Out of memory is fatal.
void robot_lines_resize(int sections);

// Empties slot: frees its points and sets every field but the last-picked tick to its empty
// value.
void empty_line_record(LineRecord *slot);

// Empties every slot of every section.
void empty_robot_lines();

// Sets every slot's last-picked tick to kLinePickedNever (race set-up).
void reset_line_picks();

// 1 when slot holds at least one point.
int line_in_use(const LineRecord *slot);

// The fastest line of section that has a way to follow (two points or more), or null.
const LineRecord *fastest_line_of_section(int section);

// Reads one line (its nine statistics, then its points) from an open lines file into slot, or
// with a null slot reads the statistics and skips the points. 1 when the line was read whole
// and, with a slot, stored; 0 when its statistics do not convert or name an impossible point
// count (below 0 or above kMaxLinePoints; slot unchanged), when a point does not convert (slot
// keeps its fields but gets no points), or when a point is NaN or infinite (the line is read
// past whole and slot is unchanged). A line read into slot gets a new line id; its statistics
// are scaled down and clamped as the format's limits ask. After a line that does not convert
// the file position is inside it.
int read_line_record(VfsFile *file, LineRecord *slot);

// Reads the lines file "@" + track_dir + "/" + file_name (mode "rb") into the emptied database:
// per section the first kLineSlots lines that are stored, the rest read past. A line with a
// point that is not a number is refused, and lines that would take a section beyond
// kMaxSectionPoints points are dropped (each logged with the file's name); the slots of a
// section are filled in order with the lines kept. Missing file, a header that does not convert
// or a section count other than line_section_count leave the database as it is; a broken line
// ends the reading with what was read before it. Returns the lines stored.
int load_robot_lines(const char *file_name);

// Writes the database to "@" + track_dir + "/" + file_name, replacing the file whole: only with
// learn_lines set and a track folder; a file that cannot be created is skipped. 1 when every
// byte was written, else 0 (the old file stays).
int save_robot_lines(const char *file_name);

// The slot's expected pair time in ticks: with runs, the mean pair time plus 640 ticks weighted
// by the failure share; without, 5/4 of the recorded pair time plus 640 after any failure. An
// empty slot gives 1250000. Computed without overflow and clamped to the int range.
int line_expected_time(const LineRecord *slot);

// A slot counts as good when its failures are fewer than its runs.
int line_is_good(const LineRecord *slot);

// The slot of database section section to give up for a new line (the one with the greatest
// expected time, good lines spared while fewer than kLineGoodQuorum are good, a line whose start
// no other line shares counted at 3/4), or -1 when none is in use or section is out of range.
int choose_line_to_evict(int section);

// Whether c and d lie on different sides of the line through a and b, seen from above (x and z
// only); a point exactly on the line counts as on the non-negative side.
int segments_cross_xz(const LinePoint *a, const LinePoint *b, const LinePoint *c,
                      const LinePoint *d);

// Thins each first-lap section holding kLineCrowded or more lines: empties the line crossed by
// the most other lines (seen from above), then the slot choose_line_to_evict names.
void thin_crowded_sections();

// The first slot of database section section whose line id is id, or null (always null for
// id 0, which only empty slots carry, and for a section out of range).
LineRecord *find_line_record(int section, int id);
