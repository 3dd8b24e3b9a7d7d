// The projection, the first-person camera and the 3D scene of one view: sky box, fog, ground,
// bikes, statues, depth-sorted billboards, faded bikes and ghosts, robot lines and lens flares,
// in that order. Reads the race and changes none of it, but for the flaggers' billboards and the
// timing gates' scratch flags.
#include "render/scene.h"

#include <GL/gl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/fatal.h"
#include "platform/window.h"
#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "render/bike_draw.h"
#include "render/render_local.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/texture.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "sim/robot_lines.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Turns the current race state and a camera into OpenGL calls for one frame. render_on_bike_view
// builds an eye and rotation from a rider body and passes them to render_scene, which other
// callers can also call with a camera of their own. render_scene first moves the flaggers and
// publishes the camera, then draws from far to near in meaning: backdrop, solid things, blended
// things, overlays. The passes share GL state, so each relies on the matrix, depth function, alpha
// test and depth mask left by the one before. The pure helpers for eye point, flagger timing,
// opacity and sorting take their inputs as arguments, apart from the globals that feed them.
int fugly_mode;
int print_orientation;
int billboard_optimize_lookahead = 8;
float bike_draw_alpha = 1.0f;
int billboards_drawn;
int texture_change_count;
// render_scene hands this size back to set_projection each frame, so a new window size takes
// effect by calling set_projection once.
int view_pixel_width;
int view_pixel_height;
// The values follow the field order of SceneSettings, so reordering the struct shifts them: 110
// degrees of view, rider shown, eye height 0, tilt 0, ghost fade 10 ft, flares on, detail 50.
SceneSettings scene_settings = {110, 0, 0, 0, 10, 1, 50};
SceneTimes *scene_times;

static const double kPi = 3.14159265358979323846;

// Half extents are tangents, that is, sizes at distance 1. With a 90 degree field, 4:3 gives 1 by
// 0.75, a 16:9 window keeps 0.75 and widens to about 1.33, and a square one keeps width 1 and
// grows to height 1. A height of 0 or less is treated as 4:3, which avoids the division.
void set_projection(float width, float height) {
  view_pixel_width = (int)width;
  view_pixel_height = (int)height;
  float h = scene_settings.field_of_view * (float)kPi / 360.0f;
  float aspect = height > 0 ? width / height : 4.0f / 3.0f;
  if (aspect > 4.0f / 3.0f) {
    view_half_height = 0.75f * tanf(h);
    view_half_width = aspect * view_half_height;
  } else {
    view_half_width = tanf(h);
    view_half_height = tanf(h) / aspect;
  }
  glViewport(0, 0, (int)width, (int)height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // glFrustum wants the extents at the near plane, hence the factor 0.25, equal to the near
  // distance.
  glFrustum(-0.25 * view_half_width, 0.25 * view_half_width, -0.25 * view_half_height,
            0.25 * view_half_height, 0.25, 5000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// ---- First-person camera ------------------------------------------------------------------

void first_person_eye_point(float height, float point[3]) {
  static const float kLow[3] = {0, 0.5f, -0.4f}, kHigh[3] = {0, 1.0583830f, -1.1933695f};
  for (int k = 0; k < 3; k++) point[k] = kLow[k] + (kHigh[k] - kLow[k]) * height;
}

// Mixes the y and z columns and leaves the x column alone, so the camera turns about its own
// right-hand axis. It looks along minus z: from the identity, 90 degrees makes z (0, 1, 0) and the
// view points straight down.
void tilt_camera(float rotation[9], float angle) {
  float c = cosf(angle), s = sinf(angle);
  for (int row = 0; row < 3; row++) {
    float y = rotation[row * 3 + 1], z = rotation[row * 3 + 2];
    rotation[row * 3 + 1] = y * c - z * s;
    rotation[row * 3 + 2] = y * s + z * c;
  }
}

// A null body draws nothing. The velocity is stored here because render_scene fills in just the
// position and rotation of view_camera.
void render_on_bike_view(dBodyID body, int slot) {
  if (!body) return;
  float point[3];
  first_person_eye_point(scene_settings.first_person_height, point);
  dVector3 world;
  dBodyGetRelPointPos(body, point[0], point[1], point[2], world);
  float eye[3] = {(float)world[0], (float)world[1], (float)world[2]};
  const dReal *r = dBodyGetRotation(body);
  float rotation[9];
  // ODE stores a rotation as three rows of four values, so the source steps by 4 and the packed
  // copy by 3.
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) rotation[row * 3 + col] = (float)r[row * 4 + col];
  // Standard error, so the lines never mix into a video stream on standard output.
  if (print_orientation)
    fprintf(stderr, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
            race_clock.tick * physics_step, eye[0], eye[1], eye[2], rotation[0], rotation[3],
            rotation[6], rotation[2], rotation[5], rotation[8]);
  tilt_camera(rotation, scene_settings.first_person_angle * (float)kPi / 180.0f);
  const dReal *v = dBodyGetLinearVel(body);
  for (int k = 0; k < 3; k++) view_camera.velocity[k] = (float)v[k];
  render_scene(eye, rotation, slot);
}

// ---- Flaggers -----------------------------------------------------------------------------

float starter_flagger_slide(double now, int whole_seconds, float slide_time) {
  double f = slide_time > 0 ? (now - whole_seconds - 1) / slide_time : (now >= whole_seconds + 1);
  return (float)(f < 0 ? 0 : (f > 1 ? 1 : f));
}

// The tests run in time order, so each needs only its upper limit. With whole_seconds 3 and a 2 s
// slide, the texture changes at 3.1, 3.4, 4 and 6 s; number 4 lasts exactly as long as the slide.
int starter_flagger_texture(double now, int whole_seconds, float slide_time) {
  if (now < whole_seconds + 0.1) return 1;
  if (now < whole_seconds + 0.4) return 2;
  if (now < whole_seconds + 1) return 3;
  if (now < whole_seconds + 1 + slide_time) return 4;
  return 5;
}

// Counting gates + 1 makes the sign change one gate before a lap is complete. With first_lap 10
// and normal_lap 8, the lap becomes 1 at 9 gates and 2 at 17.
int finish_flagger_texture(int gates, int first_lap, int normal_lap, int final_lap,
                           int halfway_lap) {
  int lap = 0;
  if (first_lap <= gates + 1 && normal_lap > 0) lap = (gates + 1 - first_lap) / normal_lap + 1;
  // The order settles ties: the final lap beats the one before it, and both beat halfway. In a
  // race with final_lap 2 and halfway_lap 1, lap 1 shows 3, not 2.
  if (lap >= final_lap) return 4;
  if (lap == final_lap - 1) return 3;
  if (lap == halfway_lap) return 2;
  return 1;
}

// Gives null for an index outside the list, which callers take to mean that there is no such
// flagger to update.
static Billboard *billboard_at(int index) {
  if (!billboard_list || index < 0 || index >= billboard_list->count) return nullptr;
  return &grow_array_get<Billboard>(billboard_list, index);
}

// A flagger's billboard takes texture, its animation restarting from its first frame.
static void show_flagger_texture(Billboard *b, unsigned texture) {
  // This is called every frame, so without the early return the animation would be restarted each
  // time and stay on its first frame.
  if (b->texture == texture) return;
  texture_anim_stop(b->texture);
  texture_anim_start(texture, race_clock.tick);
  b->texture = texture;
}

// Works in two steps through the flag field of the gates: clear them all and mark the gates of
// bikes that are down, then let each flagger look up its own gates. Several bikes down at one gate
// simply set the same flag.
static void update_course_flaggers() {
  for (int g = 0; g < timing_gate_count; g++) timing_gate_array[g].flag = 0;
  for (int i = 0; i < running_order_count; i++) {
    int slot = running_order[i].slot;
    if (slot < 0 || slot >= kMaxBikes || !bike_table[slot] || !bike_is_down(bike_table[slot]))
      continue;
    int n = running_order[i].gates_passed;
    int entry;
    // Turns a running gate count into an index into lap_sequence, where the first lap is followed
    // by one normal lap that repeats. With lengths 10 and 8, a count of 20 gives 10 + 10 % 8 = 12.
    if (n < first_lap_length)
      entry = n;
    else if (normal_lap_length > 0)
      entry = first_lap_length + (n - first_lap_length) % normal_lap_length;
    else
      continue;
    if (entry < 0 || entry >= first_lap_length + normal_lap_length) continue;
    int gate = lap_sequence[entry];
    // Entries above 99999 carry the kUntimedGate offset; taking it off gives the plain gate index,
    // which is range-checked before use.
    if (gate > 99999) gate -= kUntimedGate;
    if (gate >= 0 && gate < timing_gate_count) timing_gate_array[gate].flag = 1;
  }
  if (!course_flagger_list) return;
  for (int i = 0; i < course_flagger_list->count; i++) {
    const CourseFlagger &f = grow_array_get<CourseFlagger>(course_flagger_list, i);
    Billboard *b = billboard_at(f.billboard);
    if (!b) continue;
    int down = 0;
    for (int g : f.gates)
      if (g >= 0 && g < timing_gate_count && timing_gate_array[g].flag) down = 1;
    b->texture = down ? f.down_texture : f.texture;
  }
}

// Places the starter flagger from the clock alone, so the position can be recomputed on any frame
// without stored progress.
static void update_flaggers() {
  double now = race_clock.tick * physics_step;
  if (Billboard *b = billboard_at(starter_flagger.billboard)) {
    const StarterFlagger &s = starter_flagger;
    int whole = (int)floor(race_clock.starter_tick * physics_step);
    float f = starter_flagger_slide(now, whole, s.slide_time);
    b->x = s.start[0] + (s.end[0] - s.start[0]) * f;
    b->z = s.start[2] + (s.end[2] - s.start[2]) * f;
    float ground = track_terrain->heights ? terrain_height_at(track_terrain, b->x, b->z) : 0;
    // The y values of start and end are heights above the ground, so the flagger follows the
    // terrain while sliding; x and z must be set first, as the height is looked up there.
    b->y = ground + (s.start[1] + (s.end[1] - s.start[1]) * f);
    show_flagger_texture(b, s.textures[starter_flagger_texture(now, whole, s.slide_time) - 1]);
  }
  if (Billboard *b = billboard_at(finish_flagger.billboard)) {
    // The first entry of running_order is the leader, whose gate count decides the sign.
    int gates = running_order[0].gates_passed;
    int which = finish_flagger_texture(gates, first_lap_length, normal_lap_length,
                                       race_clock.final_lap, race_clock.halfway_lap);
    show_flagger_texture(b, finish_flagger.textures[which - 1]);
  }
  update_course_flaggers();
}

// ---- Sky --------------------------------------------------------------------------------------

static void draw_sky() {
  static const float kFaces[kSkyFaces][4][3] = {
      {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
      {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
      {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
      {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
      {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
  };
  // The coordinates stop 1/128 short of each edge, which keeps texture filtering from pulling in
  // the opposite edge and showing seams between faces.
  static const float kTex[4][2] = {
      {1 / 128.0f, 1 / 128.0f}, {1 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 127 / 128.0f},
      {127 / 128.0f, 1 / 128.0f}};
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);
  glPushMatrix();
  // The farthest points are the corners, at 2886 times the square root of 3, about 4998.7 ft, just
  // inside the far plane at 5000. A larger box would have its corners clipped.
  glScalef(2886, 2886, 2886);
  for (int face = 0; face < kSkyFaces; face++) {
    glBindTexture(GL_TEXTURE_2D, sky_textures[face]);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
      glTexCoord2fv(kTex[i]);
      glVertex3fv(kFaces[face][i]);
    }
    glEnd();
  }
  glPopMatrix();
}

// ---- Bikes ------------------------------------------------------------------------------------

float ghost_opacity(float distance, float fade) {
  // Written as a negated test so that a NaN also yields 1; it also keeps the division below away
  // from zero.
  if (!(fade > 0)) return 1;
  // With a fade of 10 ft, 5 ft gives 0, 7.5 ft gives 0.5 and 10 ft gives 1.
  float f = (distance - fade * 0.5f) / (fade - fade * 0.5f);
  return f < 0 ? 0 : (f > 1 ? 1 : f);
}

static float frame_distance(const Bike *a, const Bike *b) {
  dBodyID fa = bike_frame_body(a), fb = bike_frame_body(b);
  // A missing body counts as very far away, so ghost_opacity leaves the bike solid.
  if (!fa || !fb) return 1e30f;
  const dReal *pa = dBodyGetPosition(fa), *pb = dBodyGetPosition(fb);
  double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
  return (float)sqrt(dx * dx + dy * dy + dz * dz);
}

// Refilled by compute_bike_opacities on each render_scene. A value of 1 sends the bike to the
// solid pass, a value between 0 and 1 to the faded pass after the billboards, and 0 to neither.
static float bike_opacity[kMaxBikes];

// Only remote bikes can fade. Offline they fade with distance from the first local bike found;
// with a network socket open they are either solid or gone.
static void compute_bike_opacities() {
  int local = -1;
  for (int slot = 0; slot < kMaxBikes && local < 0; slot++)
    if (bike_kinds[slot] == BIKE_LOCAL && bike_table[slot]) local = slot;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    bike_opacity[slot] = 1;
    Bike *bike = bike_table[slot];
    if (!bike || bike_kinds[slot] != BIKE_REMOTE) continue;
    if (net_socket == -1) {
      if (local >= 0)
        bike_opacity[slot] =
            ghost_opacity(frame_distance(bike_table[local], bike),
                          scene_settings.ghost_fade_distance);
      continue;
    }
    int own = net_own_slot;
    if (own == 160 || own < 0 || own >= kMaxBikes || !bike_table[own]) continue;
    // Online, another rider's bike vanishes once its last state is a second old or more.
    int stale = slot != own &&
                (race_clock.tick - net_riders[slot].last_state_tick) * physics_step >= 1.0;
    // An off-course bike is hidden only while the own bike is on the course; once both are off, it
    // shows again.
    int off = !race_is_off_course(bike_table[own]) && race_is_off_course(bike);
    if (stale || off) bike_opacity[slot] = 0;
  }
}

static int view_mode_of(int slot, int first_person_slot) {
  if (slot != first_person_slot) return kBikeViewNormal;
  return scene_settings.hide_rider ? kBikeViewFirstPersonHidden : kBikeViewFirstPersonBody;
}

// ---- Billboards -------------------------------------------------------------------------------

void billboard_radix_sort(int *order, int *scratch, int count, const unsigned *keys) {
  int *from = order, *to = scratch;
  for (int shift = 0; shift < 32; shift += 8) {
    // The extra entry lets counts be stored one place up, so the running sum yields start
    // positions directly. For bytes 3, 1, 3 the starts are 0 for byte 1 and 1 for byte 3, and the
    // items land at 1, 0 and 2.
    int start[257];
    memset(start, 0, sizeof start);
    for (int i = 0; i < count; i++) start[((keys[from[i]] >> shift) & 255) + 1]++;
    for (int b = 0; b < 256; b++) start[b + 1] += start[b];
    for (int i = 0; i < count; i++) to[start[(keys[from[i]] >> shift) & 255]++] = from[i];
    int *swap = from;
    from = to;
    to = swap;
  }
  // Four passes end where they began: the result is in order.
}

// Kept between frames and grown to twice the need; the old keys are dropped because
// draw_billboards writes them afresh.
static unsigned *billboard_keys;
static int billboard_key_room;

static inline float cross2(float ax, float az, float bx, float bz) { return ax * bz - az * bx; }

// Whether billboards m and b overlap as seen from the eye, from their left and right points.
static int billboards_overlap(const Billboard *m, const Billboard *b, const float eye[3],
                              const float r[3]) {
  // Compares angular spans seen from above and ignores height, so billboards at different heights
  // may still count as overlapping; that only forgoes a regrouping. Spans that merely touch give 0
  // and do not overlap.
  float mh = 0.5f * m->aspect * m->size, bh = 0.5f * b->aspect * b->size;
  float mlx = m->x - r[0] * mh - eye[0], mlz = m->z - r[2] * mh - eye[2];
  float mrx = m->x + r[0] * mh - eye[0], mrz = m->z + r[2] * mh - eye[2];
  float blx = b->x - r[0] * bh - eye[0], blz = b->z - r[2] * bh - eye[2];
  float brx = b->x + r[0] * bh - eye[0], brz = b->z + r[2] * bh - eye[2];
  // A negative product means the second direction lies left of the first: b starts left of m's
  // right end, and m starts left of b's right end.
  return cross2(mrx, mrz, blx, blz) < 0 && cross2(brx, brz, mlx, mlz) < 0;
}

// Brings equal textures together within the lookahead window where no billboard between would
// be drawn in a different order over it.
static void group_textures(int *list, int count, const float eye[3], const float r[3]) {
  int w = billboard_optimize_lookahead;
  if (w <= 1) return;
  for (int i = 0; i + 1 < count; i++) {
    unsigned texture = grow_array_get<Billboard>(billboard_list, list[i]).texture;
    int found = -1;
    for (int j = 1; j < w && i + j < count; j++) {
      if (grow_array_get<Billboard>(billboard_list, list[i + j]).texture == texture) {
        found = i + j;
        break;
      }
    }
    // Covers both no match and a match that is already next in the list.
    if (found < i + 2) continue;
    const Billboard *b = &grow_array_get<Billboard>(billboard_list, list[found]);
    // Moving the match forward draws it before everything between, so any overlap there would
    // change the blended picture.
    int blocked = 0;
    for (int m = i + 1; m < found && !blocked; m++)
      blocked = billboards_overlap(&grow_array_get<Billboard>(billboard_list, list[m]), b, eye, r);
    if (blocked) continue;
    int moved = list[found];
    // Shifts the skipped entries up by one to open place i + 1. Textures A B C A without overlaps
    // become A A B C, saving one bind.
    memmove(list + i + 2, list + i + 1, sizeof(int) * (size_t)(found - i - 1));
    list[i + 1] = moved;
  }
}

// Blending needs far billboards drawn first, so they are sorted by depth along the camera's
// backward axis, then regrouped to save texture binds.
static void draw_billboards(const float eye[3], const float rotation[9]) {
  int total = billboard_list->count;
  // The order array holds the list in its first half and the sort's scratch space in its second,
  // hence room for twice the count.
  if (!billboard_draw_order || billboard_draw_order->count < 2 * total) return;
  if (billboard_key_room < total) {
    free(billboard_keys);
    billboard_key_room = total * 2;
    billboard_keys = (unsigned *)checked_alloc(sizeof(unsigned) * (size_t)billboard_key_room);
  }
  double c[3] = {rotation[2], rotation[5], rotation[8]};
  // Depth is held in steps of 1/1024 ft, plus 16777216, which keeps depths from -16384 ft up
  // non-negative, so their unsigned keys sort in numeric order. The eye uses the same formula to
  // be comparable.
  long long camera_key = (long long)floor(1024.0 * (c[0] * eye[0] + c[1] * eye[1] + c[2] * eye[2]) +
                                          16777216.0);
  int *list = (int *)billboard_draw_order->data;
  int *scratch = list + total;
  int count = 0;
  for (int i = 0; i < total; i++) {
    Billboard &b = grow_array_get<Billboard>(billboard_list, i);
    if (!b.texture || !b.colour[3]) continue;
    double depth = c[0] * b.x + c[1] * b.y + c[2] * b.z;
    // Adding the width makes these first billboards count as nearer, so they are drawn later than
    // others at the same depth.
    if (i < kClodBillboards) depth += b.aspect * b.size;
    double scaled = floor(1024.0 * depth + 16777216.0);
    long long key = scaled < -2147483648.0 ? -2147483648LL
                                           : (scaled > 2147483647.0 ? 2147483647LL : (long long)scaled);
    b.sort_key = (float)key;
    billboard_keys[i] = (unsigned)(int)key;
    // The axis points backwards, so a smaller key is farther ahead; billboards level with the eye
    // or behind it are dropped.
    if (key < camera_key) list[count++] = i;
  }
  billboard_radix_sort(list, scratch, count, billboard_keys);
  list[count] = -1;  // the scratch half starts here and is done with
  double horizontal = c[0] * c[0] + c[2] * c[2];
  // Looking straight up or down leaves no horizontal right-hand direction, and the division below
  // would be by zero.
  if (horizontal == 0) return;
  float len = (float)sqrt(horizontal);
  // The camera's right-hand direction flattened to the ground plane, so billboards turn towards
  // the view but stay upright. For a backward axis of (0, 0, 1) it is (1, 0, 0).
  float r[3] = {(float)c[2] / len, 0, (float)-c[0] / len};
  group_textures(list, count, eye, r);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Billboards are tested against depth but do not write it; otherwise their transparent parts
  // would hide things drawn later.
  glDepthMask(GL_FALSE);
  unsigned bound = 0;
  int batch = 0;
  for (int n = 0; n < count; n++) {
    const Billboard &b = grow_array_get<Billboard>(billboard_list, list[n]);
    if (b.texture != bound || n == 0) {
      // A texture cannot be bound between glBegin and glEnd, so each change of texture closes the
      // open batch and starts another.
      if (batch) glEnd();
      glBindTexture(GL_TEXTURE_2D, bound = b.texture);
      texture_change_count++;
      glBegin(GL_QUADS);
      batch = 1;
    }
    float hw = 0.5f * b.aspect * b.size;
    float hx = r[0] * hw, hz = r[2] * hw;
    glColor4ubv(b.colour);
    glTexCoord2f(0, 1);
    glVertex3f(b.x - hx, b.y, b.z - hz);
    glTexCoord2f(1, 1);
    glVertex3f(b.x + hx, b.y, b.z + hz);
    glTexCoord2f(1, 0);
    glVertex3f(b.x + hx, b.y + b.size, b.z + hz);
    glTexCoord2f(0, 0);
    glVertex3f(b.x - hx, b.y + b.size, b.z - hz);
  }
  billboards_drawn = count;
  if (batch) glEnd();
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
}

// ---- Robot lines ------------------------------------------------------------------------------

static void draw_robot_lines(const float eye[3]) {
  if (!line_sections) return;
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  int sections = first_lap_timed < line_section_count ? first_lap_timed : line_section_count;
  for (int s = 0; s < sections; s++) {
    for (const LineRecord &line : line_sections[s].slots) {
      if (!line.points || line.point_count < 1) continue;
      glBegin(GL_LINE_STRIP);
      for (int i = 0; i < line.point_count; i++) {
        const LinePoint &p = line.points[i];
        float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
        // Opacity falls with the square of the distance: 0.9 at 10 ft, 0.1 at 30 ft, and the floor
        // of 0.0625 from about 30.6 ft on.
        float a = 1 - 0.001f * (dx * dx + dy * dy + dz * dz);
        glColor4f(1, 1, 1, a < 0.0625f ? 0.0625f : (a > 1 ? 1 : a));
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

// ---- The scene ------

static double seconds_now() {
  // The monotonic clock is not moved by changes to the system time, so differences stay valid.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Adds the time since *mark, with the drawing asked for so far finished, to *part.
static void lap_part(double *part, double *mark) {
  glFinish();
  double now = seconds_now();
  *part += now - *mark;
  *mark = now;
}

// ---- The scene, part by part ---------------------------------------------------------------------------

static void set_sun_light() {
  const Lighting &l = track_lighting;
  float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
  float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
  float colour[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
  float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
}

// The world-to-camera rotation: the row-major rotation handed to GL's column-major load is
// its transpose.
static void load_camera_rotation(const float rotation[9]) {
  float m[16] = {rotation[0], rotation[1], rotation[2], 0, rotation[3], rotation[4], rotation[5], 0,
                 rotation[6], rotation[7], rotation[8], 0, 0, 0, 0, 1};
  glLoadMatrixf(m);
}

// A bike wholly outside the view is passed over: its drawing could not reach a pixel. At debug
// level 2 its robot line markers, spread along the track, are drawn with it wherever it is.
static int bike_drawn(const Bike *bike) { return debug_level == 2 || bike_in_view(bike); }

void render_scene(const float eye[3], const float rotation[9], int first_person_slot) {
  SceneTimes unused = {};
  // Without a record the times go to a local dummy, so times can be used without null checks.
  SceneTimes *times = scene_times ? scene_times : &unused;
  double start = 0, mark = 0, other = 0;  // other: the steps between the measured parts
  if (scene_times) {
    glFinish();
    start = mark = seconds_now();
  }
  models_triangles_drawn = 0;
  billboards_drawn = 0;
  texture_change_count = 0;
  shader_switch_count = 0;
  if (first_lap_length + normal_lap_length != 0) update_flaggers();
  texture_anims_update(race_clock.tick);
  Terrain *t = track_terrain;
  memcpy(view_camera.position, eye, sizeof view_camera.position);
  memcpy(view_camera.rotation, rotation, sizeof view_camera.rotation);
  memcpy(t->viewer_pos, eye, sizeof t->viewer_pos);
  for (int k = 0; k < 3; k++) t->viewer_dir[k] = -rotation[k * 3 + 2];
  if (scene_times) lap_part(&other, &mark);
  ground_textures_update(t);
  if (scene_times) lap_part(&times->ground_textures, &mark);
  // Also resets the modelview matrix to identity, so it has to come before load_camera_rotation.
  set_projection((float)view_pixel_width, (float)view_pixel_height);
  load_camera_rotation(rotation);
  if (gl_ext_fragment_shader) shader_set_envmat(rotation);
  glEnable(GL_DEPTH_TEST);
  // The depth test stays enabled though everything passes, because GL writes no depth while the
  // test is off.
  glDepthFunc(GL_ALWAYS);
  if (fugly_mode) {
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_sky();
  }
  // Switched on after the sky so that the sky itself is not fogged.
  if (fog_density > 0) glEnable(GL_FOG);
  glTranslatef(-eye[0], -eye[1], -eye[2]);
  glDepthMask(GL_TRUE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  if (scene_times) lap_part(&other, &mark);
  terrain_draw(t);
  if (scene_times) lap_part(&times->ground_mesh, &mark);
  // Input is stamped when it is collected: between the long passes, so that no key waits for
  // the whole scene.
  window_collect_input(game_window);
  set_sun_light();
  // From here things are compared with the depth already in the buffer, so hills hide bikes and
  // statues.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, 0.75f);
  compute_bike_opacities();
  view_culling = 1;
  for (int slot = 0; slot < kMaxBikes; slot++)
    if (bike_table[slot] && bike_opacity[slot] >= 1 && bike_drawn(bike_table[slot]))
      draw_bike(bike_table[slot], view_mode_of(slot, first_person_slot), eye);
  if (scene_times) {
    // Measured into a local first, because the same time counts towards both models and bikes.
    double bikes = 0;
    lap_part(&bikes, &mark);
    times->models += bikes;
    times->bikes += bikes;
  }
  render_statues(eye);
  // Must be off before the blended passes: a bike at opacity 0.5 would fail the 0.75 threshold, as
  // would the soft edges of billboards.
  glDisable(GL_ALPHA_TEST);
  if (scene_times) lap_part(&times->models, &mark);
  window_collect_input(game_window);
  if (billboard_list && billboard_list->count > 0) draw_billboards(eye, rotation);
  if (scene_times) lap_part(&times->billboards, &mark);
  window_collect_input(game_window);
  // A ghost faded out completely is not drawn at all: its depth would hide what stands behind
  // it and its chrome would still shine.
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (!bike_table[slot] || bike_opacity[slot] >= 1 || !(bike_opacity[slot] > 0)) continue;
    if (!bike_drawn(bike_table[slot])) continue;
    bike_draw_alpha = bike_opacity[slot];
    draw_bike(bike_table[slot], view_mode_of(slot, first_person_slot), eye);
    bike_draw_alpha = 1;
  }
  if (scene_times) {
    double bikes = 0;
    lap_part(&bikes, &mark);
    times->models += bikes;
    times->bikes += bikes;
  }
  view_culling = 0;
  if (gl_ext_fragment_shader) shader_use(0);
  if (debug_level == 2) draw_robot_lines(eye);
  if (fog_density > 0) glDisable(GL_FOG);
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  render_lens_flares(eye, rotation);
  if (scene_times) {
    glFinish();
    // The total runs from the start of the frame and includes the flares and the time gathered in
    // other, so the separate parts add up to less.
    scene_times->total += seconds_now() - start;
    scene_times->frames++;
  }
}
