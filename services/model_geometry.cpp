// Model geometry on the processor: skinning, the level-of-detail choice, chrome reflection
// coordinates and the POV-Ray mesh2 export. Nothing here needs a GL context.
#include <math.h>
#include <string.h>

#include "services/model.h"
#include "services/model_local.h"
#include "services/vfs.h"

// M (v) with the three axis columns of a bone's matrix.
static void apply_axes(const float *m, const float *v, float *out) {
  for (int k = 0; k < 3; k++) out[k] = v[0] * m[k] + v[1] * m[3 + k] + v[2] * m[6 + k];
}

// Normalised in place; a zero (or overflowing) vector is left as it is rather than made NaN.
static void normalise(float *v) {
  float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0 && isfinite(length))
    for (int k = 0; k < 3; k++) v[k] /= length;
}

void model_part_skin(ModelPart *part, const float *pivots, const float *offsets,
                     const float *matrices, int bones) {
  if (bones <= 0 || bones != part->bone_count) return;
  size_t v3 = 3 * (size_t)part->vertex_count;
  const float *rest_p = part->positions + v3, *rest_n = part->normals + v3;
  const float *rest_t = part->tangents + v3;
  for (int i = 0; i < part->vertex_count; i++) {
    const float *w = part->weights + (size_t)bones * i;
    float p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
    for (int b = 0; b < bones; b++) {
      if (!(w[b] > 0)) continue;
      const float *m = matrices + 9 * b;
      float local[3], moved[3];
      for (int k = 0; k < 3; k++) local[k] = rest_p[3 * i + k] - pivots[3 * b + k];
      apply_axes(m, local, moved);
      for (int k = 0; k < 3; k++) p[k] += w[b] * (moved[k] + offsets[3 * b + k]);
      apply_axes(m, rest_n + 3 * i, moved);
      for (int k = 0; k < 3; k++) n[k] += w[b] * moved[k];
      apply_axes(m, rest_t + 3 * i, moved);
      for (int k = 0; k < 3; k++) t[k] += w[b] * moved[k];
    }
    normalise(n);
    normalise(t);
    memcpy(part->positions + 3 * i, p, sizeof p);
    memcpy(part->normals + 3 * i, n, sizeof n);
    memcpy(part->tangents + 3 * i, t, sizeof t);
  }
}

ModelPart *model_choose_lod(ModelPart *model, float distance) {
  ModelPart *chosen = model;
  float reach = distance * lod_scale;
  for (ModelPart *variant = model->next_lod; variant; variant = variant->next_lod) {
    float d = variant->lod_distance - lod_bias;
    if (!(d <= 0 || reach * reach >= d * d)) break;
    chosen = variant;
  }
  return chosen;
}

void model_part_chrome_texcoords(ModelPart *part, const float eye[3], const float position[3],
                                 const float rotation[9]) {
  const float kTwoPi = 6.28318530718f;
  // c = transpose(R) (P - E): the eye-to-model vector in the model's frame.
  float pe[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
  float c[3];
  for (int k = 0; k < 3; k++)
    c[k] = rotation[k] * pe[0] + rotation[3 + k] * pe[1] + rotation[6 + k] * pe[2];
  for (int i = 0; i < part->vertex_count; i++) {
    const float *v = part->positions + 3 * i, *n = part->normals + 3 * i;
    float w[3] = {c[0] + v[0], c[1] + v[1], c[2] + v[2]};
    float wn = w[0] * n[0] + w[1] * n[1] + w[2] * n[2];
    float r[3] = {w[0] - 2 * wn * n[0], w[1] - 2 * wn * n[1], w[2] - 2 * wn * n[2]};
    float world[3];
    for (int k = 0; k < 3; k++)
      world[k] = rotation[3 * k] * r[0] + rotation[3 * k + 1] * r[1] + rotation[3 * k + 2] * r[2];
    float *t = part->texcoords + 2 * i;
    float length = sqrtf(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
    if (!(length > 0) || !isfinite(length)) {
      t[0] = t[1] = 0.5f;  // a vertex at the eye reflects nothing in particular
      continue;
    }
    float y = world[1] / length;
    float phi = acosf(y < -1 ? -1 : y > 1 ? 1 : y) / kTwoPi;
    // Straight up or down there is no horizontal direction: any point of that ring will do,
    // where the plain division would give NaN coordinates.
    float h = sqrtf(world[0] * world[0] + world[2] * world[2]);
    float hx = h > 0 ? world[0] / h : 1, hz = h > 0 ? world[2] / h : 0;
    t[0] = 0.5f + phi * hx;
    t[1] = 0.5f + phi * hz;
  }
}

// One block of vectors: the count, then one "<...>" per entry with a comma after all but the last.
static void write_vectors(VfsFile *file, const char *block, const float *values, int count,
                          int size) {
  vfs_printf(file, "\t%s {\n", block);
  vfs_printf(file, "\t\t%d\n", count);
  for (int i = 0; i < count; i++) {
    const float *v = values + size * i;
    const char *comma = i + 1 < count ? "," : "";
    if (size == 3)
      vfs_printf(file, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], comma);
    else
      vfs_printf(file, "\t\t<%f,%f>%s\n", v[0], v[1], comma);
  }
  vfs_printf(file, "\t}\n");
}

void model_write_pov_mesh2(const ModelPart *part, VfsFile *file) {
  vfs_printf(file, "mesh2 {\n");
  write_vectors(file, "vertex_vectors", part->positions, part->vertex_count, 3);
  write_vectors(file, "normal_vectors", part->normals, part->vertex_count, 3);
  write_vectors(file, "uv_vectors", part->texcoords, part->vertex_count, 2);
  vfs_printf(file, "\tface_indices {\n");
  vfs_printf(file, "\t\t%d\n", part->triangle_count);
  for (int i = 0; i < part->triangle_count; i++) {
    const unsigned int *t = part->triangles + 3 * i;
    vfs_printf(file, "\t\t<%d,%d,%d>%s\n", (int)t[0], (int)t[1], (int)t[2],
               i + 1 < part->triangle_count ? "," : "");
  }
  vfs_printf(file, "\t}\n");
  vfs_printf(file, "}\n");
}
