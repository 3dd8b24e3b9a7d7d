// Bike and rider drawing. Not written yet: bikes are not drawn.
#include "render/bike_draw.h"

void draw_bike(Bike *, int, const float *) {}
