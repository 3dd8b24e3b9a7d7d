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
