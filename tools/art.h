// The toolkit of the model art generator: small vector maths, meshes built from lofts, boxes,
// surfaces of revolution and plates, the ".qm" and ".shp" writers, and pictures painted in
// memory and written as PNG or PPM. Everything is deterministic: no clocks, no random seeds.
#pragma once

#include <math.h>

#include <deque>
#include <string>
#include <vector>

struct V3 {
  float x, y, z;
};
inline V3 v3(float x, float y, float z) { return V3{x, y, z}; }
inline V3 operator+(V3 a, V3 b) { return v3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline V3 operator-(V3 a, V3 b) { return v3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline V3 operator*(V3 a, float s) { return v3(a.x * s, a.y * s, a.z * s); }
inline V3 operator*(float s, V3 a) { return a * s; }
inline V3 operator-(V3 a) { return v3(-a.x, -a.y, -a.z); }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) {
  return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float length(V3 a) { return sqrtf(dot(a, a)); }
inline V3 normalized(V3 a) {
  float l = length(a);
  return l > 0 ? a * (1 / l) : a;
}
inline V3 lerp(V3 a, V3 b, float t) { return a + (b - a) * t; }
inline V3 mirror_x(V3 a) { return v3(-a.x, a.y, a.z); }

// A region of a texture in GL's texture coordinates: s to the right, t down from the top row.
struct UvRect {
  float s0, t0, s1, t1;
};
// The inner part of cell (column, row) of a grid of cells of size cell in a square texture of
// side texture pixels, inset by 2 pixels so that filtering never reaches the neighbours.
UvRect uv_cell(int column, int row, int cell, int texture, int columns = 1, int rows = 1);

enum { kArtBones = 9 };

struct ArtVertex {
  V3 p, n;
  float s, t;
  float w[kArtBones];
};

// One part: one material and its triangles.
struct ArtPart {
  float shininess;    // -1 = chrome
  float brightness;   // chrome brightness k
  float specular[3];  // the specular colour
  std::vector<ArtVertex> vertices;
  std::vector<unsigned> triangles;
};

struct ArtModel {
  int bones = 0;              // 0 = rigid, else kArtBones
  std::deque<ArtPart> parts;  // a deque: references to earlier parts stay valid
  // Starts a part of that material and makes it current.
  ArtPart &part(float shininess, float specular, float brightness = 0);
  ArtPart &current() { return parts.back(); }
};

// A cross-section of a loft: centre, the section's two axes (unit), half extents along them and
// the superellipse exponent (2 = ellipse, larger = boxier).
struct Section {
  V3 c, ax, ay;
  float a, b, e;
};
// A section perpendicular to dir, its y axis toward up.
Section section(V3 c, V3 dir, V3 up, float a, float b, float e = 2);

// Lofts through the sections (at least two) with ring points around each; the surface maps s
// around and t along into the rect. Caps close the ends when asked. Normals point outward.
void loft(ArtPart &part, const std::vector<Section> &sections, int ring, UvRect rect,
          bool cap_start = true, bool cap_end = true);
// A tube of circular sections through points, radius per point.
void tube(ArtPart &part, const std::vector<V3> &points, const std::vector<float> &radii, int ring,
          UvRect rect, V3 up = v3(0, 1, 0), bool caps = true);
// A straight round bar from a to b.
void rod(ArtPart &part, V3 a, V3 b, float radius, int ring, UvRect rect, V3 up = v3(0, 1, 0));
// A box with axes ax, ay, az (unit) and half sizes; each face maps onto the rect.
void box(ArtPart &part, V3 centre, V3 ax, V3 ay, V3 az, float hx, float hy, float hz, UvRect rect);
inline void box(ArtPart &part, V3 centre, float hx, float hy, float hz, UvRect rect) {
  box(part, centre, v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), hx, hy, hz, rect);
}
// A surface of revolution about the x axis through centre: profile points (x, r) in order, a
// closed profile counter-clockwise in the (x, r) plane. Smooth profiles share normals between
// segments; others are shaded flat per segment. s runs around, t along the profile.
void revolve(ArtPart &part, V3 centre, const std::vector<float> &xr, int segments, UvRect rect,
             bool smooth, bool closed);
// A convex polygon (points u, v in its plane, either winding) extruded by thickness along normal =
// cross(eu, ev): both faces map the polygon's bounds onto the rect (flipped_back mirrors the back
// face's s so that a picture reads from both sides).
void slab(ArtPart &part, V3 origin, V3 eu, V3 ev, const std::vector<float> &uv, float thickness,
          UvRect rect, bool flipped_back = true);
// One single-sided quad: bottom-left, bottom-right, top-right, top-left seen from its front,
// the picture of the rect upright on it.
void quad(ArtPart &part, V3 a, V3 b, V3 c, V3 d, UvRect rect);

// Every vertex from index first on gets the weights fn gives for its position.
void set_weights(ArtPart &part, size_t first, void (*fn)(V3 p, float w[kArtBones]));

// Moves every vertex of the model by -origin (to a body's own frame).
void translate_model(ArtModel &model, V3 offset);

// Writes the model as ".qm" text (version 1, or 2 with bones); false on a write error.
bool write_qm(const std::string &path, const ArtModel &model);

// Bounds of every vertex of the model.
void model_bounds(const ArtModel &model, V3 *lo, V3 *hi);

struct ArtSphere {
  V3 c;
  float r = 0, friction = 0, stiffness = 0, damping = 0;
};
bool write_shp(const std::string &path, const std::vector<ArtSphere> &spheres);

// A picture being painted: rows top first, 3 or 4 channels.
struct Canvas {
  int w, h, channels;
  std::vector<unsigned char> px;
  Canvas(int width, int height, int channel_count)
      : w(width),
        h(height),
        channels(channel_count),
        px((size_t)width * height * channel_count, 0) {}
  unsigned char *at(int x, int y) { return &px[((size_t)y * w + x) * channels]; }
  void set(int x, int y, const float rgb[3], float alpha = 1);
  // Blends colour over pixel with coverage a (0..1); alpha channels take the maximum.
  void blend(int x, int y, const float rgb[3], float a);
  void fill(int x0, int y0, int x1, int y1, const float rgb[3]);
};

// A deterministic hash of integer coordinates and a seed, 0..1.
float hash01(int x, int y, int seed);

// Fills a rectangle with a colour varied by fine noise of the given amplitude.
void fill_noise(Canvas &c, int x0, int y0, int x1, int y1, const float rgb[3], float amount,
                int seed);

bool write_png(const std::string &path, const Canvas &canvas);
bool write_ppm(const std::string &path, const Canvas &canvas);

// The generators, each writing its files into the folder out (ending in "/").
bool make_bike_art(const std::string &out);
bool make_wheel_art(const std::string &out);
bool make_rider_art(const std::string &out);
bool make_track_art(const std::string &out);
