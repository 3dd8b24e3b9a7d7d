// The projection, the first-person camera and the 3D scene of one view.
#pragma once

#include <ode/ode.h>

// The camera of the last rendered view (ViewCamera, view_camera) lives with the services, whose
// model drawing reads it.
#include "services/view_camera.h"

// Half the width and height of the view at distance 1, written by set_projection; the units of
// all 2D overlay drawing. 0 until the first projection.
extern float view_half_width;
extern float view_half_height;

// "--fugly" (flat shading, cheaper scene), "--print-orientation" (first-person camera printed
// to standard output) and the billboard grouping window ("bbopt", 8).
extern int fugly_mode;
extern int print_orientation;
extern int billboard_optimize_lookahead;

// The material opacity of bike and statue drawing: 1 except while the scene draws a faded bike.
extern float bike_draw_alpha;

// Viewport and perspective for a client area of width x height pixels; leaves the modelview
// matrix at identity.
void set_projection(float width, float height);

// Draws the whole 3D view from eye (ft) with rotation (as in ViewCamera); first_person_slot is
// the bike seen from its rider's eyes, or -1.
void render_scene(const float eye[3], const float rotation[9], int first_person_slot);

// The first-person view from the rider body of the bike in slot.
void render_on_bike_view(dBodyID rider_body, int slot);
