// Shape files: reading ".shp" files into the shape cache and making the per-object copies.
// Kept apart from the contacts so that the track's statues can hold shapes without the dynamics.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/grow_array.h"
#include "platform/log.h"
#include "services/small.h"
#include "services/vfs.h"
#include "shapes/shape.h"

// Every shape read so far, by file name; entries are never removed.
static GrowArray *shape_cache;

// Bytes of one block holding a shape of count spheres and the name of name_length bytes.
static size_t shape_block_size(int count, size_t name_length) {
  return sizeof(Shape) + sizeof(ShapeSphere) * (size_t)count + name_length + 1;
}

// Points a block's sphere array and name at their places in it.
static void shape_block_link(Shape *shape, int count) {
  shape->count = count;
  shape->spheres = (ShapeSphere *)(shape + 1);
  shape->name = (const char *)(shape->spheres + count);
}

static Shape *cache_find(const char *name) {
  if (!shape_cache) return nullptr;
  for (int i = 0; i < shape_cache->count; i++) {
    Shape *shape = grow_array_get<Shape *>(shape_cache, i);
    if (!strcmp(shape->name, name)) return shape;
  }
  return nullptr;
}

// A sphere the contacts can use: finite numbers, nothing negative, and some softness (with
// both kp and kd 0 the joint's constraint mixing would be 1/0).
static int sphere_ok(const ShapeSphere *s) {
  const float *v = s->centre;
  // A number too large for a float reads as the largest one, which no sum may meet either.
  if (!vfs_float_ok(v[0]) || !vfs_float_ok(v[1]) || !vfs_float_ok(v[2])) return 0;
  if (!vfs_float_ok(s->radius) || !vfs_float_ok(s->friction) || !vfs_float_ok(s->stiffness) ||
      !vfs_float_ok(s->damping))
    return 0;
  if (s->radius < 0 || s->friction < 0 || s->stiffness < 0 || s->damping < 0) return 0;
  return s->stiffness > 0 || s->damping > 0;
}

// Reads the spheres into shape; 0 (logged) at the first short or bad one.
static int read_spheres(VfsFile *file, Shape *shape, const char *name) {
  for (int i = 0; i < shape->count; i++) {
    ShapeSphere *s = &shape->spheres[i];
    if (vfs_scanf(file, "%f", &s->centre[0]) != 1 || vfs_scanf(file, "%f", &s->centre[1]) != 1 ||
        vfs_scanf(file, "%f", &s->centre[2]) != 1 ||
        vfs_scanf(file, "%f %f %f %f", &s->radius, &s->friction, &s->stiffness, &s->damping) !=
            4) {
      log_printf("Shape file '%.900s' ends in sphere %d\n", name, i + 1);
      return 0;
    }
    if (!sphere_ok(s)) {
      log_printf("Shape file '%.900s': sphere %d has a bad radius, friction or softness\n", name,
                 i + 1);
      return 0;
    }
  }
  return 1;
}

Shape *load_shape(const char *name) {
  if (!name) return nullptr;
  Shape *cached = cache_find(name);
  if (cached) return cached;
  VfsFile *file = vfs_open(name, "rb");
  if (!file) return nullptr;
  int count;
  if (vfs_scanf(file, "%d", &count) != 1) {
    vfs_close(file);
    return nullptr;
  }
  // The count sizes the block: one from a broken file must neither wrap nor exhaust memory.
  if (count < 0 || count > kShapeMaxSpheres) {
    log_printf("Shape file '%.900s' has %d spheres\n", name, count);
    vfs_close(file);
    return nullptr;
  }
  size_t name_length = strlen(name);
  Shape *shape = (Shape *)checked_alloc(shape_block_size(count, name_length));
  shape_block_link(shape, count);
  memcpy((char *)shape->name, name, name_length + 1);
  shape->source = nullptr;
  shape->placed = 0;
  int ok = read_spheres(file, shape, name);
  vfs_close(file);
  if (!ok) {
    free(shape);
    return nullptr;
  }
  float radius = 0;
  for (int i = 0; i < count; i++) {
    const ShapeSphere *s = &shape->spheres[i];
    const float *c = s->centre;
    float r = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + s->radius;
    if (r > radius) radius = r;
  }
  shape->bounding_radius = radius;
  if (!shape_cache) shape_cache = grow_array_create(sizeof(Shape *), 16);
  if (!shape_cache || !grow_array_append(shape_cache, &shape)) out_of_memory();
  return shape;
}

Shape *instance_shape(const char *name) {
  Shape *cached = load_shape(name);
  if (!cached) return nullptr;
  size_t name_length = strlen(cached->name);
  size_t size = shape_block_size(cached->count, name_length);
  Shape *copy = (Shape *)checked_alloc(size);
  memcpy(copy, cached, size);
  shape_block_link(copy, cached->count);
  copy->source = cached;
  return copy;
}

const char *get_shape_name(const Shape *shape) { return shape ? shape->name : nullptr; }

float get_shape_radius(const Shape *shape) { return shape ? shape->bounding_radius : 0; }
