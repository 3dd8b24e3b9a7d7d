// The editor's keys and the actions of its panel: the routing of every key event of the editor
// view, the tool keys, the save sequence, and New, Copy, Flatten and Set From Terrain of the
// gradients.
#include <math.h>
#include <stdio.h>

#include "editor/editor.h"
#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// The tools the digit keys choose, '1' to '9'.
static const int kDigitTools[9] = {TOOL_SMOOTH,
                                   TOOL_SNAP,
                                   TOOL_GRADIENT_LINEAR_PAINT,
                                   TOOL_GRADIENT_LINEAR_ADD,
                                   TOOL_GRADIENT_RADIAL_PAINT,
                                   TOOL_GRADIENT_RADIAL_ADD,
                                   TOOL_GRADIENT_PLACEMENT,
                                   TOOL_GRADIENT_EDIT,
                                   TOOL_TIMING_GATE};

// Choosing the tool already in hand changes nothing, not even the message. For another tool the
// snapshot is taken while current_tool still names the old one.
void editor_choose_tool(int tool) {
  if (tool != editor.current_tool) {
    editor.status_text = "OK";
    editor_take_snapshot();
  }
  editor.current_tool = tool;
}

int editor_save_track() {
  // Every file is tried; each one reports its own failure on the message line.
  int ok = billboards_save();
  // The &= has no short circuit, so a file that failed earlier does not keep the later saves from
  // running. It is bitwise and therefore counts on results of 0 or 1.
  ok &= timing_gates_save();
  ok &= terrain_save(editor.terrain);
  ok &= statues_save();
  ok &= edinfo_save();
  editor.status_text = ok ? "Saved!" : "Save failed!";
  return ok;
}

void editor_copy_gradient() {
  Gradient *source = editor_selected_gradient();
  if (!source) {
    editor.status_text = "No gradient selected";
    return;
  }
  // Only the struct is copied: from.points and from.segment_types still point to the source's own
  // arrays, which are read below and never changed.
  Gradient from = *source;  // the list may move when it grows
  float length = hypotf(from.x1 - from.x0, from.z1 - from.z0);
  // (ex, ez) is the unit direction of the source; a gradient whose ends meet counts as pointing
  // along +x, which avoids a division by zero.
  float ex = length > 0 ? (from.x1 - from.x0) / length : 1;
  float ez = length > 0 ? (from.z1 - from.z0) / length : 0;
  int count = editor.gradient_list->count;
  editor_new_gradient();
  // An unchanged count is the sign that no gradient was added. The selection would then still be
  // the source, and the code below would overwrite it.
  if (editor.gradient_list->count == count) return;
  Gradient *copy = editor_selected_gradient();
  // The copy lies 10 ft to the side, along (ez, -ex), which is perpendicular to the source. A
  // source along +x, with direction (1, 0), gets a copy with both z values 10 lower.
  copy->x0 = from.x0 + 10 * ez, copy->z0 = from.z0 - 10 * ex;
  copy->x1 = from.x1 + 10 * ez, copy->z1 = from.z1 - 10 * ex;
  // The new gradient arrives with a flat profile; setting both counts to 0 empties it and keeps
  // the arrays for the source's points.
  copy->points->count = copy->segment_types->count = 0;
  for (int i = 0; i < from.points->count; i++) {
    if (!grow_array_append(copy->points, grow_array_at(from.points, i))) break;
    uint8_t type = i < from.segment_types->count ? grow_array_get<uint8_t>(from.segment_types, i) : 0;
    if (!grow_array_append(copy->segment_types, &type)) {
      // Takes back the point whose type could not be stored, so both arrays keep the same length.
      copy->points->count--;
      break;
    }
  }
}

// The height of point m against the straight line through its neighbours.
static float chord_gap(const Gradient *g, int m) {
  // m must be an inner point, 1 to count - 2, as both neighbours are read. Distances increase
  // along a profile, so the divisor below is not zero.
  ProfilePoint a = grow_array_get<ProfilePoint>(g->points, m - 1);
  ProfilePoint p = grow_array_get<ProfilePoint>(g->points, m);
  ProfilePoint b = grow_array_get<ProfilePoint>(g->points, m + 1);
  // With neighbours (0, 0) and (10, 5) and the point at (4, 3), the line gives 0 + 5 * 4 / 10 = 2
  // and the gap is 1.
  float line = a.height + (b.height - a.height) * (p.distance - a.distance) / (b.distance - a.distance);
  return fabsf(p.height - line);
}

// Drops the point together with the segment that starts at it. The segment before it, m - 1, then
// reaches to the next point and keeps its own type unless the caller changes it.
static void remove_point(Gradient *g, int m) {
  grow_array_remove(g->points, m);
  grow_array_remove(g->segment_types, m);
}

void editor_set_gradient_from_terrain() {
  Gradient *g = editor_selected_gradient();
  if (!g) return;
  float length = hypotf(g->x1 - g->x0, g->z1 - g->z0);
  g->points->count = g->segment_types->count = 0;
  float spacing = editor.terrain->spacing;
  auto add = [&](float t) {
    // t is a distance in feet and f the same place as a fraction of the whole line; with no length
    // the start point is sampled.
    float f = length > 0 ? t / length : 0;
    ProfilePoint p = {t, editor_height_at_level(1, g->x0 + f * (g->x1 - g->x0),
                                                g->z0 + f * (g->z1 - g->z0))};
    uint8_t type = SEGMENT_CURVE;
    if (!grow_array_append(g->points, &p)) return false;
    if (!grow_array_append(g->segment_types, &type)) {
      g->points->count--;
      return false;
    }
    return true;
  };
  // A sample every spacing and one at the end. A gradient whose ends meet gets that one point
  // alone, at distance 0: its profile has no segment, and the profile reads it as flat.
  for (long k = 0; k * spacing < length && k < (1 << 20); k++)
    if (!add(k * spacing)) break;
  // The loop stops short of length, so the end is not sampled twice: a spacing of 4 and a length
  // of 10 give points at 0, 4, 8 and 10.
  add(length);
  // Fetched after the last append, since growing an array may move its storage.
  uint8_t *types = (uint8_t *)g->segment_types->data;
  // Points lying on the line between their current neighbours go first, and the joined segment
  // becomes a Line. Heights 0, 1, 2, 5 at distances 0, 4, 8, 12 keep the point at 8 (gap 1) and
  // lose the one at 4 (gap 0). Going from the end down leaves the indices still to be visited
  // unchanged, and the two end points are never candidates.
  for (int m = g->points->count - 2; m >= 1; m--) {
    if (chord_gap(g, m) < 1.0f / 1024) {
      remove_point(g, m);
      types[m - 1] = SEGMENT_LINE;
    }
  }
  // The second pass thins only points between two Curve segments, with a wider tolerance of 1/16
  // ft. A point touching a Line from the first pass stays, so straight stretches keep their ends.
  for (int m = g->points->count - 2; m >= 1; m--)
    if (types[m - 1] == SEGMENT_CURVE && types[m] == SEGMENT_CURVE && chord_gap(g, m) < 0.0625f)
      remove_point(g, m);
  // The points were rebuilt, so an old index could name a different point or none.
  editor.selected_point = -1;
}

// The panel's widgets in the order of its rectangle list.
enum PanelWidget {
  // Starts at 16 because the tool buttons hold indices 0 to 15. These values are compared with
  // hovered_widget, so a change in the order of editor_panel_rects must be made here too.
  kPanelSubMode = 16,
  kPanelSave,
  kPanelZoom,
  kPanelStrength,
  kPanelFocus,
  kPanelRadius,
  kPanelBillboardSpacing,
  kPanelHeight,
  kPanelNewGradient,
  kPanelCopyGradient,
  kPanelSegmentType,
  kPanelGranularity,
  kPanelSetFromTerrain,
  kPanelFlatten,
  kPanelTile,
  kPanelDecalSpacing,
  kPanelOrientation,
  kPanelHideDifferent,
  kPanelBackground,
};

// Serves both key presses and the repeated kDragKey that editor_pointer_update sends while a
// widget is held. An index without a case, such as the background or -1, does nothing.
void editor_widget_action(int key) {
  int w = editor.hovered_widget;
  if (w >= 0 && w < kEditorToolCount) {
    // The button's index doubles as the EditorTool value, so the buttons must stay in the order of
    // that enum.
    if (ui_button_pressed(&editor_tool_buttons[w], key)) editor_choose_tool(w);
    return;
  }
  switch (w) {
    case kPanelSubMode: ui_choice_input(&editor_submode, key); break;
    case kPanelSave:
      if (ui_button_pressed(&editor_save_button, key)) editor_save_track();
      break;
    case kPanelZoom: ui_slider_input(&editor_zoom, key); break;
    case kPanelStrength: ui_slider_input(&editor_strength, key); break;
    case kPanelFocus: ui_slider_input(&editor_focus, key); break;
    case kPanelRadius: ui_slider_input(&editor_radius, key); break;
    case kPanelBillboardSpacing: ui_slider_input(&editor_billboard_spacing, key); break;
    case kPanelHeight:
      ui_slider_input(&editor_billboard_height, key);
      editor_set_billboard_height();
      break;
    case kPanelNewGradient:
      if (ui_button_pressed(&editor_new_gradient_button, key)) editor_new_gradient();
      break;
    case kPanelCopyGradient:
      if (ui_button_pressed(&editor_copy_gradient_button, key)) editor_copy_gradient();
      break;
    case kPanelSegmentType: {
      ui_choice_input(&editor_segment_type, key);
      Gradient *g = editor_selected_gradient();
      // The choice widget takes the key even without a selected point; the type is stored only
      // when the index is valid, as selected_point is -1 after a profile is rebuilt.
      if (g && editor.selected_point >= 0 && editor.selected_point < g->segment_types->count)
        grow_array_get<uint8_t>(g->segment_types, editor.selected_point) =
            (uint8_t)editor_segment_type.selected;
      break;
    }
    case kPanelGranularity: ui_slider_input(&editor_granularity, key); break;
    case kPanelSetFromTerrain:
      if (ui_button_pressed(&editor_set_from_terrain_button, key)) editor_set_gradient_from_terrain();
      break;
    case kPanelFlatten:
      if (ui_button_pressed(&editor_flatten_button, key)) gradient_reset_profile();
      break;
    case kPanelTile: ui_slider_input(&editor_tile, key); break;
    case kPanelDecalSpacing: ui_slider_input(&editor_decal_spacing, key); break;
    case kPanelOrientation: ui_choice_input(&editor_orientation, key); break;
    case kPanelHideDifferent: ui_choice_input(&editor_hide_different, key); break;
    default: break;
  }
}

static void refresh_hover() {
  // The hit test runs only when the pointer has moved since the last call, whether that came from
  // a key event or a pointer update.
  if (cursor_x == editor.pointer_last_x && cursor_y == editor.pointer_last_y) return;
  editor.pointer_last_x = cursor_x;
  editor.pointer_last_y = cursor_y;
  editor.hovered_widget = ui_widget_under_mouse(editor_panel_rects);
}

static void pointer_field_point(float *x, float *z) {
  editor_screen_to_terrain(cursor_x, cursor_y, x, z);
}

// The keys every tool shares: 1 when the key was one of them.
static int common_key(int key) {
  // One arrow press moves the view by extent / 4 at zoom 0, and each whole zoom step halves that:
  // an extent of 1024 at zoom 2 gives 1024 / (4 * 4) = 64.
  float q = editor.terrain->extent / (4 * exp2f((float)editor_zoom.value));
  if (key == named_keys.left) return editor.view_x -= q, 1;
  if (key == named_keys.right) return editor.view_x += q, 1;
  if (key == named_keys.up) return editor.view_z -= q, 1;
  if (key == named_keys.down) return editor.view_z += q, 1;
  switch (key) {
    case '=': editor_zoom.value = (float)editor_zoom.value + 0.5f; return 1;
    case '-': {
      float z = (float)editor_zoom.value - 0.5f;
      editor_zoom.value = z < editor_zoom.min ? editor_zoom.min : z;
      return 1;
    }
    case ']': {
      float s = (float)(editor_strength.value + editor_strength.step);
      editor_strength.value = s > editor_strength.max ? editor_strength.max : s;
      return 1;
    }
    case '[': {
      float s = (float)(editor_strength.value - editor_strength.step);
      editor_strength.value = s < editor_strength.min ? editor_strength.min : s;
      return 1;
    }
    case 's': editor_save_track(); return 1;
    case 'p':
      editor.status_text = editor_export_pov() ? "Pov!" : "Pov failed!";
      return 1;
    case 'u':
      editor.status_text = "OK";
      editor_take_snapshot();
      return 1;
    case kKeyBackspaceChar: editor_undo(); return 1;
    case 'f': gradient_reset_profile(); return 1;
    default: break;
  }
  if (key >= '1' && key <= '9') {
    editor_choose_tool(kDigitTools[key - '1']);
    return 1;
  }
  return 0;
}

// The keys of the current tool: -1 when the key is none of them, else what to return.
static int tool_key(int key) {
  float x, z;
  pointer_field_point(&x, &z);
  int del = key == kKeyDeleteChar || key == 'x';
  switch (editor.current_tool) {
    case TOOL_BILLBOARDS:
      if (del) return editor_delete_billboard(x, z), 1;
      break;
    case TOOL_STATUES:
      if (del) return editor_delete_statue(x, z), 1;
      if (key == 'd') return editor_duplicate_statue(x, z), 1;
      break;
    case TOOL_DECALS:
      // Radius 0 selects the pick radius, whereas 'X' below clears a circle of 50 ft.
      if (del) return editor_delete_decals(x, z, 0), 0;
      if (key == 'X') return editor_delete_decals(x, z, 50), 1;
      if (key == 'd') return editor_add_decal(x, z, 1), 1;
      break;
    default: break;
  }
  return -1;
}

// Routes a key in a fixed order: mouse buttons, then the panel widget under the pointer, then the
// shared keys, then those of the current tool. Earlier stages hide a key from later ones, so the
// shortcuts do not reach the map while the pointer is over the panel.
int editor_key_event(int key, int pressed) {
  if (!editor.terrain) return 0;
  if (key == kKeyTabChar) return 0;
  if (pressed && key < 256) {
    if (key >= 32 && key < 127)
      snprintf(editor.key_status, sizeof editor.key_status, "Pressed 0x%02x ('%c')", key, key);
    else
      snprintf(editor.key_status, sizeof editor.key_status, "Pressed 0x%02x", key);
    // status_text points into editor.key_status rather than holding a copy. It is set before the
    // key acts, so an action such as saving can replace it with its own message.
    editor.status_text = editor.key_status;
  }
  refresh_hover();
  if (key == named_keys.cursor_left) {
    if (pressed) {
      editor.update_counter = 0;
      if (editor.hovered_widget >= 0) {
        // The offset keeps widget presses apart from the value 1 of a map stroke: Save, widget 17,
        // is stored as 0x10011.
        editor.pressed_target = 0x10000 + editor.hovered_widget;
        editor_widget_action(key);
        return 0;
      }
      editor.pressed_target = 1;
      float x, z;
      pointer_field_point(&x, &z);
      editor_tool_press(x, z);
      return 1;
    }
    // The release is handled before the panel is considered, so a stroke begun on the map ends
    // properly even when the pointer has come to rest over a widget.
    if (editor.pressed_target == 1) editor_tool_release();
    editor.pressed_target = 0;
    return 1;
  }
  if (key == named_keys.cursor_right) {
    editor.panning = pressed;
    if (pressed) {
      editor.pan_anchor_x = (float)cursor_x;
      editor.pan_anchor_y = (float)cursor_y;
    }
    return 1;
  }
  if (editor.hovered_widget >= 0) {
    // Releases over the panel are consumed without acting.
    if (pressed) editor_widget_action(key);
    return 1;
  }
  if (!pressed) return 0;
  if (common_key(key)) return 1;
  int result = tool_key(key);
  // The caller sees 0 both for a key the tool does not know and for a tool action that itself
  // returned 0.
  return result < 0 ? 0 : result;
}

void editor_pointer_update() {
  if (!editor.terrain) return;
  refresh_hover();
  if (editor.panning) {
    float k = editor_feet_per_pixel();
    // The view moves against the pointer, so the ground follows the hand: 10 pixels right at 2 ft
    // per pixel lowers view_x by 20. Moving the anchor afterwards makes each update add only the
    // newest movement.
    editor.view_x += (editor.pan_anchor_x - cursor_x) * k;
    editor.view_z += (editor.pan_anchor_y - cursor_y) * k;
    editor.pan_anchor_x = (float)cursor_x;
    editor.pan_anchor_y = (float)cursor_y;
  }
  if (editor.pressed_target >= 0x10000) {
    // A held widget receives drags only while the pointer is over it. Leaving it pauses the drag
    // and coming back resumes it, as pressed_target lasts until the button is released.
    if (editor.hovered_widget == editor.pressed_target - 0x10000) editor_widget_action(kDragKey);
  } else if (editor.pressed_target == 1) {
    float x, z;
    pointer_field_point(&x, &z);
    editor_tool_drag(x, z);
  }
}
