// Statues, billboards and the statue grid. Empty until the track objects are built: no statue
// is added.
#include "terrain/terrain.h"

int statue_add(float, float, float, float, const char *, const char *, const char *) { return -1; }
