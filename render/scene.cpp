// The projection and the 3D scene. Not written yet: nothing is drawn and the projection stays
// unset (view_half_width and view_half_height, kept with the view camera, remain 0).
#include "render/scene.h"

int fugly_mode;
int print_orientation;
int billboard_optimize_lookahead = 8;
float bike_draw_alpha = 1.0f;
int billboards_drawn;
int texture_change_count;

void set_projection(float, float) {}

void render_scene(const float *, const float *, int) {}

void render_on_bike_view(dBodyID, int) {}
