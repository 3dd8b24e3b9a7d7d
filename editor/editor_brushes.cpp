// Reshaping the ground: the height brushes, Snap, the gradients with their height profiles,
// Gradient Placement and Gradient Edit, and the undo ring. Every height a stroke computes starts
// from the backup (the heights at the last snapshot), so going over the same ground again in one
// stroke changes nothing more.
#include <math.h>
#include <string.h>

#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "terrain/terrain.h"

// A press, a run of drags and a release form one stroke: the press picks a handle or point, or
// snapshots the terrain, and the drags apply the current tool through the shared editor state.
// Brushes and Snap read height_backup and write the terrain through store_height, so a snapshot
// must come before the first stamp. Gradient brushes get their target by turning a ground position
// into a distance and looking that up in the selected gradient's profile, which Gradient Placement
// and Gradient Edit shape. Undo copies an earlier snapshot over both the terrain and the backup.
static int vertex_count() { return editor.terrain->vertex_count; }

// Reads past the edge repeat the border height, so brush kernels and coarse cells may reach
// outside the field.
static int clamp_index(int i) {
  int n = vertex_count();
  return i < 0 ? 0 : i >= n ? n - 1 : i;
}

// Converts a grid coordinate to an index clamped into the grid; NaN and huge values land on
// the border instead of overflowing the conversion.
static int clamp_grid(float v) {
  int n = vertex_count();
  // The negated test is what catches NaN, since v > 0 is false for it; the cast below then sees
  // just values between 0 and n - 1.
  if (!(v > 0)) return 0;
  if (v >= (float)(n - 1)) return n - 1;
  return (int)v;
}

static float backup_at(int i, int j) {
  return editor.height_backup[(size_t)clamp_index(j) * vertex_count() + clamp_index(i)];
}

// Called once after a whole batch of height writes, not per vertex in store_height.
static void advance_metric_generation() { editor.terrain->height_generation++; }

// Every brush: heights change only while the terrain is not locked, and never to a
// value that is not finite.
static void store_height(int i, int j, float value) {
  Terrain *t = editor.terrain;
  if (t->edit_lock || !isfinite(value)) return;
  // The indices are not clamped here, so callers must pass ones already inside the grid, as the
  // brush and Snap loops do by clamping their bounds.
  t->heights[(size_t)j * t->vertex_count + i] = value;
  t->modified = 1;
  // The limits only widen here: lowering the highest vertex leaves max_height where it was.
  if (value > t->max_height) t->max_height = value;
  if (value < t->min_height) t->min_height = value;
}

// ---- Coarse heights ----------------------------------------------------------------------------

// The plane through the backup corners of the coarse triangle holding grid point (u, v), the
// coarse cell of d grid cells whose corner is (x0, z0); s and t are the fractions inside it.
static float coarse_plane(int d, int x0, int z0, float s, float t) {
  float h00 = backup_at(x0, z0), h10 = backup_at(x0 + d, z0);
  float h01 = backup_at(x0, z0 + d), h11 = backup_at(x0 + d, z0 + d);
  // Cells alternate like a checkerboard: even ones split along the h00-h11 diagonal, odd ones
  // along h10-h01. In an even cell with h00 = 0, h10 = 4, h11 = 8, the point s = 0.75, t = 0.25
  // gives 0 + 3 + 1 = 4, and h01 plays no part.
  if (((x0 / d + z0 / d) & 1) == 0)
    return t <= s ? h00 + s * (h10 - h00) + t * (h11 - h10) : h00 + t * (h01 - h00) + s * (h11 - h01);
  // The second triangle is measured back from h11, so both formulas agree on the shared diagonal s
  // + t = 1.
  return s + t <= 1.0f ? h00 + s * (h10 - h00) + t * (h01 - h00)
                       : h11 + (1.0f - s) * (h01 - h11) + (1.0f - t) * (h10 - h11);
}

// Rounds towards minus infinity, where plain integer division would round towards zero: with d =
// 4, 7 gives 4, -4 stays -4 and -5 gives -8.
static int round_down_to(int v, int d) { return v >= 0 ? v / d * d : -((-v + d - 1) / d) * d; }

// Takes grid indices, so the cell corner is exact. With d = 1 both fractions are 0 and the result
// is the backup height of the vertex itself.
float editor_height_at_level_cell(int d, int i, int j) {
  if (d < 1) d = 1;
  int x0 = round_down_to(i, d), z0 = round_down_to(j, d);
  return coarse_plane(d, x0, z0, (float)(i - x0) / d, (float)(j - z0) / d);
}

float editor_height_at_level(int d, float x, float z) {
  if (d < 1) d = 1;
  float n = (float)vertex_count();
  // Beyond two cells outside the field every corner clamps to the border: limit there, which
  // also keeps NaN out of the conversions.
  float gx = x / editor.terrain->spacing, gz = z / editor.terrain->spacing;
  // A NaN fails the first comparison and so becomes the lower limit.
  gx = gx > -2.0f * d ? (gx < n + 2.0f * d ? gx : n + 2.0f * d) : -2.0f * d;
  gz = gz > -2.0f * d ? (gz < n + 2.0f * d ? gz : n + 2.0f * d) : -2.0f * d;
  // floorf keeps the fractions within 0 to 1 for negative coordinates too, which a bare cast would
  // not.
  int x0 = (int)floorf(gx / d) * d, z0 = (int)floorf(gz / d) * d;
  return coarse_plane(d, x0, z0, (gx - x0) / d, (gz - z0) / d);
}

// ---- Gradient profile ---------------------------------------------------------------------------

static int point_count(const Gradient *g) { return g && g->points ? g->points->count : 0; }
static ProfilePoint point_at(const Gradient *g, int i) {
  return grow_array_get<ProfilePoint>(g->points, i);
}
// Type i belongs to the segment from point i to point i + 1. An index past the end of the types
// reads as 0.
static int type_at(const Gradient *g, int i) {
  return i < g->segment_types->count ? grow_array_get<uint8_t>(g->segment_types, i) : 0;
}

// Needs point i + 1 to exist. Two points at the same distance give slope 0 instead of a division
// by zero.
static float segment_slope(const Gradient *g, int i) {
  ProfilePoint a = point_at(g, i), b = point_at(g, i + 1);
  float dd = b.distance - a.distance;
  return dd != 0 ? (b.height - a.height) / dd : 0;
}

// This is the tangent a curve takes at point i. Next to a straight segment it is that segment's
// slope, so the curve joins the line without a kink; between two curves it is the average. For
// points (0,0), (10,10), (20,10) the middle slope is 0.5 if both segments are curves, and 1 if the
// first is a line.
float gradient_profile_slope(int i) {
  const Gradient *g = editor_selected_gradient();
  int n = point_count(g);
  if (n < 2 || i < 0 || i >= n) return 0;  // a single point has no segment to take a slope of
  if (i == 0) return segment_slope(g, 0);
  if (i == n - 1) return segment_slope(g, n - 2);
  if (type_at(g, i - 1) != SEGMENT_CURVE) return segment_slope(g, i - 1);
  if (type_at(g, i) != SEGMENT_CURVE) return segment_slope(g, i);
  return (segment_slope(g, i - 1) + segment_slope(g, i)) / 2;
}

// A cubic Hermite segment, with t running from 0 at point i to 1 at point i + 1.
float gradient_curve_value(int i, float t) {
  const Gradient *g = editor_selected_gradient();
  int n = point_count(g);
  if (i < 0 || i >= n) return 0;
  if (i == n - 1) return point_at(g, i).height;
  ProfilePoint a = point_at(g, i), b = point_at(g, i + 1);
  float D = b.distance - a.distance;
  // Slopes are per unit of distance while t spans the whole segment, so they are scaled by its
  // length D.
  float m0 = gradient_profile_slope(i) * D;
  float m1 = gradient_profile_slope(i + 1) * D;
  float h0 = a.height, h1 = b.height;
  return h0 + m0 * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t + (m0 + m1 + 2 * (h0 - h1)) * t * t * t;
}

float gradient_profile_value(float x) {
  const Gradient *g = editor_selected_gradient();
  int n = point_count(g);
  if (!n) return 0;
  if (x < point_at(g, 0).distance) return point_at(g, 0).height;
  for (int i = 0; i + 1 < n; i++) {
    ProfilePoint a = point_at(g, i), b = point_at(g, i + 1);
    // The interval is half open, so a shared point belongs to the segment on its right, and a
    // segment of zero length matches nothing, which keeps the division below from dividing by
    // zero.
    if (!(a.distance <= x && x < b.distance)) continue;
    float t = (x - a.distance) / (b.distance - a.distance);
    if (type_at(g, i) == SEGMENT_CURVE) return gradient_curve_value(i, t);
    return a.height + (b.height - a.height) * t;
  }
  // Beyond the last point the profile holds its final height, as it holds the first one before the
  // start.
  return point_at(g, n - 1).height;
}

static float gradient_length(const Gradient *g) { return hypotf(g->x1 - g->x0, g->z1 - g->z0); }

float gradient_linear_height(float x, float z) {
  const Gradient *g = editor_selected_gradient();
  if (!point_count(g)) return 0;
  float length = gradient_length(g);
  // A gradient whose ends meet has no direction: the whole ground takes its start height.
  if (!(length > 1e-6f)) return gradient_profile_value(0);
  // Projects the position on the gradient's direction, so heights are constant across the line.
  // From (0,0) to (30,40) the length is 50, and the position (50,0) reads the profile at 50 * 0.6
  // = 30.
  float ex = (g->x1 - g->x0) / length, ez = (g->z1 - g->z0) / length;
  return gradient_profile_value((x - g->x0) * ex + (z - g->z0) * ez);
}

// Ahead of the start the profile is read by distance from the start, giving arcs; behind it, by
// distance from the gradient's axis, giving straight bands. With the start at (0,0) and the end at
// (10,0), position (3,4) reads distance 5 and (-30,4) reads distance 4. On the dividing line both
// distances are equal, so the surface has no step there.
float gradient_radial_height(float x, float z) {
  const Gradient *g = editor_selected_gradient();
  if (!point_count(g)) return 0;
  float vx = x - g->x0, vz = z - g->z0;
  float dx = g->x1 - g->x0, dz = g->z1 - g->z0;
  if (vx * dx + vz * dz >= 0) return gradient_profile_value(hypotf(vx, vz));
  float length = gradient_length(g);
  if (!(length > 1e-6f)) return gradient_profile_value(hypotf(vx, vz));
  return gradient_profile_value(fabsf(vx * dz - vz * dx) / length);
}

// Replaces the profile with two points at height 0, the second at the present length of the
// gradient.
void gradient_reset_profile() {
  Gradient *g = editor_selected_gradient();
  if (!g) return;
  g->points->count = 0;
  g->segment_types->count = 0;
  ProfilePoint ends[2] = {{0, 0}, {gradient_length(g), 0}};
  uint8_t line = SEGMENT_LINE;
  for (const ProfilePoint &p : ends) {
    if (!grow_array_append(g->points, &p)) break;
    if (!grow_array_append(g->segment_types, &line)) {
      // Takes the point back so that points and types stay the same length.
      g->points->count--;
      break;
    }
  }
  // The old selection may index a point that is gone.
  editor.selected_point = -1;
}

// ---- Brushes -------------------------------------------------------------------------------------

// Smooth's disc: rows dy = -(rs - 1)..rs - 1, row dy reaching hw(|dy|) columns each way.
struct SmoothDisc {
  int rs;
  // Indexed by |dy|, which stays below rs; disc_setup limits rs to 1024 to fit.
  int half_width[1024];
  int samples;
  // A double, because sliding adds and subtracts many times along a row and rounding would build
  // up in a float.
  double sum;
  int last_i, last_j;  // vertex of the last computed sum, -1 none
};

// The radius s is in grid cells. For rs = 2 the half widths are 2 and 1, so the rows hold 3, 5 and
// 3 samples, 11 in all.
static void disc_setup(SmoothDisc *disc, float s) {
  int rs = s >= 1024 ? 1024 : s < 1 ? 1 : (int)s;
  disc->rs = rs;
  disc->samples = 0;
  for (int a = 0; a < rs; a++) disc->half_width[a] = (int)sqrtf((float)(rs * rs - a * a));
  for (int dy = -(rs - 1); dy <= rs - 1; dy++) disc->samples += 2 * disc->half_width[abs(dy)] + 1;
  // The disc outlives a call, so forgetting the last vertex forces a full sum before sliding
  // starts; the backup or the radius may have changed since.
  disc->last_i = disc->last_j = -1;
}

static float disc_mean(SmoothDisc *disc, int i, int j) {
  int rs = disc->rs;
  // Sliding is valid just for the next column of the same row; a new row or a skipped vertex is
  // summed afresh.
  if (disc->last_j == j && disc->last_i == i - 1) {
    // Slide the sum one column on: in every row one sample leaves and one enters.
    for (int dy = -(rs - 1); dy <= rs - 1; dy++) {
      int hw = disc->half_width[abs(dy)];
      disc->sum += backup_at(i + hw, j + dy) - backup_at(i - 1 - hw, j + dy);
    }
  } else {
    disc->sum = 0;
    for (int dy = -(rs - 1); dy <= rs - 1; dy++) {
      int hw = disc->half_width[abs(dy)];
      for (int dx = -hw; dx <= hw; dx++) disc->sum += backup_at(i + dx, j + dy);
    }
  }
  disc->last_i = i;
  disc->last_j = j;
  return (float)(disc->sum / disc->samples);
}

// Averages the ground from the vertex along (ux, uz), in half-cell steps over s cells: s = 4 takes
// 8 samples. The cap on count bounds the work at high strengths.
static float smudge_mean(float vx, float vz, float ux, float uz, float s) {
  float spacing = editor.terrain->spacing;
  double sum = 0;
  int count = 0;
  for (float t = 0; t < s * spacing && count < 1 << 16; t += spacing / 2, count++)
    sum += editor_height_at_level(1, vx + ux * t, vz + uz * t);
  return count ? (float)(sum / count) : editor_height_at_level(1, vx, vz);
}

static int is_gradient_brush(int tool) {
  // A range test, so the gradient brushes must stay together between these two values in the tool
  // order.
  return tool >= TOOL_GRADIENT_LINEAR_PAINT && tool <= TOOL_GRADIENT_RADIAL_ADD;
}

// Stamps the brush once. Each vertex in reach gets a target computed from its backup height,
// blended by distance from the pointer, and is stored if that takes it further from the backup
// than it already is.
void editor_apply_brush(float px, float pz) {
  Terrain *t = editor.terrain;
  if (!t) return;
  int tool = editor.current_tool;
  // Radii are set in screen pixels and converted to ground units, so the brush keeps its size on
  // screen at different zooms.
  float k = editor_feet_per_pixel();
  float r_out = (float)editor_radius.value * k;
  float r_in = (float)(editor_radius.value * editor_focus.value) * k;
  // Strength is an exponent: 3 gives 8. Raise and Lower use the result as a height, Smooth as a
  // radius in cells, Smudge as a length in cells, and the gradient brushes as a rate.
  float s = exp2f((float)editor_strength.value);
  float ux = 0, uz = 0;
  if (tool == TOOL_SMUDGE) {
    float qx = editor.smudge_trail_x - px, qz = editor.smudge_trail_z - pz;
    float q = hypotf(qx, qz);
    // Until the pointer is a full unit from the trail there is no steady direction to smear along.
    if (!(q >= 1.0f)) return;
    ux = qx / q, uz = qz / q;
    // The trail point is towed one unit behind the pointer: with the pointer at (10,0) and the
    // trail at (4,0), it moves to (9,0).
    editor.smudge_trail_x = px + ux;
    editor.smudge_trail_z = pz + uz;
  }
  float spacing = t->spacing;
  int i0 = clamp_grid(floorf((px - r_out) / spacing)), i1 = clamp_grid(ceilf((px + r_out) / spacing));
  int j0 = clamp_grid(floorf((pz - r_out) / spacing)), j1 = clamp_grid(ceilf((pz + r_out) / spacing));
  static SmoothDisc disc;
  if (tool == TOOL_SMOOTH) disc_setup(&disc, s);
  int n = t->vertex_count;
  for (int j = j0; j <= j1; j++) {
    for (int i = i0; i <= i1; i++) {
      float vx = i * spacing, vz = j * spacing;
      float d = hypotf(vx - px, vz - pz);
      if (!(d < r_out)) continue;
      float w = 1;
      if (d >= r_in) {
        float f = (d - r_in) / (r_out - r_in);
        // Smooth falloff from 1 at the inner radius to 0 at the outer one, with 0.5 halfway. When
        // the radii are equal this branch is not reached, so f does not divide by zero.
        w = 1 - 3 * f * f + 2 * f * f * f;
      }
      float h0 = editor.height_backup[(size_t)j * n + i];
      float target = h0;
      switch (tool) {
        case TOOL_RAISE: target = h0 + s; break;
        case TOOL_LOWER: target = h0 - s; break;
        case TOOL_SMOOTH: target = disc_mean(&disc, i, j); break;
        case TOOL_SMUDGE: target = smudge_mean(vx, vz, ux, uz, s); break;
        case TOOL_GRADIENT_LINEAR_PAINT: target = gradient_linear_height(vx, vz); break;
        case TOOL_GRADIENT_LINEAR_ADD: target = gradient_linear_height(vx, vz) + h0; break;
        case TOOL_GRADIENT_RADIAL_PAINT: target = gradient_radial_height(vx, vz); break;
        case TOOL_GRADIENT_RADIAL_ADD: target = gradient_radial_height(vx, vz) + h0; break;
        default: return;
      }
      float value = h0 + (target - h0) * w;
      float current = t->heights[(size_t)j * n + i];
      // Overlapping stamps keep the strongest result instead of adding up: with backup 10 and
      // current 14, a weaker stamp giving 12 is dropped. The negated form drops NaN too.
      if (!(fabsf(value - h0) > fabsf(current - h0))) continue;
      if (is_gradient_brush(tool)) {
        // Below strength 1 a gradient brush approaches its target in steps. With s = 0.25, backup
        // 0 and target 8, successive stamps give 2, 4, 6 and 8, and then the test above stops it;
        // fminf and fmaxf prevent overshoot.
        float c = s < 1 ? s : 1;
        float delta = (value - h0) * c;
        value = delta >= 0 ? fminf(value, current + delta) : fmaxf(value, current + delta);
      }
      if (editor_submode.selected == SUBMODE_RAISE_ONLY && value < h0) value = h0;
      if (editor_submode.selected == SUBMODE_LOWER_ONLY && value > h0) value = h0;
      store_height(i, j, value);
    }
  }
  editor.backup_dirty = 1;
  editor.status_text = "Update needed!";
  terrain_reshade_rect(t, i0, j0, i1, j1);
  advance_metric_generation();
}

// Replaces the grid cell under the pointer, at a coarse size, by the two planes through its
// corners in the backup. There is no falloff, and repeating it gives the same heights.
void editor_apply_snap(float px, float pz) {
  Terrain *t = editor.terrain;
  if (!t) return;
  float s = exp2f((float)editor_strength.value);
  int n = t->vertex_count;
  int d = 1;
  while ((float)d * t->spacing < s && d < n) d *= 2;
  // The size d is now the smallest power of two cells spanning at least s, unless the grid size
  // stopped it: spacing 1 and s = 8 give d = 8. The corner is aligned to multiples of d.
  int i0 = clamp_index(round_down_to(clamp_grid(floorf(px / t->spacing)), d));
  int j0 = clamp_index(round_down_to(clamp_grid(floorf(pz / t->spacing)), d));
  int i1 = clamp_index(i0 + d), j1 = clamp_index(j0 + d);
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++) store_height(i, j, editor_height_at_level_cell(d, i, j));
  editor.backup_dirty = 1;
  editor.status_text = "Update needed!";
  terrain_reshade_rect(t, i0 - 1, j0 - 1, i1 + 1, j1 + 1);
  advance_metric_generation();
}

// ---- Gradient Placement and Gradient Edit ----------------------------------------------------------

// Handles are picked in a square: within h of each other in x and in z.
static int within(float ax, float az, float bx, float bz, float h) {
  return fabsf(ax - bx) < h && fabsf(az - bz) < h;
}

// A profile the user has not shaped: at most two points, all at height 0.
static int profile_untouched(const Gradient *g) {
  int n = point_count(g);
  if (n > 2) return 0;
  for (int i = 0; i < n; i++)
    if (point_at(g, i).height != 0) return 0;
  return 1;
}

static void placement_press(float px, float pz) {
  Gradient *g = editor_selected_gradient();
  if (!g) return;
  float h = editor_pick_unit() / 2;
  // The start is tested first, so it wins when both handles lie under the pointer.
  if (within(px, pz, g->x0, g->z0, h)) {
    editor.drag_mode = 1;
  } else if (within(px, pz, g->x1, g->z1, h)) {
    editor.drag_mode = 2;
  } else {
    // A press elsewhere can select another gradient but leaves nothing being dragged, so moving
    // that one takes a second press. The loop runs on after a match, so the last gradient in the
    // list wins where handles overlap.
    editor.drag_mode = 0;
    for (int i = 0; i < editor.gradient_list->count; i++) {
      const Gradient &other = grow_array_get<Gradient>(editor.gradient_list, i);
      if (within(px, pz, other.x0, other.z0, h) || within(px, pz, other.x1, other.z1, h)) {
        editor.selected_gradient = i;
        editor.selected_point = -1;
      }
    }
  }
}

static void placement_drag(float px, float pz) {
  Gradient *g = editor_selected_gradient();
  if (!g) return;
  // An untouched profile lets each end move freely. Once shaped, its distances must keep matching
  // the line, so the start carries the whole line along and the end just turns about the start.
  int untouched = profile_untouched(g);
  if (editor.drag_mode == 1) {
    if (untouched) {
      g->x0 = px, g->z0 = pz;
    } else {
      float dx = px - g->x0, dz = pz - g->z0;
      g->x0 += dx, g->z0 += dz, g->x1 += dx, g->z1 += dz;
    }
  } else if (editor.drag_mode == 2) {
    if (untouched) {
      g->x1 = px, g->z1 = pz;
    } else {
      float vx = px - g->x0, vz = pz - g->z0, v = hypotf(vx, vz);
      if (!(v > 1e-6f)) return;  // on the start the line has no direction to turn to
      // A profile with no points counts as untouched, so there is a last point to read here. With
      // the start at (0,0), a last distance of 50 and the pointer at (6,8), the end lands at
      // (30,40).
      float length = point_at(g, point_count(g) - 1).distance;
      g->x1 = g->x0 + length * vx / v;
      g->z1 = g->z0 + length * vz / v;
    }
  }
}

// Also arms the drag and sets the segment type control to match the segment that starts at this
// point.
static void select_point(const Gradient *g, int i) {
  editor.selected_point = i;
  editor.drag_mode = 1;
  editor_segment_type.selected = type_at(g, i) == SEGMENT_CURVE ? 1 : 0;
}

void gradient_pick_point(float px, float pz) {
  Gradient *g = editor_selected_gradient();
  if (!g) return;
  float h = editor_pick_unit() / 2;
  int n = point_count(g);
  for (int i = 0; i < n; i++) {
    ProfilePoint p = point_at(g, i);
    // The profile is laid out on the ground view from the gradient's start: distance runs along x,
    // and height runs towards smaller z.
    if (within(px, pz, g->x0 + p.distance, g->z0 - p.height, h)) {
      select_point(g, i);
      return;
    }
  }
  editor.drag_mode = 0;
  for (int k = 1; k < n; k++) {
    // With no point hit, a press strictly between two points in x inserts one there, whatever its
    // z. For a start at (100,200), a press at (130,180) adds distance 30, height 20.
    if (!(g->x0 + point_at(g, k - 1).distance < px && px < g->x0 + point_at(g, k).distance))
      continue;
    ProfilePoint point = {px - g->x0, g->z0 - pz};
    // Both halves of the split segment keep its type.
    uint8_t type = (uint8_t)type_at(g, k - 1);
    if (!grow_array_append(g->points, nullptr)) return;
    if (!grow_array_append(g->segment_types, nullptr)) {
      g->points->count--;
      return;
    }
    // Read after the appends, since growing an array may move its storage.
    ProfilePoint *points = (ProfilePoint *)g->points->data;
    uint8_t *types = (uint8_t *)g->segment_types->data;
    // n is still the count before the append, so the n - k entries from k on shift up into the new
    // slot.
    memmove(points + k + 1, points + k, sizeof(ProfilePoint) * (n - k));
    memmove(types + k + 1, types + k, (size_t)(n - k));
    points[k] = point;
    types[k] = type;
    select_point(g, k);
    return;
  }
}

// Rounds to the nearest multiple of g, halves upwards: with g = 5, 7 gives 5 and 7.5 gives 10. A g
// of 0 or less turns snapping off.
static float snap_to(float v, float g) { return g > 0 ? floorf(v / g + 0.5f) * g : v; }

static void edit_drag(float px, float pz) {
  Gradient *g = editor_selected_gradient();
  int n = point_count(g);
  int i = editor.selected_point;
  if (!g || editor.drag_mode != 1 || i < 0 || i >= n) return;
  float granularity = (float)editor_granularity.value;
  float a = snap_to(px - g->x0, granularity), b = snap_to(g->z0 - pz, granularity);
  ProfilePoint *points = (ProfilePoint *)g->points->data;
  if (!isfinite(a) || !isfinite(b)) return;
  // End points move in height alone, so the profile keeps its start and its length.
  if (i == 0 || i == n - 1) {
    points[i].height = b;
    return;
  }
  // Inner points stay strictly between their neighbours, which keeps distances increasing, as the
  // search in gradient_profile_value needs.
  if (points[i - 1].distance < a && a < points[i + 1].distance) {
    points[i].distance = a;
    points[i].height = b;
    return;
  }
  // Dragging a point to or past a neighbour deletes it with its type. The drag ends there, so
  // later moves do not touch the point that takes over index i.
  grow_array_remove(g->points, i);
  if (i < g->segment_types->count) grow_array_remove(g->segment_types, i);
  editor.drag_mode = 0;
  editor.selected_point = -1;
}

// ---- Strokes and undo -------------------------------------------------------------------------------

static int takes_snapshots(int tool) { return tool >= TOOL_RAISE && tool <= TOOL_SNAP; }

// The snapshot comes first, so the stroke that follows is computed from the ground as it stood at
// the press.
void editor_tool_press(float px, float pz) {
  int tool = editor.current_tool;
  if (takes_snapshots(tool)) {
    editor_take_snapshot();
    editor.status_text = "OK";
  }
  if (tool == TOOL_SMUDGE) {
    editor.smudge_trail_x = px;
    editor.smudge_trail_z = pz;
  }
  if (tool == TOOL_GRADIENT_PLACEMENT) placement_press(px, pz);
  if (tool == TOOL_GRADIENT_EDIT) gradient_pick_point(px, pz);
  if (tool == TOOL_DECALS) editor_pick_decal(px, pz);
  editor_object_press(px, pz);
}

void editor_tool_drag(float px, float pz) {
  int tool = editor.current_tool;
  // Drags arrive far more often than a stamp is needed: brushes act on one call in 32 and Snap on
  // one in 16, while handle and point drags follow each call.
  int counter = editor.update_counter++;
  if ((tool <= TOOL_SMUDGE || is_gradient_brush(tool)) && tool != TOOL_SNAP) {
    if (counter % 32 == 0) editor_apply_brush(px, pz);
  } else if (tool == TOOL_SNAP) {
    if (counter % 16 == 0) editor_apply_snap(px, pz);
  } else if (tool == TOOL_GRADIENT_PLACEMENT) {
    placement_drag(px, pz);
  } else if (tool == TOOL_GRADIENT_EDIT) {
    edit_drag(px, pz);
  } else if (tool == TOOL_DECALS) {
    editor_decal_drag(px, pz);
  } else {
    editor_object_drag(px, pz, counter);
  }
}

void editor_tool_release() {
  int tool = editor.current_tool;
  if (takes_snapshots(tool)) {
    editor_take_snapshot();
    editor.status_text = "OK";
  }
  // Free moves of an untouched gradient's ends leave the profile's last distance behind, so the
  // profile is rebuilt at the new length once the drag is over.
  if (tool == TOOL_GRADIENT_PLACEMENT && editor.drag_mode != 0 &&
      profile_untouched(editor_selected_gradient()))
    gradient_reset_profile();
}

void editor_undo() {
  Terrain *t = editor.terrain;
  if (!t) return;
  editor.status_text = "OK";
  // Saves the present state first, so that the newest slot is the current ground and the one
  // before it is the state to go back to.
  editor_take_snapshot();
  UndoRing &ring = editor.undo_ring;
  if (ring.count <= 1) {
    editor.status_text = "No more undo levels!";
    return;
  }
  // Adding kUndoSlots - 1 steps back one slot without going negative. With write_index 3 and count
  // 3, the newest slot 2 is dropped and m becomes 1, the slot restored.
  ring.write_index = (ring.write_index + kUndoSlots - 1) % kUndoSlots;
  ring.count--;
  int m = (ring.write_index + kUndoSlots - 1) % kUndoSlots;
  size_t n2 = (size_t)t->vertex_count * t->vertex_count;
  memcpy(editor.height_backup, ring.heights[m], sizeof(float) * n2);
  memcpy(t->heights, ring.heights[m], sizeof(float) * n2);
  memcpy(t->shading, ring.shading[m], 3 * n2);
  // Terrain and backup were just filled from the same slot, so they agree again.
  editor.backup_dirty = 0;
  advance_metric_generation();
  // The restored heights can differ anywhere from those shown, so the whole field is marked.
  terrain_mark_textures_dirty(t, 0, 0, t->vertex_count, t->vertex_count);
  editor.status_text = "Undo!";
}
