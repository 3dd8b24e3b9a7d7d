// Wheel spray and dirt clods, until they are written: the settings only.
#include "sim/spray.h"

int roost_frequency = 1000;
float erode_factor;

void emit_wheel_spray(Bike *, int) {}

void update_dirt_clods() {}

void reset_dirt_clods() {}
