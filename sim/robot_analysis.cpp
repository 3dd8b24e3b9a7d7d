// Robot line analysis, until it is written: no chains are chosen, so robots have no lines.
#include "sim/robot_analysis.h"

void analyze_all_lines() {}
