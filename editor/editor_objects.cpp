// The editor's tools for what stands on the ground: timing gates moved and turned, billboards
// copied in rows, statues moved, turned, duplicated and deleted, and tiles painted with their
// transition corners.
#include <math.h>
#include <stdlib.h>

#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "services/model.h"
#include "services/texture.h"
#include "shapes/shape.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Picks compare x and z separately: a point is within h of another when both lie closer.
static int within_box(float ax, float az, float bx, float bz, float h) {
  return fabsf(ax - bx) < h && fabsf(az - bz) < h;
}

// Half the pick unit on either side, so the box around a centre or handle is one unit wide.
static float pick_radius() { return editor_pick_unit() / 2; }

// ---- Timing gates -------------------------------------------------------------------------------

// The point a gate is turned and sized by: its radius along its direction on the ground.
static void gate_handle(const TimingGate &g, float *x, float *z) {
  // The height component is left out, and the direction need not be of length one. With radius 10
  // and direction (3, 0, 4) the length is 5, f is 2 and the handle lies at the centre plus (6, 8).
  float length = hypotf(g.direction[0], g.direction[2]);
  // A direction of length zero puts the handle on the centre, where gate_press tests the centre
  // first and so starts a move.
  float f = length > 0 ? g.radius / length : 0;
  *x = g.centre[0] + g.direction[0] * f;
  *z = g.centre[2] + g.direction[2] * f;
}

// Array order decides between overlapping gates: a gate's centre is tried before its own handle,
// but its handle is tried before the centres of later gates.
static void gate_press(float px, float pz) {
  float h = pick_radius();
  // Cleared before the search, so that a press which hits nothing leaves later drags without a
  // gate to change.
  editor.drag_mode = 0;
  editor.selected_gate = -1;
  for (int i = 0; i < timing_gate_count; i++) {
    const TimingGate &g = timing_gate_array[i];
    float hx, hz;
    gate_handle(g, &hx, &hz);
    if (within_box(px, pz, g.centre[0], g.centre[2], h)) {
      editor.selected_gate = i;
      editor.drag_mode = 1;
      return;
    }
    if (within_box(px, pz, hx, hz, h)) {
      editor.selected_gate = i;
      editor.drag_mode = 2;
      return;
    }
  }
}

static void gate_drag(float px, float pz) {
  Terrain *t = editor.terrain;
  int i = editor.selected_gate;
  // The index dates from the press, so it is checked against the present count before use.
  if (t->edit_lock || i < 0 || i >= timing_gate_count) return;
  TimingGate &g = timing_gate_array[i];
  if (editor.drag_mode == 1) {
    g.centre[0] = px, g.centre[1] = 0, g.centre[2] = pz;
    t->modified = 1;
  } else if (editor.drag_mode == 2) {
    float dx = px - g.centre[0], dz = pz - g.centre[2];
    float length = hypotf(dx, dz);
    // A handle on the centre would leave the gate without a direction and with no width.
    if (!(length >= 0.01f)) return;
    // The direction is stored at its full length and the radius is set to that same length, so
    // gate_handle's factor becomes 1 and the handle stays under the pointer.
    g.direction[0] = dx, g.direction[1] = 0, g.direction[2] = dz;
    g.radius = length;
    t->modified = 1;
  }
}

// ---- Billboards ----------------------------------------------------------------------------------

static int billboard_count() { return billboard_list ? billboard_list->count : 0; }
static Billboard &billboard(int i) { return grow_array_get<Billboard>(billboard_list, i); }

// The first billboard within h of p, searched in a ring that starts after the template; -1.
static int billboard_ring_search(float px, float pz) {
  int n = billboard_count();
  if (!n) return -1;
  // The template may be unset or past the end of a list that has shrunk, so the start is brought
  // into 0 to n - 1.
  int start = editor.template_billboard < 0 ? 0 : editor.template_billboard >= n ? n - 1 : editor.template_billboard;
  float h = pick_radius();
  // The template itself comes last, at k = n, so repeated presses on overlapping billboards step
  // through them. With n = 5 and template 3 the order is 4, 0, 1, 2, 3.
  for (int k = 1; k <= n; k++) {
    int i = (start + k) % n;
    if (within_box(px, pz, billboard(i).x, billboard(i).z, h)) return i;
  }
  return -1;
}

static void place_billboard_copy(float px, float pz) {
  // Taken by value, because its colour is still needed after billboard_add has changed the list
  // the template lives in.
  const Billboard t = billboard(editor.template_billboard);
  const char *texture = t.texture ? texture_name(t.texture) : nullptr;
  int i = billboard_add(px, t.y_offset, pz, t.size, t.aspect, texture);
  if (i < 0) return;
  editor.last_billboard = i;
  // billboard_add is given no colour, so the template's is written into the new entry afterwards.
  for (int c = 0; c < 3; c++) billboard(i).colour[c] = t.colour[c];
}

static void billboard_press(float px, float pz) {
  int hit = billboard_ring_search(px, pz);
  if (hit >= 0) {
    editor.template_billboard = hit;
    // Without a last copy billboard_drag does nothing, so dragging after choosing a template lays
    // no row; a press on clear ground has to place the first copy.
    editor.last_billboard = -1;
    editor_billboard_height.value = billboard(hit).y_offset;
    return;
  }
  if (editor.template_billboard >= 0 && editor.template_billboard < billboard_count())
    place_billboard_copy(px, pz);
}

static void billboard_drag(float px, float pz) {
  int n = billboard_count();
  if (editor.template_billboard < 0 || editor.template_billboard >= n) return;
  if (editor.last_billboard < 0 || editor.last_billboard >= n) return;
  const Billboard &last = billboard(editor.last_billboard);
  // The gap is a multiple of the last copy's size times aspect: a setting of 2 with size 10 and
  // aspect 0.5 gives 10. The loop below measures it from all billboards, so dragging back over a
  // row adds nothing to it.
  float spacing = (float)editor_billboard_spacing.value * last.size * last.aspect;
  for (int i = 0; i < n; i++)
    if (hypotf(billboard(i).x - px, billboard(i).z - pz) < spacing) return;
  place_billboard_copy(px, pz);
}

void editor_set_billboard_height() {
  if (editor.template_billboard < 0 || editor.template_billboard >= billboard_count()) return;
  Billboard &b = billboard(editor.template_billboard);
  b.y_offset = (float)editor_billboard_height.value;
  // y is the absolute height, ground plus offset, and has to be worked out again whenever the
  // offset changes.
  b.y = terrain_height_at(editor.terrain, b.x, b.z) + b.y_offset;
}

void editor_delete_billboard(float px, float pz) {
  int hit = billboard_ring_search(px, pz);
  // Entries below first_track_billboard are kept. A miss, -1, is turned away by the same test as
  // long as that index is not negative.
  if (hit >= first_track_billboard) grow_array_remove(billboard_list, hit);
}

// ---- Statues ---------------------------------------------------------------------------------------

static int statue_count() { return statue_list ? statue_list->count : 0; }
static Statue &statue(int i) { return grow_array_get<Statue>(statue_list, i); }

// The rotation handle of a statue: 4r from it, against its heading.
static void statue_handle(const Statue &s, float r, float *x, float *z) {
  *x = s.x - 4 * r * sinf(s.angle);
  *z = s.z - 4 * r * cosf(s.angle);
}

static void statue_press(float px, float pz) {
  float r = editor_pick_unit(), h = r / 2;
  editor.drag_mode = 0;
  editor.selected_statue = -1;
  for (int i = 0; i < statue_count(); i++) {
    if (within_box(px, pz, statue(i).x, statue(i).z, h)) {
      editor.selected_statue = i;
      editor.drag_mode = 1;
      return;
    }
  }
  // Handles get a second pass, so a statue's centre wins over another statue's handle lying on the
  // same spot, whatever their order in the list.
  for (int i = 0; i < statue_count(); i++) {
    float hx, hz;
    statue_handle(statue(i), r, &hx, &hz);
    if (within_box(px, pz, hx, hz, h)) {
      editor.selected_statue = i;
      editor.drag_mode = 2;
      return;
    }
  }
}

static void statue_drag(float px, float pz) {
  int i = editor.selected_statue;
  if (editor.terrain->edit_lock || i < 0 || i >= statue_count()) return;
  Statue &s = statue(i);
  if (editor.drag_mode == 1) {
    s.x = px, s.y = 0, s.z = pz;
    statue_reseat(&s);
    statue_grid_rebuild();
    editor.terrain->modified = 1;
  } else if (editor.drag_mode == 2) {
    // atan2f gives at most pi, about 3.14, so a heading set by dragging never reaches this limit.
    if (s.angle >= 3.25f) return;  // a statue that faces the camera has no heading to turn
    float dx = px - s.x, dz = pz - s.z;
    if (dx == 0 && dz == 0) return;
    // The inverse of statue_handle, which places the handle against the heading: a pointer at dx =
    // -8, dz = 0 gives pi/2, and the handle for pi/2 lies towards negative x.
    float a = atan2f(-dx, -dz);
    // Angles at or below -2 pi are a range of their own, kept through a turn. Taking off two whole
    // turns leaves sine and cosine alone and lands between -5 pi and -3 pi, so the next drag finds
    // the statue still in that range; pi/2 becomes -3.5 pi.
    s.angle = s.angle <= -2 * (float)M_PI ? a - 4 * (float)M_PI : a;
    statue_reseat(&s);
    editor.terrain->modified = 1;
  }
}

void editor_delete_statue(float px, float pz) {
  if (editor.terrain->edit_lock) return;
  float h = pick_radius();
  for (int i = first_track_statue; i < statue_count(); i++) {
    if (!within_box(px, pz, statue(i).x, statue(i).z, h)) continue;
    // Must come before the removal, after which index i no longer stands for this statue.
    free(statue(i).shape);  // the statue's private copy, one block
    grow_array_remove(statue_list, i);
    statue_grid_rebuild();
    editor.terrain->modified = 1;
    return;
  }
}

void editor_duplicate_statue(float px, float pz) {
  int i = editor.selected_statue;
  if (editor.terrain->edit_lock || i < 0 || i >= statue_count()) return;
  // A copy, since statue_add changes the list that a reference would point into.
  const Statue s = statue(i);
  // The shape goes by name and not by pointer: editor_delete_statue frees a statue's shape, so two
  // statues holding one block would free it twice.
  statue_add(px, s.y_offset, pz, s.angle, s.model ? model_name(s.model) : nullptr,
             s.texture ? texture_name(s.texture) : nullptr,
             s.shape ? get_shape_name(s.shape) : nullptr);
  statue_grid_rebuild();
  editor.terrain->modified = 1;
}

// ---- Tiles --------------------------------------------------------------------------------------------

static int tiles_per_side(const Terrain *t) { return 1 << t->size_exponent; }

// Gives the corners named in mask the material, keeps the others, and puts in the first tile whose
// four corners match exactly. Bits 8, 4, 2 and 1 name corners 0 to 3: corners {1, 1, 1, 1} with
// material 5 and mask 3 ask for {1, 1, 5, 5}. When no tile matches, the map stays as it was.
void editor_paint_tile(Terrain *t, int column, int row, int material, int mask) {
  int side = tiles_per_side(t);
  int c = column < 0 ? 0 : column >= side ? side - 1 : column;
  int r = row < 0 ? 0 : row >= side ? side - 1 : row;
  int corners[4];
  if (!tile_corner_materials(t, t->tile_map[r * side + c], corners)) return;
  int wanted[4], changes = 0;
  for (int k = 0; k < 4; k++) {
    int named = mask & (8 >> k);
    wanted[k] = named ? material : corners[k];
    changes |= named && corners[k] != material;
  }
  // Leaving here keeps the variant already on the map, which the search would replace with the
  // first tile of equal corners.
  if (!changes) return;
  for (int tile = 0; tile < t->tile_count; tile++) {
    int m[4];
    if (!tile_corner_materials(t, tile, m)) continue;
    if (m[0] != wanted[0] || m[1] != wanted[1] || m[2] != wanted[2] || m[3] != wanted[3]) continue;
    // Tests the position as passed, not the clamped one: column -1 reads its corners from column 0
    // but writes nothing.
    if (column >= 0 && column < side && row >= 0 && row < side && !t->edit_lock) {
      t->tile_map[row * side + column] = (uint8_t)tile;
      t->modified = 1;
    }
    return;
  }
}

void editor_apply_tiles(float px, float pz) {
  Terrain *t = editor.terrain;
  int n = t->vertex_count;
  float r_out = (float)editor_radius.value * editor_feet_per_pixel();
  auto clamp_box = [n](float v) {
    // Written this way round so that NaN also gives 0; the upper limit is compared as a float,
    // before the cast, so a huge value never overflows int.
    if (!(v > 0)) return 0;
    return v >= (float)(n - 2) ? n - 2 : (int)v;
  };
  int i0 = clamp_box(floorf((px - r_out) / t->spacing)), i1 = clamp_box(ceilf((px + r_out) / t->spacing));
  int j0 = clamp_box(floorf((pz - r_out) / t->spacing)), j1 = clamp_box(ceilf((pz + r_out) / t->spacing));
  terrain_reshade_rect(t, i0, j0, i1, j1);
  int tile = (int)editor_tile.value;
  tile = tile < 0 ? 0 : tile > 255 ? 255 : tile;
  if (tile >= t->tile_count) return;
  // Relies on tile_count being at most 256, which is also as many tiles as a byte of tile_map can
  // tell apart.
  int variants[256], variant_count = 0;
  for (int k = 0; k < t->tile_count; k++)
    if (t->tile_relations[k] == t->tile_relations[tile]) variants[variant_count++] = k;
  int side = tiles_per_side(t);
  // Column step, row step and the mask of corners that neighbour shares with the centre tile. The
  // one before it in both directions touches it with corner 3, mask 1; the one to its left with
  // corners 1 and 3, mask 5.
  static const int kNeighbours[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                        {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
  // A tile spans two vertex steps, so its middle is an odd vertex: i = 7 is the middle of column
  // 3, between vertices 6 and 8. The | 1 moves an even start up to the next middle.
  for (int j = j0 | 1; j < j1; j += 2) {
    for (int i = i0 | 1; i < i1; i += 2) {
      if (hypotf(i * t->spacing - px, j * t->spacing - pz) > r_out) continue;
      int column = i / 2, row = j / 2;
      int centre = variant_count >= 2 ? variants[rand() % variant_count] : tile;
      if (column < side && row < side && !t->edit_lock) {
        t->tile_map[row * side + column] = (uint8_t)centre;
        t->modified = 1;
      }
      // Reads the map as earlier calls left it, so a tile between two painted centres gathers
      // corners from both.
      for (const auto &nb : kNeighbours) editor_paint_tile(t, column + nb[0], row + nb[1], tile, nb[2]);
    }
  }
}

// ---- Press and drag ----------------------------------------------------------------------------------

void editor_object_press(float px, float pz) {
  // Tiles have no case here; painting happens in editor_object_drag.
  switch (editor.current_tool) {
    case TOOL_TIMING_GATE: gate_press(px, pz); break;
    case TOOL_BILLBOARDS: billboard_press(px, pz); break;
    case TOOL_STATUES: statue_press(px, pz); break;
    default: break;
  }
}

void editor_object_drag(float px, float pz, int counter) {
  switch (editor.current_tool) {
    case TOOL_TIMING_GATE: gate_drag(px, pz); break;
    case TOOL_BILLBOARDS: billboard_drag(px, pz); break;
    case TOOL_STATUES: statue_drag(px, pz); break;
    case TOOL_TILEMAP_EDIT:
      // Runs at counter 0, 32, 64 and so on, as one pass reshades and repaints the whole brush
      // area.
      if (counter % 32 == 0) editor_apply_tiles(px, pz);
      break;
    default: break;
  }
}
