// Robot line following. The personalities are complete; the line following is not written yet,
// so the target point is a point straight ahead of the bike (it asks for no turn).
#include "sim/robot_follow.h"

#include "sim/bike.h"

const Personality personality_table[kPersonalityCount] = {
    {"empty", 0, 0, 0, 0, 0},     {"orka", 0, 0, 1, 0.2f, 0.4f},  {"vantel", 2, 1, 10, 0.2f, 0.4f},
    {"dosk", 1, 0, 10, 0, 0.1f},  {"tester", 3, 3, 1, 0.2f, 0.4f},
};

int next_target_point(const Bike *bike, float out[3], int sections_ahead) {
  (void)sections_ahead;
  dBodyID frame = bike->bodies[kBodyFrame];
  dVector3 ahead;
  dBodyGetRelPointPos(frame, 0, 0, -10, ahead);
  for (int i = 0; i < 3; i++) out[i] = (float)ahead[i];
  return 1;
}

// Line following is not written yet: robots stand where they were put.
void robot_step(Bike *) {}

float robot_line_progress(const Bike *) { return 0; }
