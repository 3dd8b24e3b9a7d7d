// The projection, the first-person camera and the 3D scene of one view, with the statues and the
// lens flares drawn inside it.
#pragma once

#include <ode/ode.h>

// The camera of the last rendered view (ViewCamera, view_camera) and the view's half extents
// (view_half_width, view_half_height, written by set_projection) live with the services, whose
// model drawing and the widget kit below the HUD read them.
#include "services/view_camera.h"

// "--fugly" (flat shading, cheaper scene), "--print-orientation" (first-person camera printed
// to standard error) and the billboard grouping window ("bbopt", 8).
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

// The user settings the scene draws with, copied from the settings pages by the front end
// before every frame (defaults as the pages have them).
struct SceneSettings {
  float field_of_view;        // "Field Of View", degrees 10..170
  int hide_rider;             // "Hide 1st Person Rider": 1 = Yes
  float first_person_height;  // "1st Person Height", 0..1
  float first_person_angle;   // "1st Person Angle", degrees 0..40 (down)
  float ghost_fade_distance;  // "Ghost Fade Distance", ft 0..40
  int lens_flares;            // "Enable Lens Flares": 1 = Yes
  float model_detail;         // "Model Geometric Detail", 0..100
};
extern SceneSettings scene_settings;

// The view's size in pixels as the last set_projection was given it (the window's client area).
extern int view_pixel_width;
extern int view_pixel_height;

// Seconds render_scene spent in its main parts, added up while scene_times points at a record
// (benchmarks set it; null in the game). While measuring, each part is finished (glFinish) before
// its time is taken, so the drawing is charged to the part that asked for it.
struct SceneTimes {
  double ground_textures;  // ground_textures_update
  double ground_mesh;      // terrain_draw
  double models;           // bikes and statues
  double bikes;            // of that the bikes alone, at full opacity and faded
  double billboards;
  double total;
  long frames;
};
extern SceneTimes *scene_times;

// Viewport and perspective for a client area of width x height pixels: the horizontal angle is
// the field of view up to an aspect of 4:3, beyond that the 4:3 view's vertical extent stays.
// Near 0.25 ft, far 5000 ft. Leaves the modelview matrix at identity.
void set_projection(float width, float height);

// Draws the whole 3D view from eye (ft) with rotation (as in ViewCamera); first_person_slot is
// the bike seen from its rider's eyes, or -1. Writes view_camera's position and rotation, the
// terrain's viewer and the frame statistics; moves the flagger billboards.
void render_scene(const float eye[3], const float rotation[9], int first_person_slot);

// The first-person view from the rider body of the bike in slot: the eye at the "1st Person
// Height" between two points of the body, tilted down by "1st Person Angle".
void render_on_bike_view(dBodyID rider_body, int slot);

// The eye point (ft, in the rider body's frame) for a "1st Person Height" of height (0..1).
void first_person_eye_point(float height, float point[3]);

// Tilts a camera rotation about its own x axis by angle (rad; positive looks further down).
void tilt_camera(float rotation[9], float angle);

// The opacity of a remote bike offline: 0 within half the fade distance of the local bike,
// rising to 1 at the fade distance (distance and fade in ft; a fade of 0 keeps it at 1).
float ghost_opacity(float distance, float fade);

// The texture number (1..5) the starter flagger shows at now seconds, with the starter's tick
// in whole seconds S and the slide time (s); and the fraction of the slide done.
int starter_flagger_texture(double now, int whole_seconds, float slide_time);
float starter_flagger_slide(double now, int whole_seconds, float slide_time);

// The texture number (1..4) the finish flagger shows when the leader has passed gates gates.
int finish_flagger_texture(int gates, int first_lap, int normal_lap, int final_lap,
                           int halfway_lap);

// Sorts count billboard indices in order (scratch holds count more) by their keys, ascending
// and stable; the result ends in order.
void billboard_radix_sort(int *order, int *scratch, int count, const unsigned *keys);

// Draws every statue: a lit pass, then an additive chrome pass on the sky's environment map. The
// caller sets the projection, the world-to-camera modelview, light 0, the depth function and the
// alpha test.
void render_statues(const float eye[3]);

// Decides which lights of the track are seen (from the colour and depth of the frame drawn so
// far) and draws their flares; last in the view, modelview at identity, depth test GL_ALWAYS.
void render_lens_flares(const float eye[3], const float rotation[9]);

// The normalised linear depth (0 at the near plane, 1 at the far one) of a depth-buffer value.
float linear_depth(float z);
