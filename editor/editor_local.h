// The editor's own state and the functions its parts share: gradients with their height
// profiles, the undo ring, the panel values the tools read, and the brush, snap and gradient
// tools that work on the height grid alone (no GL).
#pragma once

#include <stdint.h>

#include <string>

#include "ui/widgets.h"

struct GrowArray;
struct Terrain;
struct VfsFile;

// The tools, in the order of their panel buttons.
enum EditorTool {
  TOOL_RAISE = 0,
  TOOL_LOWER = 1,
  TOOL_SMOOTH = 2,
  TOOL_SMUDGE = 3,
  TOOL_SNAP = 4,
  TOOL_GRADIENT_LINEAR_PAINT = 5,
  TOOL_GRADIENT_LINEAR_ADD = 6,
  TOOL_GRADIENT_RADIAL_PAINT = 7,
  TOOL_GRADIENT_RADIAL_ADD = 8,
  TOOL_GRADIENT_PLACEMENT = 9,
  TOOL_GRADIENT_EDIT = 10,
  TOOL_TIMING_GATE = 11,
  TOOL_BILLBOARDS = 12,
  TOOL_STATUES = 13,
  TOOL_TILEMAP_EDIT = 14,
  TOOL_DECALS = 15,
  kEditorToolCount = 16,
};

enum SubMode { SUBMODE_ASSIGN = 0, SUBMODE_RAISE_ONLY = 1, SUBMODE_LOWER_ONLY = 2 };
enum SegmentType { SEGMENT_LINE = 0, SEGMENT_CURVE = 1 };

// One point of a gradient's height profile (ft).
struct ProfilePoint {
  float distance;  // along the gradient from its start
  float height;    // added to or painted onto the ground
};

// A straight line on the ground with a height profile along it. points and segment_types hold
// the same number of entries; type i shapes the segment from point i to point i + 1.
struct Gradient {
  float x0, z0;  // start (ft)
  float x1, z1;  // end
  GrowArray *points;         // of ProfilePoint, distances increasing
  GrowArray *segment_types;  // of uint8_t, SegmentType
};

enum { kUndoSlots = 8 };

// Eight snapshots of the heights and shading; the slot before write_index is the newest.
struct UndoRing {
  uint8_t *shading[kUndoSlots];  // 3 x n x n bytes each
  float *heights[kUndoSlots];    // n x n each
  int write_index;               // 0..7
  int count;                     // 0..8
};

// The editor while a track is loaded with "--editor"; written by the editor's parts only.
struct EditorState {
  Terrain *terrain;
  float *height_backup;  // the heights at the last snapshot; the brushes work from it
  int backup_dirty;
  float view_x, view_z;  // field point at the window centre
  int pressed_target;    // 0 none, 1 a tool stroke, 0x10000 + index a panel widget
  int panning;
  int update_counter;  // pointer updates since the last left press
  float pan_anchor_x, pan_anchor_y;
  int current_tool;
  int selected_gate;
  int drag_mode;  // 0 none, 1 move / start handle / profile point, 2 rotate / end handle
  float smudge_trail_x, smudge_trail_z;
  GrowArray *gradient_list;  // of Gradient
  int selected_point;
  int selected_gradient;
  int template_billboard;
  int last_billboard;
  int selected_statue;
  int selected_decal;
  UndoRing undo_ring;
  const char *status_text;
  int hovered_widget;
  int pointer_last_x, pointer_last_y;
  char key_status[64];
};

extern EditorState editor;

// The panel's value widgets that the tools read (the editor's own; not in the config file).
extern ChoiceWidget editor_submode;
extern SliderWidget editor_zoom;
extern SliderWidget editor_strength;
extern SliderWidget editor_focus;
extern SliderWidget editor_radius;
extern SliderWidget editor_billboard_spacing;
extern SliderWidget editor_billboard_height;
extern ChoiceWidget editor_segment_type;
extern SliderWidget editor_granularity;
extern SliderWidget editor_tile;
extern SliderWidget editor_decal_spacing;
extern ChoiceWidget editor_orientation;
extern ChoiceWidget editor_hide_different;

// ---- State, snapshots and "edinfo" ----------------------------------------------------------

// Opens the editor on terrain as loaded (the track loader's last step): the state reset, the
// undo ring with one snapshot, the Tile slider's range and the gradients of "edinfo".
void editor_open(Terrain *terrain);

// Frees the backup, the undo ring and the gradients.
void editor_close();

// When the heights changed since the last snapshot: the backup and a new snapshot take them.
void editor_take_snapshot();

// Appends a gradient 50 ft long along +x from the field point at the window centre, with a
// flat profile, and selects it.
void editor_new_gradient();

// Writes "@" + track_dir + "/edinfo". 1 when the whole file was written; else 0 with
// "Can't open 'edinfo'" on the message line when it could not be opened.
int edinfo_save();

// Reads the gradients of "@" + track_dir + "/edinfo" (a missing file is no error). Lines with
// numbers that are not finite, gradient ends or profile points (at x0 + distance, z0 - height)
// more than the field's extent outside the field, and points whose distance does not increase
// are skipped.
void edinfo_read();

// The selected gradient, or null when selected_gradient is out of range.
Gradient *editor_selected_gradient();

// ---- View -----------------------------------------------------------------------------------

// The field point shown at window pixel (sx, sy) of the screen_width x screen_height window,
// with the Zoom slider's value.
void editor_screen_to_terrain(int sx, int sy, float *x, float *z);

// Feet per pixel of the view, and the pick unit r (ft): a hundredth of the view height, at
// least one foot.
float editor_feet_per_pixel();
float editor_pick_unit();

// ---- Brushes, snap, gradients and undo --------------------------------------------------------

// The left button went down on the map (pressed_target = 1, update_counter = 0 already) at the
// field point (px, pz), and came up again.
void editor_tool_press(float px, float pz);
void editor_tool_release();

// The current tool's drag work for the pointer at (px, pz); once per step while pressed.
void editor_tool_drag(float px, float pz);

// Backspace: back to the snapshot before the newest.
void editor_undo();

// One application of the brush of the current tool around (px, pz), and of Snap.
void editor_apply_brush(float px, float pz);
void editor_apply_snap(float px, float pz);

// The plane through the backup heights of the coarse triangle (cells of d grid cells) holding
// grid vertex (i, j), or field point (x, z) in feet.
float editor_height_at_level_cell(int d, int i, int j);
float editor_height_at_level(int d, float x, float z);

// The selected gradient's profile: its value at distance x, the slope at point i, the Hermite
// value of segment i at t (0..1), the heights of the linear and radial gradient brushes at a
// field point (0 without a selected gradient or with an empty profile).
float gradient_profile_value(float x);
float gradient_profile_slope(int i);
float gradient_curve_value(int i, float t);
float gradient_linear_height(float x, float z);
float gradient_radial_height(float x, float z);

// The selected gradient's profile becomes (0, 0) and (length, 0), both Line; selected_point -1.
void gradient_reset_profile();

// Gradient Edit's press at (px, pz): picks a profile point of the graph or inserts one.
void gradient_pick_point(float px, float pz);

// ---- POV-Ray export ----------------------------------------------------------------------------

// Writes "track.pov" into the loaded track's folder in the home folder (made when missing; never
// the data folder): the statues, billboards and ground of the loaded track. Every picture the
// scene reads is copied into "track.pov.d" beside it under a flattened name of its own, the
// ground's as "track.pov.d/terrain.png" from the track's "terrain.png" as its load reads it; the
// track's load reads nothing there; a "track.pov.d" that is a link or a file ends the export
// before anything is written. A statue picture that cannot be read is left out of the scene
// and logged. Every distinct model (a mesh) and billboard picture (a macro the user's scene
// defines) has an identifier no other has, never a POV-Ray word nor one of the scene's own
// ("statues", "billboards", "ground"): its pov_identifier, or numbered when one met before
// holds that. 1 when the scene and the ground's picture are in place (the scene replaces
// the old one whole); 0 when the home folder did not take them or the ground has no picture,
// with the reason in the message log.
int editor_export_pov();

// The longest identifier POV-Ray reads ("String too long" beyond).
enum { kPovIdentifierMax = 255 };

// Every word POV-Ray keeps for itself (its keywords and the identifiers it declares), sorted
// byte-wise; pov_reserved_word tells whether word is one, which no identifier of the export may
// be.
extern const char *const kPovReservedWords[];
extern const int kPovReservedWordCount;
int pov_reserved_word(const char *word);

// The POV-Ray identifier made from a file name: from its last '/' (kept, as '_') to before its
// last '.', a '_' before a leading digit, every character but letters and digits as '_', and a
// '_' before a reserved word; cut to kPovIdentifierMax characters.
std::string pov_identifier(const char *name);

// 1 when a picture name may stand inside a quoted POV-Ray string: no quote, backslash, brace,
// '#' or control character, and a name that stays inside the data folders.
int pov_picture_name_ok(const char *name);

// ---- Objects and tiles -----------------------------------------------------------------------

// The press and the drag of the Timing Gate, Billboards, Statues and Tilemap Edit tools; counter
// is the update count before this call (tiles are painted on every 32nd).
void editor_object_press(float px, float pz);
void editor_object_drag(float px, float pz, int counter);

// Billboards: the Height slider onto the template; delete the track billboard under (px, pz).
void editor_set_billboard_height();
void editor_delete_billboard(float px, float pz);

// Statues: delete the track statue under (px, pz); duplicate the selected one at (px, pz).
void editor_delete_statue(float px, float pz);
void editor_duplicate_statue(float px, float pz);

// Gives tile (column, row) the material on the corners of mask (8 -x-z, 4 +x-z, 2 -x+z, 1 +x+z)
// with the first tile whose corners match; nothing when none does.
void editor_paint_tile(Terrain *terrain, int column, int row, int material, int mask);

// One application of Tilemap Edit around (px, pz).
void editor_apply_tiles(float px, float pz);

// ---- Decals ----------------------------------------------------------------------------------

// A copy of the selected decal at (px, pz) (snap 0), or one spacing step from it towards
// (px, pz) (snap 1), turned by the Orientation choice; it becomes the selection.
void editor_add_decal(float px, float pz, int snap);

// The Decals tool's press and drag at (px, pz).
void editor_pick_decal(float px, float pz);
void editor_decal_drag(float px, float pz);

// Deletes the eligible decals closer than radius to (px, pz) (0: the pick radius h).
void editor_delete_decals(float px, float pz, float radius);

// ---- Keys and panel ----------------------------------------------------------------------------

// The panel's buttons and its rectangle list, in the order the panel actions index it.
extern ButtonWidget editor_tool_buttons[kEditorToolCount];
extern ButtonWidget editor_save_button;
extern ButtonWidget editor_new_gradient_button;
extern ButtonWidget editor_copy_gradient_button;
extern ButtonWidget editor_set_from_terrain_button;
extern ButtonWidget editor_flatten_button;
extern ButtonWidget editor_panel_background;
extern WidgetRect *editor_panel_rects[];

// Chooses a tool; a different one first makes the current ground the undo base.
void editor_choose_tool(int tool);

// The save sequence: billboards, timing gates, ground, statues and "edinfo". 1 when every file
// was written ("Saved!"), else 0 ("Save failed!").
int editor_save_track();

// Copy Gradient and Set From Terrain of the selected gradient.
void editor_copy_gradient();
void editor_set_gradient_from_terrain();

// The panel widget under the pointer acts on key.
void editor_widget_action(int key);

// ---- View ------------------------------------------------------------------------------------

// The current ground height at a field point.
float editor_height_at(float x, float z);

// Markers of the top view (GL, current frame): a flat ring; the arrow of statues and decals;
// gradient i; the Snap cell around (px, pz); the statues' wireframes; the decals near (px, pz).
void editor_draw_ring(float x, float z, float radius, float width);
void editor_draw_arrow_marker(float a, float b, float c);
void editor_draw_gradients(int index);
void editor_draw_cursor_cell(float px, float pz);
void editor_draw_statue_wireframes();
void editor_draw_decal_markers(float px, float pz);
