// The editor's top view: the ground from above centred on the view point, the statues, the
// current tool's markers and the tool panel with its status lines.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

#include "editor/editor.h"
#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "services/texture.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Draws the editor's frame with fixed-function OpenGL. editor_draw works out the field place under
// the cursor, sets up an orthographic view straight down, draws the ground and the statues, and
// hands that place to draw_tool_overlay and then draw_panel. The overlay draws its markers in
// field coordinates at height 0 under the matrix editor_draw leaves; the panel replaces that
// matrix with one of its own, so it has to come last. Later drawing covers earlier drawing in
// both, because depth no longer decides there. The helpers read the global editor state and rely
// on editor_draw having found a terrain.
static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

float editor_height_at(float x, float z) { return terrain_height_at(editor.terrain, x, z); }

// A flat ring at height 0 around (x, z) between radius - width/2 and radius + width/2.
void editor_draw_ring(float x, float z, float radius, float width) {
  // The strip needs 65 pairs of vertices: the pair at i = 64 repeats the angle of i = 0 and closes
  // the ring.
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i <= 64; i++) {
    float a = (float)i * 2 * (float)M_PI / 64;
    float c = cosf(a), s = sinf(a);
    glVertex3f(x + (radius - width / 2) * c, 0, z + (radius - width / 2) * s);
    glVertex3f(x + (radius + width / 2) * c, 0, z + (radius + width / 2) * s);
  }
  glEnd();
}

// GL_LINE_LOOP joins the last point to the first by itself, so 64 points are enough here, where
// the strip in editor_draw_ring needs a 65th pair.
static void draw_circle(float x, float z, float radius) {
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < 64; i++) {
    float a = (float)i * 2 * (float)M_PI / 64;
    glVertex3f(x + radius * cosf(a), 0, z + radius * sinf(a));
  }
  glEnd();
}

// Rings at (0, 0) and (0, -b), a bar between them and a chevron towards (0, -b).
void editor_draw_arrow_marker(float a, float b, float c) {
  // a is the radius of both rings and c the width of their bands and of the bar. With a = 0.5 and
  // b = 4 the bar runs from z = -0.5 to -3.5, between the centre lines of the rings, and the
  // chevron goes from (-1, -2.5) to its tip at (0, -3.5) and back to (1, -2.5).
  editor_draw_ring(0, 0, a, c);
  editor_draw_ring(0, -b, a, c);
  glBegin(GL_QUADS);
  glVertex3f(-c / 2, 0, -a);
  glVertex3f(c / 2, 0, -a);
  glVertex3f(c / 2, 0, a - b);
  glVertex3f(-c / 2, 0, a - b);
  glEnd();
  // Line width counts in pixels and is not touched by the caller's glScalef. GL rejects a width of
  // zero or less, so such a c falls back to 1.
  glLineWidth(c > 0 ? c : 1);
  glBegin(GL_LINE_STRIP);
  glVertex3f(-b / 4, 0, a - 3 * b / 4);
  glVertex3f(0, 0, a - b);
  glVertex3f(b / 4, 0, a - 3 * b / 4);
  glEnd();
  // The width is global GL state; left changed, it would carry over to the circles and grids drawn
  // later.
  glLineWidth(1);
}

// The two-pass marker of a handle: an outer band and an inner one.
static void handle_rings(float x, float z, float r, const float outer[3], const float inner[3]) {
  // Both bands are centred on radius r / 2: the outer covers 0.3125 r to 0.6875 r and the inner
  // 0.375 r to 0.625 r. The inner one is drawn second and leaves an outline 0.0625 r wide on
  // either side; in the other order it would be hidden.
  glColor3fv(outer);
  editor_draw_ring(x, z, r / 2, 0.375f * r);
  glColor3fv(inner);
  editor_draw_ring(x, z, r / 2, 0.25f * r);
}

static const float kWhite[3] = {1, 1, 1}, kBlack[3] = {0, 0, 0}, kGrey[3] = {0.5f, 0.5f, 0.5f};

// Draws one gradient of the list: its line, a cross at the start and a handle at each end. The
// index must be valid; the callers loop below the list's count.
void editor_draw_gradients(int index) {
  const Gradient &g = grow_array_get<Gradient>(editor.gradient_list, index);
  float r = editor_pick_unit();
  // The line is opaque for the selected gradient while it is being placed, and faint in the other
  // cases.
  float alpha = index == editor.selected_gradient && editor.current_tool == TOOL_GRADIENT_PLACEMENT ? 1 : 0.25f;
  glColor4f(1, 1, 1, alpha);
  glBegin(GL_LINES);
  glVertex3f(g.x0, 0, g.z0);
  glVertex3f(g.x1, 0, g.z1);
  // The cross reaches 2 r to each side of the start, which tells it from the end.
  glVertex3f(g.x0 - 2 * r, 0, g.z0);
  glVertex3f(g.x0 + 2 * r, 0, g.z0);
  glVertex3f(g.x0, 0, g.z0 - 2 * r);
  glVertex3f(g.x0, 0, g.z0 + 2 * r);
  glEnd();
  handle_rings(g.x0, g.z0, r, kBlack, kWhite);
  handle_rings(g.x1, g.z1, r, kBlack, kWhite);
  // The circle below belongs to the selected gradient alone, and editor.selected_point is an index
  // into that gradient's points, so the others stop here.
  if (index != editor.selected_gradient) return;
  // The circle passes through the gradient's end, unless a profile point is selected in the edit
  // tool: then its radius is that point's distance.
  float radius = hypotf(g.x1 - g.x0, g.z1 - g.z0);
  if (editor.current_tool == TOOL_GRADIENT_EDIT && editor.selected_point >= 0 &&
      editor.selected_point < g.points->count)
    radius = grow_array_get<ProfilePoint>(g.points, editor.selected_point).distance;
  glColor4f(1, 1, 1, 0.25f);
  draw_circle(g.x0, g.z0, radius);
}

// Whole steps of size step in length (0 for none or a length that is not finite), at most
// 2^20: far more than the graph of any gradient near the field needs.
static long step_count(float length, float step) {
  // Both tests are negated so that a NaN, which fails every comparison, also returns 0. For
  // example, a length of 25 gives 2 steps of 10 and 10 steps of 2.5.
  if (!(length > 0) || !(length < 1e9f)) return 0;
  long steps = (long)(length / step);
  return steps < (1L << 20) ? steps : 1L << 20;
}

// The selected gradient's profile graph at its start: (distance, height) at (x0 + d, z0 - h).
static void draw_profile_graph() {
  // The graph runs along x whatever direction the gradient itself has, and heights go up the
  // screen, towards -z.
  const Gradient *g = editor_selected_gradient();
  if (!g || g->points->count < 1) return;
  int n = g->points->count;
  float first = grow_array_get<ProfilePoint>(g->points, 0).distance;
  float last = grow_array_get<ProfilePoint>(g->points, n - 1).distance;
  float x0 = g->x0, z0 = g->z0, r = editor_pick_unit();
  glColor4f(1, 1, 1, 0.25f);
  glBegin(GL_QUADS);
  glVertex3f(x0 + first, 0, z0);
  glVertex3f(x0 + last, 0, z0);
  glVertex3f(x0 + last, 0, z0 - 100);
  glVertex3f(x0 + first, 0, z0 - 100);
  glEnd();
  // Walks along the profile count their steps: on a long one a float distance stops growing
  // by a small step, and the lines would never end.
  for (float step : {10.0f, 2.5f}) {
    // Two grids are laid over each other, a coarse one every 10 and a fainter one every 2.5, both
    // up to height 100. The comparison with 10 is exact because step holds that very constant.
    glColor4f(0, 0, 0, step == 10 ? 0.25f : 0.0625f);
    glBegin(GL_LINES);
    for (int k = 0; k * step <= 100; k++) {
      glVertex3f(x0 + first, 0, z0 - k * step);
      glVertex3f(x0 + last, 0, z0 - k * step);
    }
    for (long k = 0, steps = step_count(last - first, step); k <= steps; k++) {
      float d = first + (float)k * step;
      glVertex3f(x0 + d, 0, z0);
      glVertex3f(x0 + d, 0, z0 - 100);
    }
    glEnd();
  }
  glColor3f(0, 0, 0);
  // The outline starts on the base line, follows the profile in steps of 0.25, goes through the
  // last point and returns to the base line, where the loop closes it.
  glBegin(GL_LINE_LOOP);
  glVertex3f(x0 + first, 0, z0);
  for (long k = 0, steps = step_count(last - first, 0.25f); k <= steps; k++) {
    float d = first + (float)k * 0.25f;
    // The last point is added after the loop from its stored height, so a sample at or past it is
    // dropped. From 0 to 10 there are 40 steps, and k = 40 gives d = 10, which ends the loop here.
    if (d >= last) break;
    glVertex3f(x0 + d, 0, z0 - gradient_profile_value(d));
  }
  glVertex3f(x0 + last, 0, z0 - grow_array_get<ProfilePoint>(g->points, n - 1).height);
  glVertex3f(x0 + last, 0, z0);
  glEnd();
  for (int i = 0; i < n; i++) {
    ProfilePoint p = grow_array_get<ProfilePoint>(g->points, i);
    handle_rings(x0 + p.distance, z0 - p.height, r, kBlack, i == editor.selected_point ? kWhite : kBlack);
  }
}

// Outlines the grid cell under (px, pz). Its side is the terrain's spacing doubled until it is at
// least 2^strength: with a spacing of 3 and a strength of 3 it goes 3, 6, 12 and stops, since 12
// is not below 8.
void editor_draw_cursor_cell(float px, float pz) {
  float s = exp2f((float)editor_strength.value);
  float c = editor.terrain->spacing;
  for (int k = 0; c < s && k < 30; k++) c *= 2;
  // floorf rounds down on both sides of zero, so cells keep their size across the origin: with c =
  // 8 a px of -1 falls into the cell from -8 to 0.
  float x = floorf(px / c) * c, z = floorf(pz / c) * c;
  glColor3f(1, 1, 1);
  glBegin(GL_LINE_LOOP);
  glVertex3f(x, 0, z);
  glVertex3f(x + c, 0, z);
  glVertex3f(x + c, 0, z + c);
  glVertex3f(x, 0, z + c);
  glEnd();
}

void editor_draw_statue_wireframes() {
  glColor3f(0, 0, 0);
  for (int i = 0; statue_list && i < statue_list->count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    if (!s.model) continue;
    const float *r = s.orientation;
    // orientation holds its matrix row by row while OpenGL reads columns, hence the order 0, 3, 6.
    // The last four numbers are the statue's place.
    float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, s.x, s.y, s.z, 1};
    glPushMatrix();
    glMultMatrixf(m);
    model_draw_wireframe(s.model);
    glPopMatrix();
  }
}

// Draws the arrow marker in units of r, turned by an angle in radians. At angle 0 it points to -z,
// up the screen, and a growing angle turns it anticlockwise: a quarter turn points it to -x.
static void draw_arrow_at(float x, float z, float angle, float r, const float outer[3],
                          const float inner[3]) {
  glPushMatrix();
  glTranslatef(x, 0, z);
  glRotatef(angle * 180 / (float)M_PI, 0, 1, 0);
  glScalef(r, r, r);
  glColor3fv(outer);
  editor_draw_arrow_marker(0.5f, 4, 0.375f);
  glColor3fv(inner);
  editor_draw_arrow_marker(0.5f, 4, 0.25f);
  glPopMatrix();
}

void editor_draw_decal_markers(float px, float pz) {
  GrowArray *list = editor.terrain->decal_list;
  if (!list) return;
  // The lookup covers a square of 200 by 200 around the pointer; the hypotf test below trims it to
  // a circle of radius 100.
  GrowArray *near = decals_in_rect(editor.terrain, px - 100, pz - 100, px + 100, pz + 100);
  float r = editor_pick_unit();
  int s = editor.selected_decal;
  for (int k = 0; near && k < near->count; k++) {
    int i = grow_array_get<int>(near, k);
    if (i < 0 || i >= list->count) continue;
    const Decal &d = grow_array_get<Decal>(list, i);
    if (hypotf(d.x - px, d.z - pz) > 100) continue;
    // With "Hide different" on Yes, a decal is shown when both its pixels and its texture match
    // those of the selected decal. If the selected index is not valid, none is shown.
    if (editor_hide_different.selected == 1 &&
        !(s >= 0 && s < list->count && grow_array_get<Decal>(list, s).pixels == d.pixels &&
          grow_array_get<Decal>(list, s).texture == d.texture))
      continue;
    draw_arrow_at(d.x, d.z, d.angle, r, i == s ? kBlack : kGrey, i == s ? kWhite : kBlack);
  }
}

// The gate's index in white, lying flat on the field and centred on (x, z), its digits height
// feet tall and upright on the screen (the field's -z is the screen's up).
static void draw_gate_number(float x, float z, float height, int index) {
  char text[16];
  snprintf(text, sizeof text, "%d", index);
  glPushMatrix();
  glTranslatef(x, 0, z);
  // The transforms act on the text from the last to the first: it is moved down by half its
  // height, scaled, laid flat with its up direction along -z, and put at the gate.
  glRotatef(-90, 1, 0, 0);
  glScalef(height, height, height);
  glTranslatef(0, -0.5f, 0);
  draw_text_centered(1, 1, 1, 1, 0, 0, text);
  glDisable(GL_TEXTURE_2D);  // the rings after it are plain colour
  glPopMatrix();
}

static void draw_brush(float px, float pz) {
  // The radius slider counts pixels, so multiplying by feet per pixel keeps the brush the same
  // size on the screen at any zoom. A radius of 64 with a focus of 0.5 gives circles of 64 and 32
  // pixels.
  float k = editor_feet_per_pixel();
  glColor3f(1, 1, 1);
  draw_circle(px, pz, (float)editor_radius.value * k);
  if (editor_focus.value > 0) draw_circle(px, pz, (float)(editor_radius.value * editor_focus.value) * k);
}

// Draws the markers of the current tool. It expects the field matrix, blending on and texturing
// off, as editor_draw sets them just before the call.
static void draw_tool_overlay(float px, float pz) {
  int tool = editor.current_tool;
  float r = editor_pick_unit();
  int gradients = editor.gradient_list ? editor.gradient_list->count : 0;
  switch (tool) {
    case TOOL_RAISE: case TOOL_LOWER: case TOOL_SMOOTH: case TOOL_SMUDGE: case TOOL_TILEMAP_EDIT:
      draw_brush(px, pz);
      break;
    case TOOL_GRADIENT_LINEAR_PAINT: case TOOL_GRADIENT_LINEAR_ADD:
    case TOOL_GRADIENT_RADIAL_PAINT: case TOOL_GRADIENT_RADIAL_ADD:
      for (int i = 0; i < gradients; i++) editor_draw_gradients(i);
      draw_brush(px, pz);
      break;
    case TOOL_SNAP: editor_draw_cursor_cell(px, pz); break;
    case TOOL_GRADIENT_PLACEMENT:
      for (int i = 0; i < gradients; i++) editor_draw_gradients(i);
      break;
    case TOOL_GRADIENT_EDIT:
      for (int i = 0; i < gradients; i++) editor_draw_gradients(i);
      draw_profile_graph();
      break;
    case TOOL_TIMING_GATE:
      for (int i = 0; i < timing_gate_count; i++) {
        const TimingGate &g = timing_gate_array[i];
        int selected = i == editor.selected_gate;
        glColor3fv(selected ? kWhite : kBlack);
        float heading = atan2f(g.direction[2], g.direction[0]);
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k <= 32; k++) {
          // The 33 points span half a circle, from 90 degrees on one side of the gate's direction
          // to 90 degrees on the other. The centre is added last, so the closing line completes
          // the straight edge.
          float a = heading - (float)M_PI / 2 + (float)k * (float)M_PI / 32;
          glVertex3f(g.centre[0] + g.radius * cosf(a), 0, g.centre[2] + g.radius * sinf(a));
        }
        glVertex3f(g.centre[0], 0, g.centre[2]);
        glEnd();
        float length = hypotf(g.direction[0], g.direction[2]);
        // The direction need not have length 1; f stretches it to the gate's radius, which puts
        // the second handle on the arc. A direction with no length in the plane gives f = 0, and
        // both handles meet at the centre.
        float f = length > 0 ? g.radius / length : 0;
        const float *outer = selected ? kBlack : kGrey, *inner = selected ? kWhite : kBlack;
        handle_rings(g.centre[0], g.centre[2], r, outer, inner);
        float hx = g.centre[0] + g.direction[0] * f, hz = g.centre[2] + g.direction[2] * f;
        handle_rings(hx, hz, r, outer, inner);
        draw_gate_number(g.centre[0], g.centre[2], 2 * r, i);
      }
      break;
    case TOOL_BILLBOARDS:
      // Entries before first_track_billboard get no marker from this loop.
      for (int i = first_track_billboard; billboard_list && i < billboard_list->count; i++) {
        const Billboard &b = grow_array_get<Billboard>(billboard_list, i);
        glColor3fv(kBlack);
        draw_circle(b.x, b.z, b.size * b.aspect / 2);
        handle_rings(b.x, b.z, r, kGrey, kBlack);
      }
      // The template is drawn after the others so that its white markers cover its own black ones.
      // Its index may also lie before first_track_billboard.
      if (billboard_list && editor.template_billboard >= 0 &&
          editor.template_billboard < billboard_list->count) {
        const Billboard &b = grow_array_get<Billboard>(billboard_list, editor.template_billboard);
        glColor3fv(kWhite);
        draw_circle(b.x, b.z, b.size * b.aspect / 2);
        handle_rings(b.x, b.z, r, kBlack, kWhite);
      }
      break;
    case TOOL_STATUES:
      for (int i = 0; statue_list && i < statue_list->count; i++) {
        const Statue &s = grow_array_get<Statue>(statue_list, i);
        int selected = i == editor.selected_statue;
        draw_arrow_at(s.x, s.z, s.angle, r, selected ? kBlack : kGrey, selected ? kWhite : kBlack);
      }
      break;
    case TOOL_DECALS: editor_draw_decal_markers(px, pz); break;
    default: break;
  }
}

// One panel row: the pen moves down 1.5 units first.
static void row(float pen[2]) { ui_move(pen, 0, -1.5f); }

static void caption_row(float pen[2], const char *text) {
  row(pen);
  ui_text_box(text, &style_caption.text, &style_caption.box, 20, 0);
}

// The 4 x 4 unit picture of a tile, from 0.5 to 4.5 units below the pen (the slider's foot),
// clear of the row that follows the pen's move of 5. The processor's composition keeps the
// tile's picture in memory and the other methods in a texture; either one shows it.
static void draw_tile_picture(const Terrain *t, int tile) {
  // The tile number indexes the terrain's tables directly; the caller clamps it to 0..255.
  const uint8_t *pixels = t->tile_images[tile];
  int w = t->tile_image_width[tile], h = t->tile_image_height[tile];
  unsigned texture = t->tile_textures[tile];
  if (!(pixels && w > 0 && h > 0) && !texture) return;
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  if (pixels && w > 0 && h > 0) {
    // Row 0 at the top, drawn downwards from the raster position.
    float side = 4 * (float)screen_height / 64;
    // glDrawPixels applies texturing when it is on, which would mix the bound texture into the
    // picture.
    glDisable(GL_TEXTURE_2D);
    glRasterPos3f(0, -0.5f, 0);
    // A panel unit is 1/64 of the screen's height, so at 768 pixels the side is 48 and a tile 64
    // wide is drawn at a zoom of 0.75. The negative y zoom makes the rows go down.
    glPixelZoom(side / (float)w, -side / (float)h);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPixelZoom(1, 1);
  } else {
    glPushMatrix();
    glTranslatef(0, -4.5f, 0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex3f(0, 4, 0);
    glTexCoord2f(1, 0), glVertex3f(4, 4, 0);
    glTexCoord2f(1, 1), glVertex3f(4, 0, 0);
    glTexCoord2f(0, 1), glVertex3f(0, 0, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
  }
  // The panel turned blending on before its rows, and the rows after the picture still need it.
  glEnable(GL_BLEND);
}

static void draw_panel(float px, float pz) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Puts the origin at the top left corner with y pointing up, so rows lie at negative y. The
  // screen is 64 units high whatever its size in pixels.
  glTranslatef(-view_half_width, view_half_height, -1);
  float scale = 2 * view_half_height / 64;
  glScalef(scale, scale, scale);
  glDisable(GL_DEPTH_TEST);
  float pen[2] = {0, 0};
  // Pixels per panel unit; y is negative because widget rectangles count downwards from the top of
  // the screen.
  float pixels[2] = {(float)screen_height / 64, -(float)screen_height / 64};
  editor_panel_background.rect = WidgetRect{0, 0, (int)(20 * pixels[0]), screen_height};
  ui_fill_rect(0, 0, 0, 0.5f, 0, 0, 21, -64);
  glEnable(GL_BLEND);
  glBegin(GL_QUADS);
  glColor4f(0, 0, 0, 0.5f);
  glVertex3f(21, 0, 0);
  glVertex3f(21, -64, 0);
  glColor4f(0, 0, 0, 0);
  glVertex3f(21.25f, -64, 0);
  glVertex3f(21.25f, 0, 0);
  glEnd();
  glPushMatrix();
  // The numbers compared with hover below are positions in editor_panel_rects: 0 to 15 the tools,
  // 16 the submode, 17 Save, 18 to 21 the sliders, and so on to 33. A change of order there needs
  // the same change here.
  int hover = editor.hovered_widget;
  for (int i = 0; i < kEditorToolCount; i++) {
    row(pen);
    ui_button(&editor_tool_buttons[i], hover == i || editor.current_tool == i, pen, pixels, 20, 0);
  }
  row(pen);
  ui_choice(&editor_submode, hover == 16, pen, pixels, 20, 0, 0.5f);
  row(pen);
  ui_button(&editor_save_button, hover == 17, pen, pixels, 20, 0);
  SliderWidget *sliders[4] = {&editor_zoom, &editor_strength, &editor_focus, &editor_radius};
  for (int i = 0; i < 4; i++) {
    row(pen);
    ui_slider(sliders[i], hover == 18 + i, pen, pixels, 20, 0, 0.5f);
  }
  char text[128];
  float k = editor_feet_per_pixel();
  // The first number is the inner circle and the one in brackets the whole brush, both in feet. At
  // 2 feet per pixel, a radius of 64 with a focus of 0.5 reads 64.00 (128.00).
  snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", editor_radius.value * editor_focus.value * k,
           editor_radius.value * k);
  caption_row(pen, text);
  // The slider holds a power of two: 3 shows 8.000 and -5 shows 0.031.
  snprintf(text, sizeof text, "Actual Strength: %.3f", exp2(editor_strength.value));
  caption_row(pen, text);

  // The widgets of the other tools are not drawn, and nothing can hit them.
  WidgetRect *tool_rects[] = {&editor_billboard_spacing.rect, &editor_billboard_height.rect,
                              &editor_new_gradient_button.rect, &editor_copy_gradient_button.rect,
                              &editor_segment_type.rect, &editor_granularity.rect,
                              &editor_set_from_terrain_button.rect, &editor_flatten_button.rect,
                              &editor_tile.rect, &editor_decal_spacing.rect,
                              &editor_orientation.rect, &editor_hide_different.rect};
  // This has to stay ahead of the switch, or it would wipe the rectangles of the widgets drawn
  // there.
  for (WidgetRect *r : tool_rects) ui_rect_clear(r);
  const Gradient *g = editor_selected_gradient();
  switch (editor.current_tool) {
    case TOOL_BILLBOARDS: {
      row(pen);
      ui_slider(&editor_billboard_spacing, hover == 22, pen, pixels, 20, 0, 0.5f);
      row(pen);
      ui_slider(&editor_billboard_height, hover == 23, pen, pixels, 20, 0, 0.5f);
      const char *name = nullptr;
      if (billboard_list && editor.template_billboard >= 0 &&
          editor.template_billboard < billboard_list->count) {
        unsigned t = grow_array_get<Billboard>(billboard_list, editor.template_billboard).texture;
        name = t ? texture_name(t) : nullptr;
      }
      caption_row(pen, name && *name ? name : "[none]");
      break;
    }
    case TOOL_GRADIENT_PLACEMENT:
      row(pen);
      ui_button(&editor_new_gradient_button, hover == 24, pen, pixels, 20, 0);
      row(pen);
      ui_button(&editor_copy_gradient_button, hover == 25, pen, pixels, 20, 0);
      if (g) {
        snprintf(text, sizeof text, "Length: %.2f", hypotf(g->x1 - g->x0, g->z1 - g->z0));
        caption_row(pen, text);
      }
      break;
    case TOOL_GRADIENT_EDIT:
      row(pen);
      ui_choice(&editor_segment_type, hover == 26, pen, pixels, 20, 0, 0.5f);
      row(pen);
      ui_slider(&editor_granularity, hover == 27, pen, pixels, 20, 0, 0.5f);
      row(pen);
      ui_button(&editor_set_from_terrain_button, hover == 28, pen, pixels, 20, 0);
      row(pen);
      ui_button(&editor_flatten_button, hover == 29, pen, pixels, 20, 0);
      if (g && editor.selected_point >= 0 && editor.selected_point < g->points->count) {
        int i = editor.selected_point;
        int curve = i < g->segment_types->count && grow_array_get<uint8_t>(g->segment_types, i) == SEGMENT_CURVE;
        // A curve point asks for the slope at its own index, a line point at the next one. For the
        // last point of a line profile that index equals the point count.
        snprintf(text, sizeof text, "Slope: %.3f", gradient_profile_slope(curve ? i : i + 1));
        caption_row(pen, text);
        snprintf(text, sizeof text, "Height: %.2f", grow_array_get<ProfilePoint>(g->points, i).height);
        caption_row(pen, text);
      }
      break;
    case TOOL_TILEMAP_EDIT: {
      row(pen);
      ui_slider(&editor_tile, hover == 30, pen, pixels, 20, 0, 0.5f);
      int tile = (int)editor_tile.value;
      tile = tile < 0 ? 0 : tile > 255 ? 255 : tile;
      draw_tile_picture(editor.terrain, tile);
      ui_move(pen, 0, -4.5f - 0.5f);
      break;
    }
    case TOOL_DECALS:
      row(pen);
      ui_slider(&editor_decal_spacing, hover == 31, pen, pixels, 20, 0, 0.5f);
      row(pen);
      ui_choice(&editor_orientation, hover == 32, pen, pixels, 20, 0, 0.5f);
      row(pen);
      ui_choice(&editor_hide_different, hover == 33, pen, pixels, 20, 0, 0.5f);
      break;
    default: break;
  }
  snprintf(text, sizeof text, "%.2f %.2f %.2f", px, editor_height_at(px, pz), pz);
  caption_row(pen, text);
  caption_row(pen, editor.status_text ? editor.status_text : "");
  glPopMatrix();
}

void editor_draw() {
  Terrain *t = editor.terrain;
  if (!t) return;
  float px, pz;
  editor_screen_to_terrain(cursor_x, cursor_y, &px, &pz);
  // The ground textures are updated for a viewer at the pointer, not at the middle of the view.
  t->viewer_pos[0] = px, t->viewer_pos[1] = 0, t->viewer_pos[2] = pz;
  t->viewer_dir[0] = t->viewer_dir[1] = t->viewer_dir[2] = 0;
  int updates = editor.current_tool == TOOL_DECALS ? 4 : 1;
  for (int i = 0; i < updates; i++) ground_textures_update(t);

  // Whatever the race view or the menus left behind: the rings and handles below are wound
  // clockwise as seen from above, so nothing is culled in this view.
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_ALPHA_TEST);
  // glClear obeys the depth mask and the scissor box, so both are reset before it.
  glDepthMask(GL_TRUE);
  glViewport(0, 0, screen_width, screen_height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-view_half_width, view_half_width, -view_half_height, view_half_height, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  if (gl_ext_fragment_shader) shader_set_envmat(kIdentity);
  glEnable(GL_DEPTH_TEST);
  // The ground is drawn without a depth comparison but still writes its depth, which the statues
  // are tested against later.
  glDepthFunc(GL_ALWAYS);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  // Turns the field so that x runs right, -z up the screen and height towards the viewer. The
  // calls below act on a point in reverse order: view point to the origin first, then the scale,
  // then this turn.
  glRotatef(90, 1, 0, 0);
  glTranslatef(0, -1, 0);
  // At zoom 0 the whole extent fills the window's height, and at zoom 3 an eighth of it does.
  // editor_screen_to_terrain uses the same ratio; if the two differed, markers would not follow
  // the pointer.
  float scale = 2 * exp2f((float)editor_zoom.value) / t->extent * view_half_height;
  glScalef(scale, scale, scale);
  glTranslatef(-editor.view_x, 0, -editor.view_z);

  // The ground's fans carry their own textures and colours: drawn as the race view draws them.
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);
  glDepthMask(GL_TRUE);
  int saved_level = ground_texture_lowest_level;
  // Outside the decal tool the lowest level is held at 6 for this one draw. The variable is
  // global, so its old value is put back right after.
  if (editor.current_tool != TOOL_DECALS) ground_texture_lowest_level = 6;
  terrain_draw(t);
  ground_texture_lowest_level = saved_level;

  float sun[4] = {track_lighting.sun_vector[0], track_lighting.sun_vector[1],
                  track_lighting.sun_vector[2], 0};
  float ambient[4] = {1, 1, 1, 1}, dark[4] = {0, 0, 0, 1};
  // GL transforms a light's position by the current matrix, so this has to follow the view setup
  // above. Full ambient light with no diffuse part lights the statues evenly from all sides.
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, dark);
  glLightfv(GL_LIGHT0, GL_SPECULAR, dark);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, 0.75f);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  editor_draw_statue_wireframes();
  const float viewer[3] = {0, 1000, 0};
  render_statues(viewer);
  if (gl_ext_fragment_shader) shader_use(0);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);  // the statues may have wanted it
  // From here on depth is ignored, so markers at height 0 show over hills and statues.
  glDepthFunc(GL_ALWAYS);

  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  draw_tool_overlay(px, pz);
  draw_panel(px, pz);
  // draw_panel turned the depth test off; it is put back for whatever is drawn next.
  glEnable(GL_DEPTH_TEST);
}
