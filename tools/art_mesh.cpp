// Mesh building for the model art: lofts, tubes, boxes, surfaces of revolution, slabs and quads,
// with triangles always wound counter-clockwise seen from the side their normals face (the
// game culls back faces), and the ".qm" and ".shp" writers.
#include <stdio.h>
#include <string.h>

#include "tools/art.h"

// Pulls each border in by two texels so that filtering does not reach into the neighbouring cells.
// A 64 texel cell at column 1 of a 256 texel texture covers s from 0.2578 to 0.4922. Columns and
// rows let one rectangle span several cells, with the inset only at its outer border.
UvRect uv_cell(int column, int row, int cell, int texture, int columns, int rows) {
  float inset = 2.0f / texture;
  float size = (float)cell / texture;
  return UvRect{column * size + inset, row * size + inset, (column + columns) * size - inset,
                (row + rows) * size - inset};
}

ArtPart &ArtModel::part(float shininess, float specular, float brightness) {
  ArtPart p;
  p.shininess = shininess;
  p.brightness = brightness;
  p.specular[0] = p.specular[1] = p.specular[2] = specular;
  parts.push_back(p);
  return parts.back();
}

// Returns the index of the new vertex within its part, for use in triangles. The weights start at
// zero and stay so until set_weights runs.
static unsigned add_vertex(ArtPart &part, V3 p, V3 n, float s, float t) {
  ArtVertex v;
  memset(&v, 0, sizeof v);
  v.p = p;
  v.n = normalized(n);
  v.s = s;
  v.t = t;
  part.vertices.push_back(v);
  return (unsigned)part.vertices.size() - 1;
}

// Adds a triangle wound to agree with its vertices' normals; slivers of no area are dropped.
static void add_triangle(ArtPart &part, unsigned a, unsigned b, unsigned c) {
  const ArtVertex &va = part.vertices[a], &vb = part.vertices[b], &vc = part.vertices[c];
  V3 face = cross(vb.p - va.p, vc.p - va.p);
  // The squared cross product is four times the squared area, so this drops triangles below an
  // area of about 5e-8. Their vertices remain, and the indices of the others stay valid.
  if (dot(face, face) < 1e-14f) return;
  // The summed vertex normals decide the front. Swapping two corners reverses the winding, so the
  // builders below may pass corners in either order as long as their normals point outward.
  if (dot(face, va.n + vb.n + vc.n) < 0) {
    unsigned swap = b;
    b = c;
    c = swap;
  }
  part.triangles.push_back(a);
  part.triangles.push_back(b);
  part.triangles.push_back(c);
}

// Builds a frame across dir in which ay is the part of up perpendicular to dir: dir (0,0,1) with
// up (0,1,0) gives ax (1,0,0) and ay (0,1,0). When up runs along dir the cross product vanishes,
// so the z axis and then the x axis stand in for it.
Section section(V3 c, V3 dir, V3 up, float a, float b, float e) {
  V3 d = normalized(dir);
  V3 x = cross(up, d);
  if (length(x) < 1e-4f) x = cross(v3(0, 0, 1), d);
  if (length(x) < 1e-4f) x = cross(v3(1, 0, 0), d);
  x = normalized(x);
  return Section{c, x, cross(d, x), a, b, e};
}

// powf gives NaN for a negative base with a fractional exponent, so the power is taken of the
// magnitude and the sign put back: -0.25 to the power 0.5 gives -0.5.
static float signed_power(float v, float p) {
  float m = powf(fabsf(v), p);
  return v < 0 ? -m : m;
}

// Skins the sections in order. All positions are computed first because each normal needs its
// neighbours in the grid. Fewer than two sections or three ring steps add nothing.
void loft(ArtPart &part, const std::vector<Section> &sections, int ring, UvRect rect,
          bool cap_start, bool cap_end) {
  int m = (int)sections.size();
  if (m < 2 || ring < 3) return;
  // Each row has ring + 1 columns: the last repeats the first position so that the texture seam
  // can carry both s0 and s1.
  std::vector<V3> grid((size_t)m * (ring + 1)), analytic((size_t)m * (ring + 1));
  for (int i = 0; i < m; i++) {
    const Section &sec = sections[i];
    for (int j = 0; j <= ring; j++) {
      // The modulo gives the last column exactly the angle of the first, so rounding cannot open a
      // crack at the seam.
      float theta = 6.2831853f * (j % ring) / ring;
      float cs = cosf(theta), sn = sinf(theta);
      // Traces the superellipse |x/a|^e + |y/b|^e = 1. An e of 2 gives a plain ellipse; at 45
      // degrees an e of 4 moves the point from 0.707 to 0.841 of each half-width, towards a
      // rounded box.
      float px = signed_power(cs, 2 / sec.e), py = signed_power(sn, 2 / sec.e);
      grid[(size_t)i * (ring + 1) + j] = sec.c + sec.ax * (sec.a * px) + sec.ay * (sec.b * py);
      // The outward normal follows the gradient of that curve. The floor on the half-widths avoids
      // dividing by zero where a section shrinks to a point.
      float nx = signed_power(px, sec.e - 1) / (sec.a > 1e-6f ? sec.a : 1e-6f);
      float ny = signed_power(py, sec.e - 1) / (sec.b > 1e-6f ? sec.b : 1e-6f);
      analytic[(size_t)i * (ring + 1) + j] = normalized(sec.ax * nx + sec.ay * ny);
    }
  }
  size_t first = part.vertices.size();
  for (int i = 0; i < m; i++) {
    for (int j = 0; j <= ring; j++) {
      const V3 *row = &grid[(size_t)i * (ring + 1)];
      // Wrapping both neighbours gives the seam's two columns the same normal, so no shading line
      // shows there.
      V3 around = row[(j + 1) % ring] - row[(j + ring - 1) % ring];
      // The first and last sections have a neighbour on one side only, so there the difference is
      // taken from the section itself.
      V3 along = grid[(size_t)(i + 1 < m ? i + 1 : i) * (ring + 1) + j] -
                 grid[(size_t)(i > 0 ? i - 1 : i) * (ring + 1) + j];
      V3 want = analytic[(size_t)i * (ring + 1) + j];
      V3 n = cross(around, along);
      // On a ring shrunk to a point, around is zero and the cross product says nothing, so the
      // analytic normal is used.
      if (length(n) < 1e-7f) n = want;
      // The sign of the cross product depends on which way the sections advance; the analytic
      // normal points away from the centre and settles it.
      if (dot(n, want) < 0) n = -n;
      // t advances by section index and not by distance, so unevenly spaced sections stretch the
      // texture.
      add_vertex(part, row[j], n, rect.s0 + (rect.s1 - rect.s0) * j / ring,
                 rect.t0 + (rect.t1 - rect.t0) * i / (m - 1));
    }
  }
  for (int i = 0; i + 1 < m; i++) {
    for (int j = 0; j < ring; j++) {
      // a and b are neighbours on one ring, c and d the same columns on the next. With ring = 8 a
      // row holds 9 vertices, so a = 0 pairs with c = 9.
      unsigned a = (unsigned)(first + (size_t)i * (ring + 1) + j), b = a + 1;
      unsigned c = a + ring + 1, d = c + 1;
      add_triangle(part, a, b, d);
      add_triangle(part, a, d, c);
    }
  }
  float sc = (rect.s0 + rect.s1) / 2, tc = (rect.t0 + rect.t1) / 2;
  // Caps get vertices of their own with one flat normal, which keeps the rim a hard edge. They all
  // take the colour at the middle of the rectangle.
  for (int end = 0; end < 2; end++) {
    if (end == 0 ? !cap_start : !cap_end) continue;
    int i = end == 0 ? 0 : m - 1;
    V3 spine = sections[end == 0 ? 1 : m - 1].c - sections[end == 0 ? 0 : m - 2].c;
    // When the two end centres coincide there is no spine to follow; for a frame made by
    // section(), ax cross ay gives back its direction.
    if (length(spine) < 1e-6f) spine = cross(sections[i].ax, sections[i].ay);
    V3 n = normalized(end == 0 ? -spine : spine);
    unsigned centre = add_vertex(part, sections[i].c, n, sc, tc);
    unsigned start = (unsigned)part.vertices.size();
    for (int j = 0; j < ring; j++) add_vertex(part, grid[(size_t)i * (ring + 1) + j], n, sc, tc);
    for (int j = 0; j < ring; j++) add_triangle(part, centre, start + j, start + (j + 1) % ring);
  }
}

// Needs a radius for each point. One section is placed at each point and loft does the skinning;
// fewer than two points add nothing.
void tube(ArtPart &part, const std::vector<V3> &points, const std::vector<float> &radii, int ring,
          UvRect rect, V3 up, bool caps) {
  size_t n = points.size();
  if (n < 2) return;
  std::vector<Section> sections;
  V3 carried = up;
  for (size_t i = 0; i < n; i++) {
    V3 in = i > 0 ? normalized(points[i] - points[i - 1]) : v3(0, 0, 0);
    V3 out = i + 1 < n ? normalized(points[i + 1] - points[i]) : v3(0, 0, 0);
    // Sums the unit directions in and out, so a joint is cut along its bisector: a bend from +x to
    // +y gets a section facing 45 degrees between them.
    V3 dir = normalized(in + out);
    if (length(dir) < 1e-4f) dir = out.x != 0 || out.y != 0 || out.z != 0 ? out : in;
    Section s = section(points[i], dir, carried, radii[i], radii[i], 2);
    carried = s.ay;  // carry the up axis along so that a bending tube does not twist
    sections.push_back(s);
  }
  loft(part, sections, ring, rect, caps, caps);
}

void rod(ArtPart &part, V3 a, V3 b, float radius, int ring, UvRect rect, V3 up) {
  tube(part, {a, b}, {radius, radius}, ring, rect, up, true);
}

// The half sizes scale the axes, which should be perpendicular. Each face has its own four
// vertices, so edges stay hard, and each shows the whole rectangle.
void box(ArtPart &part, V3 centre, V3 ax, V3 ay, V3 az, float hx, float hy, float hz, UvRect rect) {
  V3 axes[3] = {ax * hx, ay * hy, az * hz};
  for (int face = 0; face < 6; face++) {
    int k = face / 2;
    float sign = face % 2 ? -1.0f : 1.0f;
    // Faces come in pairs along one axis, with the other two spanning the face: face 3 has k = 1
    // and a negative sign, so n is -ay while u and v follow az and ax. add_triangle corrects the
    // winding on the mirrored faces.
    V3 n = axes[k] * sign, u = axes[(k + 1) % 3], v = axes[(k + 2) % 3];
    V3 c = centre + n;
    unsigned a = add_vertex(part, c - u - v, n, rect.s0, rect.t1);
    unsigned b = add_vertex(part, c + u - v, n, rect.s1, rect.t1);
    unsigned d = add_vertex(part, c + u + v, n, rect.s1, rect.t0);
    unsigned e = add_vertex(part, c - u + v, n, rect.s0, rect.t0);
    add_triangle(part, a, b, d);
    add_triangle(part, a, d, e);
  }
}

// xr holds (x, r) pairs, turned around an axis through centre parallel to x. The side that faces
// out follows from the order of the profile: running towards smaller x at constant r gives normals
// away from the axis, running towards larger x gives normals towards it. closed also joins the
// last point to the first.
void revolve(ArtPart &part, V3 centre, const std::vector<float> &xr, int segments, UvRect rect,
             bool smooth, bool closed) {
  int count = (int)xr.size() / 2;
  if (count < 2 || segments < 3) return;
  int edges = closed ? count : count - 1;
  // along[i] is the profile length up to point i. The extra last entry counts the edge back to the
  // start and matters only for a closed profile.
  std::vector<float> along(count + 1, 0);
  for (int i = 0; i < count; i++) {
    int k = (i + 1) % count;
    along[i + 1] = along[i] + hypotf(xr[2 * k] - xr[2 * i], xr[2 * k + 1] - xr[2 * i + 1]);
  }
  // Dividing by the total spreads t by length: edges of 1 and 3 put their shared point at 0.25. A
  // profile of no length divides by 1 instead of 0.
  float total = along[edges] > 0 ? along[edges] : 1;
  // One row of vertices around the axis for profile point (x, r) with profile normal (nx, nr).
  auto row = [&](float x, float r, float nx, float nr, float t) {
    unsigned first = (unsigned)part.vertices.size();
    for (int k = 0; k <= segments; k++) {
      float phi = 6.2831853f * (k % segments) / segments;
      float c = cosf(phi), s = sinf(phi);
      add_vertex(part, centre + v3(x, r * c, r * s), v3(nx, nr * c, nr * s),
                 rect.s0 + (rect.s1 - rect.s0) * k / segments, rect.t0 + (rect.t1 - rect.t0) * t);
    }
    return first;
  };
  // Turns the edge by a quarter: from (1, 0.5) to (0, 0.5), dx is -1 and the normal is (0, 1),
  // straight away from the axis. An edge of no length gets that same normal.
  auto edge_normal = [&](int i, float *nx, float *nr) {
    int k = (i + 1) % count;
    float dx = xr[2 * k] - xr[2 * i], dr = xr[2 * k + 1] - xr[2 * i + 1];
    float l = hypotf(dx, dr);
    *nx = l > 0 ? dr / l : 0;
    *nr = l > 0 ? -dx / l : 1;
  };
  // Joins two rows of segments + 1 vertices. The winding comes from the row normals through
  // add_triangle.
  auto stitch = [&](unsigned a, unsigned b) {
    for (int k = 0; k < segments; k++) {
      add_triangle(part, a + k, a + k + 1, b + k + 1);
      add_triangle(part, a + k, b + k + 1, b + k);
    }
  };
  if (smooth) {
    std::vector<unsigned> rows;
    // One more row than edges: on a closed profile the last row returns to point 0 with the same
    // normal but t = 1, so the texture ends cleanly there.
    for (int i = 0; i <= edges; i++) {
      int p = i % count;
      float nx = 0, nr = 0, ax, ar;
      // Sums the unit normals of the edges meeting at the point; the ends of an open profile have
      // just one. add_vertex brings the sum back to unit length.
      if (closed || i > 0) {
        edge_normal((p + count - 1) % count, &ax, &ar);
        nx += ax;
        nr += ar;
      }
      if (closed || i < edges) {
        edge_normal(p, &ax, &ar);
        nx += ax;
        nr += ar;
      }
      rows.push_back(row(xr[2 * p], xr[2 * p + 1], nx, nr, along[i] / total));
    }
    for (int i = 0; i < edges; i++) stitch(rows[i], rows[i + 1]);
    return;
  }
  // Without smoothing each edge gets two rows of its own, so inner profile points appear twice
  // with different normals and show as creases.
  for (int i = 0; i < edges; i++) {
    int k = (i + 1) % count;
    float nx, nr;
    edge_normal(i, &nx, &nr);
    unsigned a = row(xr[2 * i], xr[2 * i + 1], nx, nr, along[i] / total);
    unsigned b = row(xr[2 * k], xr[2 * k + 1], nx, nr, along[i + 1] / total);
    stitch(a, b);
  }
}

// Makes a plate from an outline of (u, v) pairs along eu and ev, with half the thickness on each
// side of the plane through origin. Fewer than three points add nothing.
void slab(ArtPart &part, V3 origin, V3 eu, V3 ev, const std::vector<float> &uv, float thickness,
          UvRect rect, bool flipped_back) {
  int count = (int)uv.size() / 2;
  if (count < 3) return;
  double area = 0;
  for (int i = 0; i < count; i++) {
    int k = (i + 1) % count;
    // The shoelace sum is twice the signed area, positive for a counter-clockwise outline: the
    // unit square gives 2.
    area += (double)uv[2 * i] * uv[2 * k + 1] - (double)uv[2 * k] * uv[2 * i + 1];
  }
  if (area < 0) {  // clockwise: walk it the other way round
    std::vector<float> reversed;
    for (int i = count - 1; i >= 0; i--) {
      reversed.push_back(uv[2 * i]);
      reversed.push_back(uv[2 * i + 1]);
    }
    // The reversed outline has positive area, so this recurses only once.
    slab(part, origin, eu, ev, reversed, thickness, rect, flipped_back);
    return;
  }
  V3 n = normalized(cross(eu, ev));
  float umin = uv[0], umax = uv[0], vmin = uv[1], vmax = uv[1];
  for (int i = 1; i < count; i++) {
    umin = fminf(umin, uv[2 * i]);
    umax = fmaxf(umax, uv[2 * i]);
    vmin = fminf(vmin, uv[2 * i + 1]);
    vmax = fmaxf(vmax, uv[2 * i + 1]);
  }
  // side is 1 for the front face, -1 for the back and 0 for the middle plane.
  auto point = [&](int i, float side) {
    return origin + eu * uv[2 * i] + ev * uv[2 * i + 1] + n * (side * thickness / 2);
  };
  for (int side = 0; side < 2; side++) {
    float sign = side == 0 ? 1.0f : -1.0f;
    unsigned first = (unsigned)part.vertices.size();
    for (int i = 0; i < count; i++) {
      float fs = (uv[2 * i] - umin) / (umax - umin > 0 ? umax - umin : 1);
      // t grows downwards, so the highest v takes t0. An outline with no extent divides by 1.
      float ft = (vmax - uv[2 * i + 1]) / (vmax - vmin > 0 ? vmax - vmin : 1);
      // Seen from behind, s runs the other way; mirroring it makes the picture read correctly on
      // the back too.
      if (side == 1 && flipped_back) fs = 1 - fs;
      add_vertex(part, point(i, sign), n * sign, rect.s0 + (rect.s1 - rect.s0) * fs,
                 rect.t0 + (rect.t1 - rect.t0) * ft);
    }
    // The fan starts at the first corner, so the outline must be convex or at least fully visible
    // from that corner.
    for (int i = 1; i + 1 < count; i++) add_triangle(part, first, first + i, first + i + 1);
  }
  // The rim takes a single colour from the middle of the rectangle's width, 5 percent below its t0
  // edge.
  float sc = (rect.s0 + rect.s1) / 2, tc = rect.t0 + (rect.t1 - rect.t0) * 0.05f;
  for (int i = 0; i < count; i++) {
    int k = (i + 1) % count;
    V3 edge = point(k, 0) - point(i, 0);
    V3 out = normalized(cross(edge, n));
    // The polygon runs counter-clockwise about n, so edge x n points out of it.
    unsigned a = add_vertex(part, point(i, 1), out, sc, tc);
    unsigned b = add_vertex(part, point(k, 1), out, sc, tc);
    unsigned c = add_vertex(part, point(k, -1), out, sc, tc);
    unsigned d = add_vertex(part, point(i, -1), out, sc, tc);
    add_triangle(part, a, b, c);
    add_triangle(part, a, c, d);
  }
}

// The front is the side from which a, b, c run counter-clockwise, with a at the bottom left of the
// picture and c at the top right. The normal comes from those three alone, so d should lie in
// their plane.
void quad(ArtPart &part, V3 a, V3 b, V3 c, V3 d, UvRect rect) {
  V3 n = normalized(cross(b - a, c - a));
  unsigned ia = add_vertex(part, a, n, rect.s0, rect.t1);
  unsigned ib = add_vertex(part, b, n, rect.s1, rect.t1);
  unsigned ic = add_vertex(part, c, n, rect.s1, rect.t0);
  unsigned id = add_vertex(part, d, n, rect.s0, rect.t0);
  add_triangle(part, ia, ib, ic);
  add_triangle(part, ia, ic, id);
}

// Covers the vertices from first to the end: note the vertex count before building a piece and
// pass it here afterwards. Weights are cleared first, so fn need only fill in the bones that
// count. It sees the positions as they are now; moving the model later leaves the weights
// unchanged.
void set_weights(ArtPart &part, size_t first, void (*fn)(V3 p, float w[kArtBones])) {
  for (size_t i = first; i < part.vertices.size(); i++) {
    ArtVertex &v = part.vertices[i];
    memset(v.w, 0, sizeof v.w);
    fn(v.p, v.w);
  }
}

void translate_model(ArtModel &model, V3 offset) {
  for (ArtPart &part : model.parts)
    for (ArtVertex &v : part.vertices) v.p = v.p + offset;
}

// A model without vertices leaves lo at 1e30 and hi at -1e30, so lo above hi marks an empty
// result.
void model_bounds(const ArtModel &model, V3 *lo, V3 *hi) {
  *lo = v3(1e30f, 1e30f, 1e30f);
  *hi = v3(-1e30f, -1e30f, -1e30f);
  for (const ArtPart &part : model.parts) {
    for (const ArtVertex &v : part.vertices) {
      *lo = v3(fminf(lo->x, v.p.x), fminf(lo->y, v.p.y), fminf(lo->z, v.p.z));
      *hi = v3(fmaxf(hi->x, v.p.x), fmaxf(hi->y, v.p.y), fmaxf(hi->z, v.p.z));
    }
  }
}

// Prints a number with four decimals and no negative zero, so that output never depends on
// the sign of a rounding residue.
static void put_number(FILE *f, float v, const char *format) {
  char text[64];
  snprintf(text, sizeof text, format, v);
  // Tests the printed text, since rounding decides: with four decimals -0.00003 prints as
  // "-0.0000" and loses its sign, while -0.00006 stays "-0.0001". The move includes the
  // terminator.
  if (text[0] == '-' && strspn(text + 1, "0.") == strlen(text + 1))
    memmove(text, text + 1, strlen(text));
  fputs(text, f);
}

// Writes each part as a line with its material and counts, then its vertices, then its triangles,
// whose indices start from 0 again in each part.
bool write_qm(const std::string &path, const ArtModel &model) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  if (model.bones)
    fprintf(f, "QM2 %d rider\n", model.bones);
  else
    fprintf(f, "QM1\n");
  for (const ArtPart &part : model.parts) {
    fprintf(f, "%g %g %g %g %g %d %d\n", part.shininess, part.brightness, part.specular[0],
            part.specular[1], part.specular[2], (int)part.vertices.size(),
            (int)part.triangles.size() / 3);
    for (const ArtVertex &v : part.vertices) {
      // t is measured from the top in the builders above and is flipped here to run from the
      // bottom.
      const float values[8] = {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.s, 1 - v.t};
      for (int k = 0; k < 8; k++) {
        if (k) fputc(' ', f);
        put_number(f, values[k], k < 6 ? "%.4f" : "%.5f");
      }
      // Without bones this adds nothing, so a QM1 vertex line holds eight numbers; otherwise one
      // weight per bone follows.
      for (int b = 0; b < model.bones; b++) {
        fputc(' ', f);
        put_number(f, v.w[b], "%.3f");
      }
      fputc('\n', f);
    }
    for (size_t i = 0; i < part.triangles.size(); i += 3)
      fprintf(f, "%u %u %u\n", part.triangles[i], part.triangles[i + 1], part.triangles[i + 2]);
  }
  return fclose(f) == 0;
}

// Writes the number of spheres, then one line for each: centre, radius, friction, stiffness and
// damping.
bool write_shp(const std::string &path, const std::vector<ArtSphere> &spheres) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "%d\n", (int)spheres.size());
  for (const ArtSphere &s : spheres) {
    put_number(f, s.c.x, "%.4f");
    fputc(' ', f);
    put_number(f, s.c.y, "%.4f");
    fputc(' ', f);
    put_number(f, s.c.z, "%.4f");
    fprintf(f, " %.4f %.3f %.1f %.1f\n", s.r, s.friction, s.stiffness, s.damping);
  }
  return fclose(f) == 0;
}
