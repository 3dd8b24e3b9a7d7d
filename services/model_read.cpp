// Reading model files: ".qm" parts (rigid or skinned), the legacy headerless format, and the
// per-vertex tangents every part gets once it is read.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "platform/quit.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "services/model_local.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/vfs.h"

// The part's radius: its farthest vertex from its origin, of the rest copy for a skinned part.
static void part_measure(ModelPart *part) {
  const float *p = part->positions + (part->bone_count > 0 ? 3 * (size_t)part->vertex_count : 0);
  float farthest = 0;
  for (int i = 0; i < part->vertex_count; i++, p += 3) {
    float d = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    if (d > farthest) farthest = d;
  }
  part->radius = sqrtf(farthest);
}

// One block for the record, its arrays and its name. A skinned part gets room for the drawn and
// the rest copy of positions, normals and tangents. The counts are within the kModel bounds.
static ModelPart *part_alloc(const char *name, int vertices, int triangles, int bones) {
  size_t copies = bones > 0 ? 2 : 1;
  size_t v = (size_t)vertices;
  size_t floats = 9 * copies * v + 2 * v + (size_t)bones * v;
  size_t name_size = strlen(name) + 1;
  size_t size = sizeof(ModelPart) + floats * sizeof(float) +
                3 * (size_t)triangles * sizeof(unsigned int) + name_size;
  ModelPart *part = (ModelPart *)checked_alloc(size);
  memset(part, 0, sizeof *part);
  float *f = (float *)(part + 1);
  part->positions = f;
  f += 3 * copies * v;
  part->normals = f;
  f += 3 * copies * v;
  part->tangents = f;
  f += 3 * copies * v;
  part->texcoords = f;
  f += 2 * v;
  part->weights = bones > 0 ? f : NULL;
  f += (size_t)bones * v;
  part->triangles = (unsigned int *)f;
  part->name = (char *)(part->triangles + 3 * (size_t)triangles);
  memcpy(part->name, name, name_size);
  part->vertex_count = vertices;
  part->triangle_count = triangles;
  part->bone_count = bones;
  return part;
}

// Finite, and not a number too large for a float (which vfs_scanf reads as the largest one).
static int all_finite(const float *values, int count) {
  for (int i = 0; i < count; i++)
    if (!vfs_float_ok(values[i])) return 0;
  return 1;
}

// Counts from a part header, checked before they size anything.
static int counts_ok(const char *name, int vertices, int triangles, int bones) {
  if (vertices < 0 || vertices > kModelMaxVertices || triangles < 0 ||
      triangles > kModelMaxTriangles || (long long)vertices * bones > kModelMaxWeights) {
    log_printf("Model %.900s: part of %d vertices and %d triangles refused\n", name, vertices,
               triangles);
    return 0;
  }
  return 1;
}

// Weights divided by their sum; a vertex whose weights sum to 0 gets 1 / bones for each.
static void normalise_weights(float *w, int bones) {
  double sum = 0;
  for (int b = 0; b < bones; b++) sum += w[b];
  for (int b = 0; b < bones; b++) w[b] = sum == 0 ? 1.0f / bones : (float)(w[b] / sum);
}

// Vertices and triangles of a part allocated with its counts. A value that does not read or is
// not finite (it would spread through every sum of the geometry), or a triangle index outside
// the vertices, fails the part with a log line.
static int read_part_body(VfsFile *file, ModelPart *part) {
  int bones = part->bone_count;
  for (int i = 0; i < part->vertex_count; i++) {
    // A part may hold millions of vertices: a game asked to quit does not wait for them.
    if (quit_signal_received) return 0;
    float *p = part->positions + 3 * i, *n = part->normals + 3 * i, *t = part->texcoords + 2 * i;
    if (vfs_scanf(file, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0], &n[1], &n[2], &t[0],
                  &t[1]) != 8 ||
        !all_finite(p, 3) || !all_finite(n, 3) || !all_finite(t, 2)) {
      log_printf("Model %.900s: vertex %d unreadable\n", part->name, i);
      return 0;
    }
    t[1] = 1 - t[1];
    float *w = bones > 0 ? part->weights + (size_t)bones * i : NULL;
    for (int b = 0; b < bones; b++) {
      if (vfs_scanf(file, "%f", &w[b]) != 1 || !vfs_float_ok(w[b])) {
        log_printf("Model %.900s: weights of vertex %d unreadable\n", part->name, i);
        return 0;
      }
    }
    if (bones > 0) normalise_weights(w, bones);
  }
  unsigned int vertices = (unsigned int)part->vertex_count;
  for (int i = 0; i < part->triangle_count; i++) {
    if (quit_signal_received) return 0;
    int index[3];
    if (vfs_scanf(file, "%d %d %d", &index[0], &index[1], &index[2]) != 3) {
      log_printf("Model %.900s: triangle %d unreadable\n", part->name, i);
      return 0;
    }
    for (int k = 0; k < 3; k++) {
      if (index[k] < 0 || (unsigned int)index[k] >= vertices) {
        log_printf("Model %.900s: triangle %d names vertex %d of %d\n", part->name, i, index[k],
                   part->vertex_count);
        return 0;
      }
      part->triangles[3 * i + k] = (unsigned int)index[k];
    }
  }
  if (bones > 0) {
    size_t v3 = 3 * (size_t)part->vertex_count;
    memcpy(part->positions + v3, part->positions, v3 * sizeof(float));
    memcpy(part->normals + v3, part->normals, v3 * sizeof(float));
  }
  return 1;
}

ModelPart *model_part_read(VfsFile *file, const char *name, int bones) {
  float shininess, brightness, rgb[3];
  int vertices, triangles;
  int got = vfs_scanf(file, "%f %f %f %f %f %d %d", &shininess, &brightness, &rgb[0], &rgb[1],
                      &rgb[2], &vertices, &triangles);
  if (got < 1) return NULL;  // the end of the parts
  if (got != 7) {
    log_printf("Model %.900s: part header unreadable\n", name);
    return NULL;
  }
  float header[5] = {shininess, brightness, rgb[0], rgb[1], rgb[2]};
  if (!all_finite(header, 5)) {
    log_printf("Model %.900s: part header holds a number out of range\n", name);
    return NULL;
  }
  if (bones < 0 || bones > kModelMaxBones || !counts_ok(name, vertices, triangles, bones))
    return NULL;
  ModelPart *part = part_alloc(name, vertices, triangles, bones);
  if (!read_part_body(file, part)) {
    free(part);
    return NULL;
  }
  part->shininess = shininess;
  part->chrome = model_part_is_chrome(part);
  part->colour[0] = rgb[0];
  part->colour[1] = rgb[1];
  part->colour[2] = rgb[2];
  part->colour[3] = part->chrome ? brightness : 1.0f;
  model_part_tangents(part);
  part_measure(part);
  if (model_part_wants_list(part)) model_part_compile(part);
  return part;
}

// The headerless format: one rigid white part.
static ModelPart *read_legacy(VfsFile *file, const char *name) {
  int vertices, triangles;
  if (vfs_scanf(file, "%d %d", &vertices, &triangles) != 2) {
    log_printf("Model %.900s: not a model file\n", name);
    return NULL;
  }
  if (!counts_ok(name, vertices, triangles, 0)) return NULL;
  ModelPart *part = part_alloc(name, vertices, triangles, 0);
  if (!read_part_body(file, part)) {
    free(part);
    return NULL;
  }
  for (int i = 0; i < 4; i++) part->colour[i] = 1;
  part->shininess = 32;
  model_part_tangents(part);
  part_measure(part);
  model_part_compile(part);
  return part;
}

// The bone count of a ".qm" file after its "QM", or -1 for a version this game does not read.
static int read_qm_header(VfsFile *file, const char *name) {
  int version = 0;
  if (vfs_scanf(file, "%d", &version) != 1) version = -1;
  if (version == 1) return 0;
  if (version != 2) {
    log_printf("Model %.900s: unknown version %d\n", name, version);
    return -1;
  }
  int bones = 0;
  char word[1024];
  if (vfs_scanf(file, "%d %1023s", &bones, word) < 1 || bones < 0 || bones > kModelMaxBones) {
    log_printf("Model %.900s: bad bone count\n", name);
    return -1;
  }
  return bones;
}

ModelPart *model_read(const char *name) {
  VfsFile *file = vfs_open(name, "rb");
  if (!file) {
    if (debug_level) log_printf("Can't open model \"%.900s\"\n", name);
    return NULL;
  }
  ModelPart *first = NULL;
  int c0 = vfs_getc(file), c1 = vfs_getc(file);
  if (c0 == 'Q' && c1 == 'M') {
    int bones = read_qm_header(file, name);
    ModelPart **tail = &first;
    if (bones >= 0) {
      while ((*tail = model_part_read(file, name, bones)) != NULL) tail = &(*tail)->next;
    }
    // A game that is quitting stopped the reading: that says nothing of the file.
    if (!first && bones >= 0 && !quit_signal_received) log_printf("Model %.900s: no part\n", name);
  } else {
    // A compressed file cannot seek back over the two bytes: open it again.
    vfs_close(file);
    file = vfs_open(name, "rb");
    if (file) first = read_legacy(file, name);
  }
  if (file) vfs_close(file);
  // The quit flag cut the reading short: no model is better than part of one.
  if (first && quit_signal_received) {
    model_parts_free(first);
    first = NULL;
  }
  if (!first) return NULL;
  for (ModelPart *p = first->next; p; p = p->next)
    if (p->chrome) first->chrome = 1;
  return first;
}

static void sub3(const float *a, const float *b, float *out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

static void cross3(const float *a, const float *b, float *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

static float dot3(const float *a, const float *b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The tangent of one triangle, unnormalised: along the texture's u direction, or a barely
// weighted edge when the mapping is degenerate.
static void triangle_tangent(const ModelPart *part, const unsigned int *tri, float *tangent) {
  const float kTiny = 1.0f / (1 << 20);
  const float *p0 = part->positions + 3 * tri[0], *p1 = part->positions + 3 * tri[1];
  const float *p2 = part->positions + 3 * tri[2];
  const float *t0 = part->texcoords + 2 * tri[0], *t1 = part->texcoords + 2 * tri[1];
  const float *t2 = part->texcoords + 2 * tri[2];
  float e1[3], e2[3];
  sub3(p1, p0, e1);
  sub3(p2, p0, e2);
  float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1], du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
  float det = du1 * dv2 - du2 * dv1;
  if (fabsf(det) >= kTiny) {
    float b[3], tb[3], face[3];
    for (int k = 0; k < 3; k++) {
      tangent[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
      b[k] = (e2[k] * du1 - e1[k] * du2) / det;
    }
    cross3(tangent, b, tb);
    cross3(e1, e2, face);
    if (!(dot3(tb, face) > 0))
      for (int k = 0; k < 3; k++) tangent[k] = -tangent[k];
    return;
  }
  float l1 = dot3(e1, e1), l2 = dot3(e2, e2);
  const float *edge = l1 > l2 ? e1 : e2;
  float length = sqrtf(l1 > l2 ? l1 : l2);
  if (length == 0) {
    tangent[0] = kTiny;
    tangent[1] = tangent[2] = 0;
    return;
  }
  for (int k = 0; k < 3; k++) tangent[k] = edge[k] / length * kTiny;
}

void model_part_tangents(ModelPart *part) {
  size_t v3 = 3 * (size_t)part->vertex_count;
  memset(part->tangents, 0, v3 * sizeof(float));
  for (int i = 0; i < part->triangle_count; i++) {
    const unsigned int *tri = part->triangles + 3 * i;
    float tangent[3];
    triangle_tangent(part, tri, tangent);
    for (int c = 0; c < 3; c++)
      for (int k = 0; k < 3; k++) part->tangents[3 * tri[c] + k] += tangent[k];
  }
  for (size_t i = 0; i < v3; i += 3) {
    float *t = part->tangents + i;
    float length = sqrtf(dot3(t, t));
    for (int k = 0; k < 3; k++) t[k] = !isfinite(length) ? 0 : length > 0 ? t[k] / length : t[k];
  }
  if (part->bone_count > 0) memcpy(part->tangents + v3, part->tangents, v3 * sizeof(float));
}
