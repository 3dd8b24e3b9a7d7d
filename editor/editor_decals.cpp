// The Decals tool: decals picked, moved and turned by their handles, painted along the pointer's
// path in the chosen orientation, added and deleted, keeping the decal index up to date.
#include <math.h>
#include <stdlib.h>

#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "terrain/terrain.h"

static GrowArray *decals() { return editor.terrain ? editor.terrain->decal_list : nullptr; }
static int decal_count() { return decals() ? decals()->count : 0; }
static Decal &decal(int i) { return grow_array_get<Decal>(decals(), i); }

static int same_kind(const Decal &a, const Decal &b) {
  return a.pixels == b.pixels && a.texture == b.texture;
}

// With "Hide different" on Yes only decals of the selected decal's kind take part.
static int eligible(int i) {
  if (editor_hide_different.selected != 1) return 1;
  int s = editor.selected_decal;
  return s >= 0 && s < decal_count() && same_kind(decal(i), decal(s));
}

static float pick_radius() { return editor_pick_unit() / 2; }

static int within_box(float ax, float az, float bx, float bz, float h) {
  return fabsf(ax - bx) < h && fabsf(az - bz) < h;
}

static void set_angle(Decal &d, float angle) {
  d.angle = angle;
  d.sin_angle = sinf(angle);
  d.cos_angle = cosf(angle);
}

// A uniform angle in -pi..pi from the C library's generator, whatever its RAND_MAX.
static float random_angle() {
  return (float)((double)rand() / ((double)RAND_MAX + 1.0) * 2 * M_PI - M_PI);
}

// The far end of a Flow2 decal, half a step back along its heading.
static void flow2_back(const Decal &d, float *bx, float *bz) {
  float half = 0.5f * (float)editor_decal_spacing.value * d.size;
  *bx = d.x - half * d.sin_angle;
  *bz = d.z - half * d.cos_angle;
}

void editor_add_decal(float px, float pz, int snap) {
  int s = editor.selected_decal;
  if (!decals() || s < 0 || s >= decal_count()) return;
  if (!eligible(s)) return;
  Decal n = decal(s);
  const Decal d = decal(s);
  float step = (float)editor_decal_spacing.value * d.size;
  if (snap) {
    float dx = px - d.x, dz = pz - d.z, length = hypotf(dx, dz);
    if (!(length > 0)) return;  // on the selected decal there is no direction to step in
    n.x = d.x + step * dx / length;
    n.z = d.z + step * dz / length;
  } else {
    n.x = px, n.z = pz;
  }
  switch (editor_orientation.selected) {
    case 0: break;  // Copy
    case 1: set_angle(n, random_angle()); break;
    case 2: set_angle(n, atan2f(-(px - d.x), -(pz - d.z))); break;
    case 3: {
      float bx, bz;
      flow2_back(d, &bx, &bz);
      float a = atan2f(-(px - bx), -(pz - bz));
      set_angle(n, a);
      float half = 0.5f * step;
      if (snap)
        n.x = bx - half * sinf(a), n.z = bz - half * cosf(a);
      else
        n.x = px + half * sinf(a), n.z = pz + half * cosf(a);
      break;
    }
    case 4: {
      // The ground's normal comes scaled by the cell's area; made a unit vector, its length
      // tells only a normal that is there from one that is not, whatever the grid spacing.
      // Flat ground thus gives angle 0, and any slope its own direction.
      float normal[3];
      terrain_normal_at(editor.terrain, n.x, n.z, normal);
      float length = sqrtf(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      float ux = length > 0 ? normal[0] / length : 0, uz = length > 0 ? normal[2] / length : 0;
      float uy = length > 0 ? normal[1] / length : 0;
      // Adding 0 turns a -0 of the cross product into 0, which atan2 would read as pi.
      float angle = atan2f(ux + 0.0f, uz + 0.0f);
      set_angle(n, ux * ux + uy * uy + uz * uz >= 1.0f / 1024 ? angle : random_angle());
      break;
    }
    default: break;
  }
  if (!isfinite(n.x) || !isfinite(n.z) || !isfinite(n.angle)) return;
  if (!grow_array_append(decals(), &n)) return;
  editor.selected_decal = decal_count() - 1;
  decal_index_insert(editor.terrain, editor.selected_decal);
}

void editor_pick_decal(float px, float pz) {
  if (!decals()) return;
  float r = editor_pick_unit(), h = r / 2;
  for (int i = 0; i < decal_count(); i++) {
    if (eligible(i) && within_box(px, pz, decal(i).x, decal(i).z, h)) {
      editor.selected_decal = i;
      editor.drag_mode = 1;
      return;
    }
  }
  for (int i = 0; i < decal_count(); i++) {
    const Decal &d = decal(i);
    if (eligible(i) && within_box(px, pz, d.x - 4 * r * d.sin_angle, d.z - 4 * r * d.cos_angle, h)) {
      editor.selected_decal = i;
      editor.drag_mode = 2;
      return;
    }
  }
  editor.drag_mode = 0;
  editor_add_decal(px, pz, 0);
}

void editor_decal_drag(float px, float pz) {
  int s = editor.selected_decal;
  if (!decals() || s < 0 || s >= decal_count()) return;
  Decal &d = decal(s);
  if (editor.drag_mode == 1) {
    if (fabsf(px - d.x) < 0.001f && fabsf(pz - d.z) < 0.001f) return;
    decal_index_remove(editor.terrain, s);
    d.x = px, d.z = pz;
    decal_index_insert(editor.terrain, s);
  } else if (editor.drag_mode == 2) {
    float a = atan2f(d.x - px, d.z - pz);
    if (!(fabsf(a - d.angle) >= 0.001f)) return;
    decal_index_remove(editor.terrain, s);
    set_angle(d, a);
    decal_index_insert(editor.terrain, s);
  } else {
    float distance = hypotf(px - d.x, pz - d.z);
    if (editor_orientation.selected == 3) {
      float bx, bz;
      flow2_back(d, &bx, &bz);
      distance = fminf(distance, hypotf(px - bx, pz - bz));
    }
    if (distance > (float)editor_decal_spacing.value * d.size) editor_add_decal(px, pz, 0);
  }
}

void editor_delete_decals(float px, float pz, float radius) {
  if (!decals()) return;
  if (radius <= 0) radius = pick_radius();
  int selected = editor.selected_decal;
  int has_selection = selected >= 0 && selected < decal_count();
  Decal kind = has_selection ? decal(selected) : Decal{};
  // The kind to match is fixed before anything moves down the list.
  int filter = editor_hide_different.selected == 1;
  if (filter && !has_selection) return;
  int deleted_selected = 0;
  for (int i = 0; i < decal_count();) {
    if ((filter && !same_kind(decal(i), kind)) ||
        !(hypotf(decal(i).x - px, decal(i).z - pz) < radius)) {
      i++;
      continue;
    }
    decal_index_remove(editor.terrain, i);
    grow_array_remove(decals(), i);
    if (has_selection && !deleted_selected) {
      if (selected == i) deleted_selected = 1;
      else if (selected > i) selected--;
    }
  }
  if (deleted_selected) {
    selected = -1;
    for (int i = decal_count() - 1; i >= 0 && selected < 0; i--)
      if (same_kind(decal(i), kind)) selected = i;
    if (selected < 0) selected = decal_count() ? decal_count() - 1 : 0;
  }
  editor.selected_decal = selected;
  decal_index_rebuild(editor.terrain);
}
