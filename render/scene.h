// The projection, the first-person camera and the 3D scene of one view.
#pragma once

#include <ode/ode.h>

// The camera of the last rendered view (ViewCamera, view_camera) and the view's half extents
// (view_half_width, view_half_height, written by set_projection) live with the services, whose
// model drawing and the widget kit below the HUD read them.
#include "services/view_camera.h"

// "--fugly" (flat shading, cheaper scene), "--print-orientation" (first-person camera printed
// to standard output) and the billboard grouping window ("bbopt", 8).
extern int fugly_mode;
extern int print_orientation;
extern int billboard_optimize_lookahead;

// The material opacity of bike and statue drawing: 1 except while the scene draws a faded bike.
extern float bike_draw_alpha;

// Frame statistics of the last render_scene (reset at its start, shown by the HUD): billboards
// drawn and texture binds of the billboard and statue passes. Model triangles and program
// switches are counted by the services (models_triangles_drawn, shader_switch_count).
extern int billboards_drawn;
extern int texture_change_count;

// Viewport and perspective for a client area of width x height pixels; leaves the modelview
// matrix at identity.
void set_projection(float width, float height);

// Draws the whole 3D view from eye (ft) with rotation (as in ViewCamera); first_person_slot is
// the bike seen from its rider's eyes, or -1.
void render_scene(const float eye[3], const float rotation[9], int first_person_slot);

// The first-person view from the rider body of the bike in slot.
void render_on_bike_view(dBodyID rider_body, int slot);
