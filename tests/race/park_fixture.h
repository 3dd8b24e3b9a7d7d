// Courses whose park beside the finish has no room, and the racing lines the finishers must
// keep off: shared by the race tests and the robots' benchmark. Each works on the loaded track
// and the line database of the race set up last.
#pragma once

// A bike's width, ft: a finisher at rest nearer a racing line than this stands in its way.
constexpr double kBikeWidth = 4;

// Horizontal distance (ft) from (x, z) to the nearest racing line: every line of every section
// of the line database, first-lap sections included.
double distance_to_racing_lines(double x, double z);

// The gate the finishers' lines lead to: the first of the repeating lap; -1 without a course.
int finishers_gate();

// A hay bale on every place beside timing gate gate where the park lays finishers out that is
// clear of the racing lines (10 ft from every line and 10 ft inside the field): lanes 11 ft
// apart from 6 ft beyond the gate's span outward, 15 a side, each with 8 places 11 ft apart
// from 20 ft before the gate back toward the finish. Returns the bales added (into the statue
// grid too).
int put_hay_bales_on_the_park(int gate);

// Hay bales on a 9-ft grid beside the first 400 ft of the way from the finish, out to 200 ft from
// it, on its right (side 1), its left (side -1) or both sides (side 0), each 8 ft or more from
// every racing line and 10 ft inside the field. Returns the bales added (into the statue grid
// too).
int put_hay_bales_beside_the_way(int side);

// Moves the finish gate (the last gate of a lap) onto the way before the gate after it, ft from
// that gate's centre, facing along the way. 1 when moved; the track's next load puts it back.
int move_the_finish_before_the_next_gate(double ft);

// The courses the park is tried on, each made from the default track once it is loaded: as it
// is; with a hay bale on every clear place beside the gate the finishers' lines lead to (the
// park full); the park full and hay bales beside the way on both sides (no room beside the way
// either) or on its left (room on its right alone); and the finish moved onto the way 54 ft
// before the next gate.
enum ParkCourse {
  kDefaultCourse,
  kParkFull,
  kNoRoomBesideTheWay,
  kRoomOnOneSide,
  kFinishNearTheGate
};

// Makes course on the loaded track. Returns the hay bales added, or 1 for the finish moved; 0
// when the track has no course to make it on.
int lay_out_park_course(ParkCourse course);
