// The editor's state: opening and closing, snapshots for the undo ring, the gradients and the
// "edinfo" file that keeps them from one run to the next.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "platform/log.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

EditorState editor;

static const char *const kSubModes[] = {"Assign", "Raise Only", "Lower Only"};
static const char *const kSegmentTypes[] = {"Line", "Curve"};
static const char *const kOrientations[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char *const kNoYes[] = {"No", "Yes"};


ChoiceWidget editor_submode = make_choice("SubMode", kSubModes, 3, 0);
SliderWidget editor_zoom = make_slider("Zoom", 1, 0.125, -3, 8);
SliderWidget editor_strength = make_slider("Strength", 3, 0.25, -5, 5);
SliderWidget editor_focus = make_slider("Focus", 0.5, 0.03125, 0, 1);
SliderWidget editor_radius = make_slider("Radius", 64, 1, 1, 128);
SliderWidget editor_billboard_spacing = make_slider("Spacing", 1, 0.25, 0.25, 1000);
SliderWidget editor_billboard_height = make_slider("Height", 0, 0.25, -50, 50);
ChoiceWidget editor_segment_type = make_choice("Segment Type", kSegmentTypes, 2, 0);
SliderWidget editor_granularity = make_slider("Granularity", 0, 0.0625, 0, 1);
SliderWidget editor_tile = make_slider("Tile", 0, 1, 0, 255);
SliderWidget editor_decal_spacing = make_slider("Spacing", 0.75, 0.0625, 0.25, 4);
ChoiceWidget editor_orientation = make_choice("Orientation", kOrientations, 5, 2);
ChoiceWidget editor_hide_different = make_choice("Hide different", kNoYes, 2, 0);

ButtonWidget editor_tool_buttons[kEditorToolCount] = {
    make_button("Raise"),
    make_button("Lower"),
    make_button("Smooth"),
    make_button("Smudge"),
    make_button("Snap"),
    make_button("Gradient Linear Paint"),
    make_button("Gradient Linear Add"),
    make_button("Gradient Radial Paint"),
    make_button("Gradient Radial Add"),
    make_button("Gradient Placement"),
    make_button("Gradient Edit"),
    make_button("Timing Gate"),
    make_button("Billboards"),
    make_button("Statues"),
    make_button("Tilemap Edit"),
    make_button("Decals"),
};
ButtonWidget editor_save_button = make_button("Save");
ButtonWidget editor_new_gradient_button = make_button("New Gradient");
ButtonWidget editor_copy_gradient_button = make_button("Copy Gradient");
ButtonWidget editor_set_from_terrain_button = make_button("Set From Terrain");
ButtonWidget editor_flatten_button = make_button("Flatten");
ButtonWidget editor_panel_background = make_button("dummy");

WidgetRect *editor_panel_rects[] = {
    &editor_tool_buttons[0].rect,  &editor_tool_buttons[1].rect,  &editor_tool_buttons[2].rect,
    &editor_tool_buttons[3].rect,  &editor_tool_buttons[4].rect,  &editor_tool_buttons[5].rect,
    &editor_tool_buttons[6].rect,  &editor_tool_buttons[7].rect,  &editor_tool_buttons[8].rect,
    &editor_tool_buttons[9].rect,  &editor_tool_buttons[10].rect, &editor_tool_buttons[11].rect,
    &editor_tool_buttons[12].rect, &editor_tool_buttons[13].rect, &editor_tool_buttons[14].rect,
    &editor_tool_buttons[15].rect, &editor_submode.rect,          &editor_save_button.rect,
    &editor_zoom.rect,             &editor_strength.rect,         &editor_focus.rect,
    &editor_radius.rect,           &editor_billboard_spacing.rect, &editor_billboard_height.rect,
    &editor_new_gradient_button.rect, &editor_copy_gradient_button.rect,
    &editor_segment_type.rect,     &editor_granularity.rect,      &editor_set_from_terrain_button.rect,
    &editor_flatten_button.rect,   &editor_tile.rect,             &editor_decal_spacing.rect,
    &editor_orientation.rect,      &editor_hide_different.rect,   &editor_panel_background.rect,
    nullptr,
};

static int vertex_total(const Terrain *t) { return t->vertex_count * t->vertex_count; }

static GrowArray *new_array(int element_size) {
  GrowArray *array = grow_array_create(element_size, 16);
  if (!array) out_of_memory();
  return array;
}

static void push_snapshot() {
  UndoRing &ring = editor.undo_ring;
  int n2 = vertex_total(editor.terrain);
  memcpy(ring.heights[ring.write_index], editor.terrain->heights, sizeof(float) * n2);
  memcpy(ring.shading[ring.write_index], editor.terrain->shading, (size_t)3 * n2);
  ring.write_index = (ring.write_index + 1) % kUndoSlots;
  if (ring.count < kUndoSlots) ring.count++;
}

void editor_take_snapshot() {
  if (!editor.terrain || !editor.backup_dirty) return;
  editor.backup_dirty = 0;
  memcpy(editor.height_backup, editor.terrain->heights,
         sizeof(float) * vertex_total(editor.terrain));
  push_snapshot();
}

// The plain tiles come first in a track's tile table, one per ground material, numbered by
// their material: the Tile slider offers those.
static int leading_plain_tiles(const Terrain *t) {
  int count = 0;
  while (count < t->tile_count) {
    TileRelation code = t->tile_relations[count];
    if (code < 0 || ((code >> 8) & 0xff) != count || ((code >> 16) & 0xff) != count) break;
    count++;
  }
  return count;
}

void editor_open(Terrain *terrain) {
  editor_close();
  editor.terrain = terrain;
  editor.pressed_target = 0;
  editor.panning = 0;
  editor.update_counter = 0;
  editor.current_tool = TOOL_RAISE;
  editor.selected_gate = -1;
  editor.hovered_widget = -1;  // until the pointer is seen over the panel
  editor.drag_mode = 0;
  editor.view_x = editor.view_z = terrain->extent / 2;
  editor.gradient_list = new_array(sizeof(Gradient));
  editor.selected_gradient = -1;
  editor.selected_point = -1;
  editor.template_billboard = 0;
  editor.last_billboard = -1;
  editor.selected_statue = 0;
  editor.selected_decal = 0;
  int n2 = vertex_total(terrain);
  for (int i = 0; i < kUndoSlots; i++) {
    editor.undo_ring.shading[i] = (uint8_t *)checked_alloc((size_t)3 * n2);
    editor.undo_ring.heights[i] = (float *)checked_alloc(sizeof(float) * n2);
  }
  editor.undo_ring.write_index = 0;
  editor.undo_ring.count = 0;
  editor.height_backup = (float *)checked_alloc(sizeof(float) * n2);
  editor.backup_dirty = 1;
  editor.status_text = "OK";
  editor_take_snapshot();
  int plain = leading_plain_tiles(terrain);
  editor_tile.max = plain > 1 ? plain - 1 : 0;
  if (editor_tile.value > editor_tile.max) editor_tile.value = editor_tile.max;
  edinfo_read();
  editor.status_text = "OK";
}

static void free_gradient(Gradient *g) {
  grow_array_free(g->points);
  grow_array_free(g->segment_types);
  g->points = g->segment_types = nullptr;
}

void editor_close() {
  free(editor.height_backup);
  editor.height_backup = nullptr;
  for (int i = 0; i < kUndoSlots; i++) {
    free(editor.undo_ring.shading[i]);
    free(editor.undo_ring.heights[i]);
    editor.undo_ring.shading[i] = nullptr;
    editor.undo_ring.heights[i] = nullptr;
  }
  editor.undo_ring.count = editor.undo_ring.write_index = 0;
  if (editor.gradient_list) {
    for (int i = 0; i < editor.gradient_list->count; i++)
      free_gradient(&grow_array_get<Gradient>(editor.gradient_list, i));
    grow_array_free(editor.gradient_list);
  }
  editor.gradient_list = nullptr;
  editor.selected_gradient = editor.selected_point = -1;
  editor.terrain = nullptr;
}

Gradient *editor_selected_gradient() {
  GrowArray *list = editor.gradient_list;
  if (!list || editor.selected_gradient < 0 || editor.selected_gradient >= list->count)
    return nullptr;
  return &grow_array_get<Gradient>(list, editor.selected_gradient);
}

void editor_new_gradient() {
  if (!editor.gradient_list || !editor.terrain) return;
  float px, pz;
  editor_screen_to_terrain(screen_width / 2, screen_height / 2, &px, &pz);
  Gradient g = {px, pz, px + 50, pz, nullptr, nullptr};
  g.points = grow_array_create(sizeof(ProfilePoint), 16);
  g.segment_types = grow_array_create(1, 16);
  if (!g.points || !g.segment_types || !grow_array_append(editor.gradient_list, &g)) {
    free_gradient(&g);
    editor.selected_gradient = editor.gradient_list->count;  // past the end: nothing selected
    return;
  }
  editor.selected_gradient = editor.gradient_list->count - 1;
  gradient_reset_profile();
}

int edinfo_save() {
  char name[1024];
  snprintf(name, sizeof name, "@%s/edinfo", track_dir ? track_dir : "");
  ReplacingFile out;
  if (!track_dir || !replacing_file_open(name + 1, &out)) {
    message_log_print("Can't open 'edinfo'\n");
    return 0;
  }
  int ok = 1;
  for (int i = 0; editor.gradient_list && i < editor.gradient_list->count; i++) {
    const Gradient &g = grow_array_get<Gradient>(editor.gradient_list, i);
    ok &= vfs_printf(out.file, "add_gradient %f %f %f %f\n", g.x0, g.z0, g.x1, g.z1) > 0;
    for (int p = 0; g.points && p < g.points->count; p++) {
      const ProfilePoint &point = grow_array_get<ProfilePoint>(g.points, p);
      int type = p < g.segment_types->count ? grow_array_get<uint8_t>(g.segment_types, p) : 0;
      ok &= vfs_printf(out.file, "add_point %d %f %f\n", type, point.distance, point.height) > 0;
    }
  }
  if (!ok) {
    replacing_file_abandon(&out);
    message_log_print("Can't write 'edinfo'\n");
    return 0;
  }
  if (!replacing_file_commit(&out)) {
    message_log_print("Can't write 'edinfo'\n");
    return 0;
  }
  return 1;
}

// The arguments after keyword when line starts with it and white space or the end follows;
// else null.
static const char *command_arguments(const char *line, const char *keyword) {
  size_t n = strlen(keyword);
  if (strncmp(line, keyword, n) != 0) return nullptr;
  const char *p = line + n;
  if (*p && !isspace((unsigned char)*p)) return nullptr;
  while (*p && isspace((unsigned char)*p)) p++;
  return p;
}

// Appends a point to the selected gradient; the two arrays stay the same length.
static int append_point(Gradient *g, float distance, float height, uint8_t type) {
  ProfilePoint point = {distance, height};
  if (!grow_array_append(g->points, &point)) return 0;
  if (!grow_array_append(g->segment_types, &type)) {
    g->points->count--;
    return 0;
  }
  return 1;
}

// 1 when a field point read from "edinfo" is finite and lies no further than one field's
// extent outside the field. Gradients and profile points beyond that are nobody's work in the
// editor, and walking them would take forever.
static int near_field(float x, float z) {
  float e = editor.terrain ? editor.terrain->extent : 0;
  return isfinite(x) && isfinite(z) && x >= -e && x <= 2 * e && z >= -e && z <= 2 * e;
}

// 1 when a profile point of g lies near the field. Its distance runs from the start towards
// the end (for the radial brushes it is the radius of the circle through that place), not
// along x: a diagonal gradient's last point, at its full length, lies at its end however far
// x0 + distance would reach. A point between the two ends lies on the segment joining them,
// both near the field, so it is taken without the rounding of a place worked out again. The
// file keeps six decimals, so the ends read back may lie a rounding closer together than the
// ones the last point was measured on: that point still counts as at the end. The height keeps
// the bound of the graph, which draws it at z0 - height.
static int point_near_field(const Gradient *g, float distance, float height) {
  float e = editor.terrain ? editor.terrain->extent : 0;
  float graph_z = g->z0 - height;
  if (!isfinite(distance) || !isfinite(height) || graph_z < -e || graph_z > 2 * e) return 0;
  float dx = g->x1 - g->x0, dz = g->z1 - g->z0, length = hypotf(dx, dz);
  const float rounding = 1e-3f + 1e-6f * length;
  if (distance >= 0 && distance <= length + rounding) return 1;
  // A gradient whose ends meet has no direction; its graph runs along x.
  float ux = 1, uz = 0;
  if (length > 1e-6f) ux = dx / length, uz = dz / length;
  return near_field(g->x0 + distance * ux, g->z0 + distance * uz);
}

void edinfo_read() {
  char name[1024];
  if (!track_dir) return;
  snprintf(name, sizeof name, "@%s/edinfo", track_dir);
  VfsFile *file = vfs_open(name, "rb");
  if (!file) return;
  char line[1000];
  int refused = 0;
  while (vfs_gets(file, line, sizeof line)) {
    const char *p = line;
    while (*p && isspace((unsigned char)*p)) p++;
    const char *args;
    if ((args = command_arguments(p, "add_gradient"))) {
      float x0, z0, x1, z1;
      if (sscanf(args, "%f %f %f %f", &x0, &z0, &x1, &z1) != 4) continue;
      if (!near_field(x0, z0) || !near_field(x1, z1)) {
        // Its points must not land on the gradient before it.
        editor.selected_gradient = -1;
        refused++;
        continue;
      }
      editor_new_gradient();
      Gradient *g = editor_selected_gradient();
      if (!g) continue;
      g->x0 = x0, g->z0 = z0, g->x1 = x1, g->z1 = z1;
      g->points->count = 0;
      g->segment_types->count = 0;
    } else if ((args = command_arguments(p, "add_point"))) {
      int type;
      float distance, height;
      if (sscanf(args, "%d %f %f", &type, &distance, &height) != 3) continue;
      Gradient *g = editor_selected_gradient();
      if (!g) continue;
      // Points that are not finite, or that do not lie beyond the one before, would make the
      // profile divide by zero and write NaN heights into the ground.
      int count = g->points->count;
      float last = count ? grow_array_get<ProfilePoint>(g->points, count - 1).distance : 0;
      if (!point_near_field(g, distance, height) || (count && !(distance > last))) {
        refused++;
        continue;
      }
      append_point(g, distance, height, type == 1 ? SEGMENT_CURVE : SEGMENT_LINE);
    }
  }
  vfs_close(file);
  if (refused) log_printf("%s: %d lines with bad numbers ignored\n", name, refused);
}

void editor_screen_to_terrain(int sx, int sy, float *x, float *z) {
  const Terrain *t = editor.terrain;
  int h = screen_height > 0 ? screen_height : 1;
  float shown = t ? t->extent / exp2f((float)editor_zoom.value) : 0;
  *x = (float)(sx - screen_width / 2) / h * shown + editor.view_x;
  *z = (float)(sy - screen_height / 2) / h * shown + editor.view_z;
}

float editor_feet_per_pixel() {
  int h = screen_height > 0 ? screen_height : 1;
  return editor.terrain ? editor.terrain->extent / (h * exp2f((float)editor_zoom.value)) : 0;
}

float editor_pick_unit() {
  float r = editor.terrain ? 0.01f * editor.terrain->extent / exp2f((float)editor_zoom.value) : 0;
  return r > 1 ? r : 1;
}
