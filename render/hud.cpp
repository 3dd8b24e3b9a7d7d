// The race HUD: tachometer, gear and pit board, the lapping band, the lean arc, the track map and
// the introduction over the rider's view; the results board and the status lines over every
// view.
#include "render/hud.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/settings.h"
#include "ui/widgets.h"

// Draws the 2D layer over the 3D view with fixed-function OpenGL, on a plane at depth 1 where
// view_half_width and view_half_height are the half sizes of the visible area. hud_draw_rider
// draws the parts that belong to one watched bike, and hud_draw_overlay_text draws the results
// board and the status lines. Both run between begin_overlay and end_overlay, which save and
// restore the GL state and the matrix, so the drawing helpers in between change them freely.
// Positions come from the running order and the per-gate ticks of the bikes; times are kept in
// physics ticks and become seconds through physics_step.
int draw_fps;
int draw_time;
int draw_ping = 1;
int draw_render_stats;
unsigned hud_tach_texture;
unsigned hud_shifter_texture;
unsigned hud_pitboard_texture;
// This and frame_time_max are set back to 1 and 0 by each hud_draw_overlay_text, so they cover the
// span between two overlays, not the whole run.
double frame_time_min = 1;
double frame_time_max;
int render_stat_maxima[kRenderStatistics];
// May be null, and may itself return null; in both cases the introduction shows the track name and
// race length instead.
const char *(*hud_series_event_name)();

// Fractions are cut, not rounded: 83.5 s is 83500 ms, minute 1 and second 83 - 60 = 23, giving
// "1:23.500", or "1:23.5" with tenths. Minutes are not split into hours, so 3600 s reads
// "60:00.000".
void format_race_time(char *text, int size, double seconds, int tenths) {
  // A NaN fails the comparison below as well and so ends as 0.
  double ms_value = seconds * 1000;
  // Beyond any race: shown as 0 rather than converting a value an int cannot hold.
  int ms = fabs(ms_value) < 2e9 ? (int)ms_value : 0;
  int minutes = ms / 60000;
  int secs = ms / 1000 - minutes * 60;
  if (tenths)
    snprintf(text, (size_t)size, "%d:%02d.%d", minutes, secs, (ms % 1000) / 100);
  else
    snprintf(text, (size_t)size, "%d:%02d.%03d", minutes, secs, ms % 1000);
}

void format_race_length(char *text, int size) {
  // time_limit is in ticks; the added 0.5 rounds to the nearest whole minute. The value is used
  // only in the branches where a time limit is set.
  int m = (int)(race_clock.time_limit * physics_step / 60 + 0.5);
  if (race_clock.time_limit <= 0)
    snprintf(text, (size_t)size, "%d laps", race_clock.laps);
  else if (race_clock.laps <= 0)
    snprintf(text, (size_t)size, "%d minutes", m);
  else
    snprintf(text, (size_t)size, "%d minutes + %d laps", m, race_clock.laps);
}

// The gap in ticks between row r and the row above it, or for the first row the one below. It is
// positive when row r was earlier: with passes at ticks 5000 and 5120 the leader gets +120 and the
// second -120. A result of 0 also stands for an unknown gap: a single row, an r out of range, or a
// missing gate time.
int hud_row_gap(const RunningOrderRow *rows, int count, int r) {
  if (count < 2 || r < 0 || r >= count) return 0;
  const RunningOrderRow &row = rows[r];
  const RunningOrderRow &ref = rows[r == 0 ? 1 : r - 1];
  int t, t_ref;
  // With equal gate counts the rows' own ticks are compared. In the final order these can be later
  // than the tick the bike recorded at that gate, so penalties count in the gap.
  if (row.gates_passed == ref.gates_passed) {
    t = row.last_pass_tick;
    t_ref = ref.last_pass_tick;
  } else {
    // Otherwise both are timed at the last gate they have in common. Steps count from 0, so with
    // 40 and 42 gates passed the comparison is made at step 39.
    int step = (row.gates_passed < ref.gates_passed ? row.gates_passed : ref.gates_passed) - 1;
    const Bike *bike = bike_table[row.slot], *ref_bike = bike_table[ref.slot];
    t = bike ? bike_gate_tick(bike, step) : -1;
    t_ref = ref_bike ? bike_gate_tick(ref_bike, step) : -1;
  }
  // Ticks below 1, including the -1 of an empty slot, mean that no time is known.
  if (t < 1 || t_ref < 1) return 0;
  return t_ref - t;
}

// A text from outside (a number plate or a rider's name from the network) with everything but
// printable characters left out, cut to fit out.
static void printable_copy(char *out, int size, const char *text) {
  // n counts kept characters only, so dropped bytes use no room. Bytes above 126 are dropped too,
  // which removes the whole of a multi-byte UTF-8 character. size must be at least 1 for the
  // terminator.
  int n = 0;
  for (const unsigned char *c = (const unsigned char *)(text ? text : ""); *c && n < size - 1; c++)
    if (*c >= 32 && *c <= 126) out[n++] = (char)*c;
  out[n] = 0;
}

static void number_of(const Bike *bike, char *out, int size) {
  printable_copy(out, size, bike ? bike_number_text(bike) : "");
}

// The time of the bike's best lap (s) and its number; 0 and 0 without one.
static float best_lap_time(const Bike *bike, int *lap) {
  *lap = bike_best_lap(bike);
  // The lap goes out through the pointer, so a caller that prints it must make this call first.
  return *lap > 0 ? bike_lap_time(bike, *lap) : 0.0f;
}

// Gives -1 for a slot that is not in the running order; hud_row_gap and hud_lapping_band both take
// that as no row.
static int row_of_slot(int slot) {
  for (int i = 0; i < running_order_count; i++)
    if (running_order[i].slot == slot) return i;
  return -1;
}

// A white quad from (x0, y0) to (x1, y1) showing the texture from (s0, t0) at its top left to
// (s1, t1) at its bottom right.
static void textured_quad(unsigned texture, float x0, float y0, float x1, float y1, float s0,
                          float t0, float s1, float t1) {
  glBindTexture(GL_TEXTURE_2D, texture);
  // Under GL_MODULATE the texture is multiplied by the current colour, so white shows it unchanged
  // whatever was drawn before.
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2f(x0, y0);
  glTexCoord2f(s0, t1);
  glVertex2f(x0, y1);
  glTexCoord2f(s1, t1);
  glVertex2f(x1, y1);
  glTexCoord2f(s1, t0);
  glVertex2f(x1, y0);
  glEnd();
}

// Sets the state without remembering the old one; the attributes pushed by begin_overlay bring
// that back at the end.
static void blend_and_texture(int on) {
  if (on) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  } else {
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
  }
}

// The dial at the bottom right with its needle and the gear in its middle.
static void draw_tachometer(Bike *bike) {
  float hw = view_half_width, hh = view_half_height;
  blend_and_texture(1);
  glLoadIdentity();
  glTranslatef(hw, -hh, -1);
  float s = hh * 0.23340251273656992f;
  glScalef(s, s, s);
  // The dial is drawn from -1 to 1, so this shift, applied before the scale, puts its bottom right
  // corner exactly in the corner of the view.
  glTranslatef(-1, 1, 0);
  textured_quad(hud_tach_texture, -1, 1, 1, -1, 0, 0, 1, 1);
  blend_and_texture(0);
  glPushMatrix();
  // The needle points straight up at 8000 rpm, since 8000 * 0.000046875 = 0.375 turns cancels the
  // offset. At 0 rpm it stands 135 degrees to the left, at 16000 rpm 135 degrees to the right. The
  // axis (0, 0, -1) makes rising rpm turn it clockwise.
  glRotatef((bike_engine_rpm(bike) * 0.000046875f - 0.375f) * 360, 0, 0, -1);
  glColor3f(0.75f, 0, 0);
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0.75f);
  glVertex2f(-0.1f, 0.25f);
  glVertex2f(0.1f, 0.25f);
  glEnd();
  // Undoes the needle's rotation so that the gear below stays upright.
  glPopMatrix();
  blend_and_texture(1);
  int g = bike_get_gear(bike);
  // The shifter texture is a 3 x 3 grid of pictures read row by row: gear 4 is column 1, row 1,
  // starting at (1/3, 1/3). The remainders keep the cell inside the grid.
  float s0 = (float)(g % 3) / 3, t0 = (float)((g / 3) % 3) / 3;
  const float third = 1.0f / 3;
  textured_quad(hud_shifter_texture, -third, third, third, -third, s0, t0, s0 + third,
                t0 + third);
}

// The board at the bottom left: number, lap and position, gap, last and best lap.
static void draw_pit_board(Bike *bike, int p) {
  float hw = view_half_width, hh = view_half_height;
  blend_and_texture(1);
  glLoadIdentity();
  glTranslatef(-hw, -hh, -1);
  float s = hh * 0.6227179039811686f;
  glScalef(s, s, s);
  // The quad takes only the used band of the square texture. Its t runs downwards, so t = 1 - y:
  // the top edge 0.8125 pairs with 0.1875 and the bottom edge 0.125 with 0.875.
  textured_quad(hud_pitboard_texture, 0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
  // From here the matrix serves as the pen: each translation moves on from the previous line, and
  // the 1.25 scale further down also enlarges the line steps that follow it.
  glTranslatef(0.37109375f, 0.6796875f, 0);
  glScalef(0.0703125f, 0.0703125f, 0.0703125f);
  char text[128];
  number_of(bike, text, 8);
  draw_text(0, 0, 0, 1, text);
  glTranslatef(0, -2, 0);
  glScalef(1.25f, 1.25f, 1.25f);
  if (time_trial_mode)
    snprintf(text, sizeof text, "P%d", p + 1);
  else
    snprintf(text, sizeof text, "L%d P%d", bike_laps_completed(bike) + 1, p + 1);
  draw_text(0, 0, 0, 1, text);
  glTranslatef(0, -1, 0);
  // The sign is kept: the leader sees a plus with the lead over the second, the others a minus
  // with the time to the rider in front.
  snprintf(text, sizeof text, "%+.1f ",
           hud_row_gap(running_order, running_order_count, p) * physics_step);
  draw_text(0, 0, 0, 1, text);
  glTranslatef(-2, -1, 0);
  char time[32];
  int laps = bike_laps_completed(bike);
  // Outside a time trial this needs two completed laps, so nothing stands here after the first.
  // The time trial values are ticks, while bike_lap_time already gives seconds.
  double last = time_trial_mode ? time_trial_last_lap * physics_step
                                : (laps >= 2 ? bike_lap_time(bike, laps) : 0.0);
  // A missing time skips the line and its step down, so "Best" moves up into the free place.
  if (last > 0) {
    format_race_time(time, sizeof time, last, 1);
    snprintf(text, sizeof text, "Last - %s ", time);
    draw_text(0, 0, 0, 1, text);
    glTranslatef(0, -1, 0);
  }
  int best_lap;
  double best =
      time_trial_mode ? time_trial_best_lap * physics_step : best_lap_time(bike, &best_lap);
  if (best > 0) {
    format_race_time(time, sizeof time, best, 1);
    snprintf(text, sizeof text, "Best - %s", time);
    draw_text(0, 0, 0, 1, text);
    glTranslatef(0, -1, 0);
  }
}

// Lists riders ahead in the order who are close behind the watched one on the track, with their
// distance in seconds. Returns 1 when band holds at least one entry; band is an empty string
// otherwise.
int hud_lapping_band(int p, char *band, int size) {
  band[0] = 0;
  if (p < 0 || p >= running_order_count || running_order_count < 2 || normal_lap_length <= 0)
    return 0;
  const RunningOrderRow &v = running_order[p];
  const Bike *watched = bike_table[v.slot];
  int g = v.gates_passed;
  // A rider still on the first lap cannot be about to be lapped.
  if (!watched || g < first_lap_length) return 0;
  // Only rows above the watched one can be laps ahead.
  for (int i = 0; i < p; i++) {
    const RunningOrderRow &a = running_order[i];
    int r = a.gates_passed;
    if (r <= g || !bike_table[a.slot]) continue;
    // Takes whole laps off the other rider's latest gate until the watched one has passed it too.
    // With 20 gates a lap, g = 50 and r = 67, one lap comes off: 67 - 20 - 1 = step 46. With r =
    // 75 it takes two, giving step 34. The result is the watched rider's most recent pass of that
    // same gate.
    int k = r - normal_lap_length * ((r - g - 1) / normal_lap_length + 1) - 1;
    int t = bike_gate_tick(watched, k);
    // Skips a gate without a time, a rider who was there before the watched one, and a pass more
    // than 15 s older than the watched rider's latest, which is too old to mean that the two are
    // close.
    if (t < 0 || a.last_pass_tick < t || (v.last_pass_tick - t) * physics_step > 15) continue;
    double d = (a.last_pass_tick - t) * physics_step;
    // d is how long after the watched rider the other one crossed the same gate. A rider ahead by
    // only a few gates on the same lap is compared with a pass nearly a lap old, so d is about a
    // lap time and falls out here.
    if (!(d > 0 && d <= 3)) continue;
    size_t length = strlen(band);
    // Keeps 40 bytes free for an entry such as " 123 (1.8) ", so the band ends after a whole entry
    // rather than within one.
    if (length + 40 > (size_t)size - 1) break;
    char number[8];
    number_of(bike_table[a.slot], number, (int)sizeof number);
    snprintf(band + length, (size_t)size - length, " %.5s (%.1f) ", number, d);
  }
  return band[0] != 0;
}

// The band of riders about to lap the watched one, along the bottom of the view.
static void draw_lapping_band(int p) {
  char band[1024];
  if (!hud_lapping_band(p, band, (int)sizeof band)) return;
  float hw = view_half_width, hh = view_half_height;
  glLoadIdentity();
  glTranslatef(-hw, -hh, -1);
  // One text unit is a thirtieth of the view's height. The width below is the view's width in
  // those units: half sizes 1.5 and 1 give 45.
  glScalef(hh / 15, hh / 15, hh / 15);
  float width = 2 * hw * 15 / hh;
  ui_fill_rect(0, 0.5f, 1, 0.5f, 0, 1, width, 0);
  draw_text_centered(1, 1, 1, 1, 0, width, band);
}

// Angles are in radians, 0 pointing up and growing clockwise, as x is the sine and y the cosine.
// The colours blend from the inner radius to the outer one.
void draw_arc_strip(float a0, float a1, float r_in, float r_out, const float c_in[4],
                    const float c_out[4]) {
  // About 31 segments per half turn: a quarter turn gives n = 15 and so 16 segments. Dividing by n
  // + 1 makes the last pair land exactly on a1, and keeps the divisor above zero for an empty arc.
  int n = (int)(fabsf(a0 - a1) * 31 / (float)M_PI);
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i <= n + 1; i++) {
    float a = a0 + (a1 - a0) * (float)i / (float)(n + 1);
    glColor4fv(c_in);
    glVertex2f(r_in * sinf(a), r_in * cosf(a));
    glColor4fv(c_out);
    glVertex2f(r_out * sinf(a), r_out * cosf(a));
  }
  glEnd();
}

void draw_lean_indicator(Bike *bike) {
  if (!track_terrain) return;
  dBodyID body = bike_frame_body(bike);
  const dReal *p = dBodyGetPosition(body);
  float up[3];
  terrain_normal_at(track_terrain, (float)p[0], (float)p[2], up);
  dVector3 n;
  // With the ground's normal turned into the bike's own frame, the angle is measured against the
  // slope below the bike: standing square to a banked turn counts as no lean.
  dBodyVectorFromWorld(body, up[0], up[1], up[2], n);
  float lean = (float)atan2(n[0], n[1]);
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  float s = view_half_height * 0.9336100509462797f;
  glScalef(s, s, s);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The limit is 36 degrees; beyond it the arc turns from black to red.
  int over = fabsf(lean) > 0.6283185307179586f;
  const float c_in[4] = {over ? 1.0f : 0.0f, 0, 0, 0};
  const float c_out[4] = {over ? 1.0f : 0.0f, 0, 0, 0.25f};
  const float half_pi = (float)M_PI / 2;
  // The arc is as long as the lean angle. It grows upwards from nine o'clock for a positive lean
  // and from three o'clock for a negative one.
  if (lean >= 0)
    draw_arc_strip(lean - half_pi, -half_pi, 0.5f, 1, c_in, c_out);
  else
    draw_arc_strip(half_pi, lean + half_pi, 0.5f, 1, c_in, c_out);
  glDisable(GL_BLEND);
}

// Emits four vertices only, so it must be called between glBegin(GL_QUADS) and glEnd. Dividing by
// the terrain's extent turns world x and z into the map's 0..1, and half is in those map units.
static void map_square(const Bike *bike, float half, float extent) {
  const dReal *p = dBodyGetPosition(bike_frame_body(bike));
  float x = (float)p[0] / extent, z = (float)p[2] / extent;
  glVertex3f(x - half, 0, z - half);
  glVertex3f(x - half, 0, z + half);
  glVertex3f(x + half, 0, z + half);
  glVertex3f(x + half, 0, z - half);
}

// The two triangles of the map's arrow in the xz plane, tip at z = -tip: one to the head's corners
// (+-head, head_z), one to the tail's (+-tail, tail_z).
static void arrow_triangles(float tip, float head, float head_z, float tail, float tail_z) {
  glVertex3f(0, 0, -tip);
  glVertex3f(-head, 0, head_z);
  glVertex3f(head, 0, head_z);
  glVertex3f(0, 0, -tip);
  glVertex3f(-tail, 0, tail_z);
  glVertex3f(tail, 0, tail_z);
}

// The track's map in the top right corner, a dot per bike and an arrow for the watched one.
static void draw_track_map() {
  if (!track_map_texture || !track_terrain || !(track_terrain->extent > 0)) return;
  float hw = view_half_width, hh = view_half_height, extent = track_terrain->extent;
  blend_and_texture(1);
  glLoadIdentity();
  glTranslatef(hw, hh, -1);
  float s = hh * 0.46680502547313985f;
  glScalef(s, s, s);
  glTranslatef(-1, 0, 0);
  // Turns the xz plane to face the viewer with z running down the screen, so that world x and z
  // serve directly as map coordinates. Together with the shift by -1 the map fills the square
  // below and left of the corner.
  glRotatef(90, 1, 0, 0);
  glBindTexture(GL_TEXTURE_2D, track_map_texture);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(0, 0, 0);
  glTexCoord2f(0, 1);
  glVertex3f(0, 0, 1);
  glTexCoord2f(1, 1);
  glVertex3f(1, 0, 1);
  glTexCoord2f(1, 0);
  glVertex3f(1, 0, 0);
  glEnd();
  blend_and_texture(0);
  glBegin(GL_QUADS);
  glColor3f(0, 0, 0);
  // Larger black squares for every bike go first and become the borders of the coloured ones,
  // which are half their size.
  for (const Bike *bike : bike_table)
    if (bike) map_square(bike, 1.0f / 64, extent);
  // Goes from last to first: without a depth test later squares cover earlier ones, so the leader
  // stays visible in a bunch.
  for (int i = running_order_count - 1; i >= 0; i--) {
    Bike *bike = bike_table[running_order[i].slot];
    if (!bike) continue;
    // Tested before the leader's colour, so a finished leader is grey, not green.
    if (bike_check_finished(bike))
      glColor3f(0.25f, 0.25f, 0.25f);
    else if (i == 0)
      glColor3f(0, 1, 0);
    else
      glColor3f(1, 1, 1);
    map_square(bike, 1.0f / 128, extent);
  }
  glEnd();
  if (viewed_bike < 0 || viewed_bike >= kMaxBikes || !bike_table[viewed_bike]) return;
  dBodyID body = bike_frame_body(bike_table[viewed_bike]);
  const dReal *p = dBodyGetPosition(body);
  const dReal *r = dBodyGetRotation(body);
  glTranslatef((float)p[0] / extent, 0, (float)p[2] / extent);
  // ODE stores rotations as rows of four, so elements 2 and 10 are the world x and z of the bike's
  // own z axis. Using only these keeps the heading and ignores lean and pitch; a z axis along
  // world x gives 90 degrees. The arrow's tip lies at negative z.
  glRotatef((float)(atan2(r[2], r[10]) * 180 / M_PI), 0, 1, 0);
  glBegin(GL_TRIANGLES);
  glColor3f(0, 0, 0);
  // The larger black arrow lies under the red one as its outline.
  arrow_triangles(0.03515625f, 0.03515625f, 0.03515625f, 0.0234375f, 0.05859375f);
  glColor3f(1, 0, 0);
  arrow_triangles(0.0234375f, 0.0234375f, 0.0234375f, 0.01171875f, 0.046875f);
  glEnd();
}

// The track's name and the race length fading out over the first three seconds, or the series
// event's name.
static void draw_introduction() {
  double t = race_clock.tick * physics_step;
  if (!(t < 3)) return;
  // Fully opaque for the first two seconds, then fading evenly: at 2.5 s alpha is 0.5.
  float alpha = (float)(3 - t > 1 ? 1 : (3 - t < 0 ? 0 : 3 - t));
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  glScalef(0.1f, 0.1f, 0.1f);
  const char *event = hud_series_event_name ? hud_series_event_name() : nullptr;
  if (event) {
    draw_text_centered_shadowed(1, 1, 1, alpha, -10, 10, event);
    return;
  }
  if (track_long_name) draw_text_centered_shadowed(1, 1, 1, alpha, -10, 10, track_long_name);
  glTranslatef(0, -1, 0);
  char length[64];
  format_race_length(length, sizeof length);
  draw_text_centered_shadowed(1, 1, 1, alpha, -10, 10, length);
}

// What the HUD draws over must not hide it, nor cull its flat quads.
static void begin_overlay() {
  // These groups cover what the HUD changes: the enables, the blend function, the current colour,
  // and the texture binding and environment. The matrix mode is not among them, so it stays at
  // GL_MODELVIEW after end_overlay.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
}

static void end_overlay() {
  // The pop acts on the current matrix stack, so the mode must be set first. Each begin_overlay
  // needs exactly one end_overlay, or the GL stacks run full or empty.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void hud_draw_rider(int slot) {
  begin_overlay();
  // An invalid or empty slot leaves bike null; the map and the introduction are still drawn then.
  Bike *bike = slot >= 0 && slot < kMaxBikes ? bike_table[slot] : nullptr;
  if (bike) {
    draw_tachometer(bike);
    int p = row_of_slot(slot);
    draw_pit_board(bike, p);
    draw_lapping_band(p);
    // The name is shown in a network game for other riders only. Indexing net_riders is within
    // range because a bike was found in this slot.
    if (net_socket != -1 && slot != net_own_slot && net_riders[slot].name &&
        net_riders[slot].name[0]) {
      char name[64];
      printable_copy(name, (int)sizeof name, net_riders[slot].name);
      glLoadIdentity();
      ui_begin_text(30);
      glTranslatef(0, -28, 0);
      draw_text_centered_shadowed(1, 1, 1, 1, 0, view_half_width * 30 / view_half_height, name);
      ui_end();
    }
    if (setting_lean_indicator.selected) draw_lean_indicator(bike);
  }
  draw_track_map();
  draw_introduction();
  end_overlay();
}

// The board of finished riders at the top left, with the total time and the penalties once the
// results are final.
static void draw_results_board(const RunningOrderRow *rows, int count, int slot) {
  glPushMatrix();
  glTranslatef(0.25f, -0.25f, 0);
  ui_fill_rect(0, 0, 0, 0.25f, 0, 1, 17, -0.5f);
  draw_text_centered_shadowed(1, 1, 1, 1, 0, 17,
                              results_final ? "Final Results" : "Unofficial Results");
  // The headings are half the size of the rows, so their columns are given in doubled units: "Lap"
  // ends at 8.5 here, which is 4.25 in the rows below.
  glScalef(0.5f, 0.5f, 0.5f);
  glTranslatef(0, -1, 0);
  draw_text_centered_shadowed(1, 1, 1, 1, 0, 4, "No.");
  draw_text_centered_shadowed(1, 1, 1, 1, 4, 8.5f, "Lap");
  draw_text_centered_shadowed(1, 1, 1, 1, 8.5f, 19, "Gap");
  draw_text_centered_shadowed(1, 1, 1, 1, 19, 29, "Best Time");
  draw_text_centered_shadowed(1, 1, 1, 1, 29, 34, "BLap");
  glScalef(2, 2, 2);
  glTranslatef(0, -1, 0);
  // Counts the rows really drawn, as r also counts riders who have not finished and would upset
  // the banding.
  int drawn = 0;
  char text[128], number[8];
  for (int r = 0; r < count; r++) {
    Bike *bike = bike_table[rows[r].slot];
    if (!bike || !bike_check_finished(bike)) continue;
    // Banded when the finished rows above it are odd in number: the second, fourth, ...
    if (drawn % 2 == 1) ui_fill_rect(1, 1, 1, 0.25f, 0, 1, 17, 0);
    drawn++;
    float c = rows[r].slot == slot ? 1.0f : 0.75f;
    number_of(bike, number, (int)sizeof number);
    snprintf(text, sizeof text, "%3s", number);
    draw_text_right_shadowed(c, c, c, 1, 2, text);
    snprintf(text, sizeof text, "L%d", laps_for_steps(rows[r].gates_passed));
    draw_text_right_shadowed(c, c, c, 1, 4.25f, text);
    int gap = hud_row_gap(rows, count, r);
    // A rider behind the row above has a negative gap, shown here without its sign; the first
    // row's positive lead becomes 0.
    snprintf(text, sizeof text, "%7.3f", (gap < 0 ? -gap : 0) * physics_step);
    draw_text_right_shadowed(c, c, c, 1, 9, text);
    int best_lap;
    format_race_time(text, sizeof text, best_lap_time(bike, &best_lap), 0);
    draw_text_right_shadowed(c, c, c, 1, 14.5f, text);
    // best_lap was filled in by best_lap_time above; without a best lap the row shows "0:00.000"
    // and "(0)".
    snprintf(text, sizeof text, "(%d)", best_lap);
    draw_text_right_shadowed(c, c, c, 1, 17, text);
    glTranslatef(0, -1, 0);
  }
  if (results_final) {
    char time[32];
    // Reads rows[0] without a check: the caller draws the board only when count is above 0.
    int race_ticks = rows[0].last_pass_tick - race_clock.start_tick;
    format_race_time(time, sizeof time, race_ticks * physics_step, 0);
    snprintf(text, sizeof text, "Total Race Time: %s", time);
    draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, text);
    glTranslatef(0, -2, 0);
    glScalef(0.5f, 0.5f, 0.5f);
    for (int r = 0; r < count; r++) {
      Bike *bike = bike_table[rows[r].slot];
      if (!bike) continue;
      int passed = bike_gates_passed(bike);
      int last_real = passed > 0 ? bike_gate_tick(bike, passed - 1) : 0;
      // A penalty shows as a final tick later than the one the bike recorded at its last gate;
      // riders without that difference are passed over.
      if (passed <= 0 || !(last_real < rows[r].last_pass_tick)) continue;
      number_of(bike, number, (int)sizeof number);
      int n = snprintf(text, sizeof text, "%3s penalized ", number);
      // Laps lost: those the bike completed less those the final order credits to it.
      int laps = bike_laps_completed(bike) - laps_for_steps(rows[r].gates_passed);
      if (laps > 0)
        n += snprintf(text + n, sizeof text - (size_t)n, "%d %s ", laps,
                      laps == 1 ? "lap" : "laps");
      snprintf(text + n, sizeof text - (size_t)n, "%.2f seconds for cutting track",
               (rows[r].last_pass_tick - last_real) * physics_step);
      draw_text_shadowed(1, 0, 0, 1, text);
      glTranslatef(0, -1, 0);
    }
    glScalef(2, 2, 2);
    glTranslatef(0, -0.5f, 0);
  }
  glPopMatrix();
  // The board ends at 0.25 + 17 = 17.25, so the status lines that follow start just to its right
  // instead of over it.
  glTranslatef(17.5f, 0, 0);
}

static void status_line(const char *text) {
  draw_text_shadowed_white(text);
  // Moves the pen down for the next line, so switched-off lines leave no holes.
  glTranslatef(0, -1, 0);
}

void hud_draw_overlay_text(int slot) {
  begin_overlay();
  glLoadIdentity();
  ui_begin_text(50);
  const RunningOrderRow *rows = results_final ? final_order : running_order;
  int count = results_final ? final_order_count : running_order_count;
  // The board appears as soon as the first rider in the order has finished, while others are still
  // riding.
  if (count > 0 && bike_table[rows[0].slot] && bike_check_finished(bike_table[rows[0].slot]))
    draw_results_board(rows, count, slot);
  char text[160];
  // The slowest frame since the last HUD frame; a rate an int cannot hold shows as 0.
  double rate = frame_time_max > 0 ? 1 / frame_time_max : 0;
  int fps = rate < 1e9 ? (int)rate : 0;
  // Done whether or not the rate is shown, so switching it on does not bring up an old extreme.
  frame_time_min = 1.0;
  frame_time_max = 0;
  if (draw_fps) {
    snprintf(text, sizeof text, "FPS - %d", fps);
    status_line(text);
  }
  if (draw_time) {
    int ticks = race_clock.tick - race_clock.start_tick;
    char time[32];
    format_race_time(time, sizeof time, (ticks > 0 ? ticks : 0) * physics_step, 1);
    snprintf(text, sizeof text, "Time - %s ", time);
    status_line(text);
  }
  // Ping and offset are held in ticks and shown in milliseconds; the offset is positive when the
  // server's tick is ahead of the local clock.
  if (draw_ping && net_socket != -1 && net_own_slot >= 0 && net_own_slot < kMaxBikes) {
    snprintf(text, sizeof text, "Ping - %dms (%dms offset)",
             (int)(net_riders[net_own_slot].ping * physics_step * 1000),
             (int)((net_server_tick - race_clock.tick) * physics_step * 1000));
    status_line(text);
  }
  if (draw_render_stats) {
    static const char *const kNames[kRenderStatistics] = {
        "Ground polygons", "Model polygons",  "Billboards",
        "Decals",          "Texture Changes", "Shader Changes"};
    // Must keep the order of kNames, since both are read with the same index.
    int values[kRenderStatistics] = {track_terrain ? track_terrain->drawn_vertex_count : 0,
                                     models_triangles_drawn,
                                     billboards_drawn,
                                     track_terrain ? track_terrain->compose_work : 0,
                                     texture_change_count,
                                     shader_switch_count};
    for (int i = 0; i < kRenderStatistics; i++) {
      // The maxima are updated only while the statistics are shown, so peaks from other times are
      // not in them.
      if (values[i] > render_stat_maxima[i]) render_stat_maxima[i] = values[i];
      snprintf(text, sizeof text, "%s - %d max=%d", kNames[i], values[i], render_stat_maxima[i]);
      status_line(text);
    }
  }
  int shown = message_log_visible < kMessageLogShown ? message_log_visible : kMessageLogShown;
  for (int i = shown; i >= 1; i--) {
    int line = ((message_log_next - i) % kMessageLogLines + kMessageLogLines) % kMessageLogLines;
    char copy[kMessageLogLineSize];
    memcpy(copy, message_log_lines[line], sizeof copy);
    // Ends the copy even if the stored line fills its whole buffer.
    copy[sizeof copy - 1] = 0;
    status_line(copy);
  }
  ui_end();
  end_overlay();
}
