// Sphere-set shapes: the collision solids of bike parts and statues, read from ".shp" files into
// a cache and copied per object. Their contacts are the dynamics' (sim/shape_contact.h).
//
// The ".shp" file is text, numbers separated by any white space: the sphere count, then per
// sphere its centre x, y, z (ft, in the shape's own frame), radius (ft), friction coefficient,
// contact stiffness kp (lbf/ft) and contact damping kd (lbf s/ft).
//
// A pose is a position (3 floats, ft) and a rotation of 3 x 3 floats stored row by row: world
// point = rotation . local point + position.
#pragma once

// Bounds on what a shape file may hold; a file beyond them is refused with a log line.
enum { kShapeMaxSpheres = 1 << 16 };

struct ShapeSphere {
  float centre[3];  // ft; local in a cached shape, the last world position in a copy
  float radius;     // ft, >= 0
  float friction;   // >= 0
  float stiffness;  // kp, >= 0
  float damping;    // kd, >= 0; not both 0
};

// One block of memory: this header, then the spheres, then the name. A cached shape (source
// null) is never changed; in a copy made by instance_shape the sphere centres are working space
// that every contact routine (sim/shape_contact.h) overwrites with the world centres of the
// source's spheres at the pose it was given.
struct Shape {
  const char *name;       // the file name the shape was loaded under
  int count;
  ShapeSphere *spheres;
  Shape *source;          // the cached shape a copy was made from; null in a cached shape
  float bounding_radius;  // ft: largest |local centre| + radius, 0 for an empty shape
  // In a copy, the pose (position, then rotation) the centres were last placed at, once placed
  // is set: a shape met again at the same pose in one collision pass is not placed anew.
  int placed;
  float placed_pose[12];
};

// The cached shape of file name (exact, case-sensitive), reading the file on first use. Null when
// it cannot be opened or holds a bad count or a short or bad sphere (logged); nothing is cached
// then, so a later request reads the file again. Cached shapes live until the program ends.
Shape *load_shape(const char *name);

// A new private copy of the cached shape of file name (source set to it), or null when load_shape
// fails. Allocated with checked_alloc; the owner frees it with free().
Shape *instance_shape(const char *name);

// The file name a shape was loaded under; its bounding radius (ft). Null and 0 for a null shape.
const char *get_shape_name(const Shape *shape);
float get_shape_radius(const Shape *shape);
