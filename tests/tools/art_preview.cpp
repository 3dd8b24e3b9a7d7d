// Writes a POV-Ray scene of a generated bike in its model pose with the rider posed on it (arms
// to the grips, feet on the pegs, head looking ahead, as the bike drawing poses them), or of one
// statue model, using the game's model reader and its mesh2 export. Used to look at the art and
// by the art test, which renders the scene with povray.
//
//   art_preview <data folder> bike <stem> <texture> <scene.pov> <camera x y z> <look x y z>
//   art_preview <data folder> statue <model> <texture> <scene.pov> <camera x y z> <look x y z>
//   art_preview <data folder> gate <stem> <texture> <scene.pov> <camera x y z> <look x y z>
// (the bike with a raised start gate ahead of it)
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "services/model.h"
#include "services/vfs.h"

namespace {

struct P3 {
  float x, y, z;
};
P3 add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 mul(P3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 cross(P3 a, P3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float len(P3 a) { return sqrtf(dot(a, a)); }
P3 unit(P3 a) { return mul(a, 1 / len(a)); }

// The model pose of every built-in bike, and the rider points of the bike drawing.
const P3 kFrame = {0, 1.98f, 3.6f}, kForkUpper = {0, 2.9f, 2.16f}, kForkLower = {0, 1.77f, 1.59f};
const P3 kSwingarm = {0, 1.34f, 4.99f}, kFront = {0, 1.09f, 1.11f}, kRear = {0, 1.04f, 6};
const P3 kRiderBody = {0, 4.5f, 4.12f};
const P3 kLook = {0, 0.808383f, -0.943369f}, kShoulder = {0.556f, 0.580375f, -0.654514f};
const P3 kHip = {0.269f, -0.570887f, 0.670607f}, kGrip = {1.097f, 1.145f, 0.753f};
const P3 kPeg = {0.6f, -0.557f, 0.584f};
const float kRest[9][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},   {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   {0, -0.88f, 0.01f}};

// The rider body: position and rotation columns.
P3 body_pos = kRiderBody, body_x = {1, 0, 0}, body_y = {0, 1, 0}, body_z = {0, 0, 1};
P3 body_point(P3 p) {
  return add(body_pos, add(mul(body_x, p.x), add(mul(body_y, p.y), mul(body_z, p.z))));
}
P3 mirror(P3 p) { return {-p.x, p.y, p.z}; }

P3 solve_two_bone(P3 start, float a, P3 end, float b, P3 hint) {
  P3 d = sub(end, start);
  float f = len(d);
  P3 n = mul(d, 1 / f);
  if (f > 0.95f * (a + b)) f = 0.95f * (a + b);
  float g = (a * a + f * f - b * b) / (2 * f);
  P3 t = sub(hint, start);
  t = unit(sub(t, mul(n, dot(t, n))));
  return add(start, add(mul(n, g), mul(t, sqrtf(a * a - g * g))));
}

float pivots[27], offsets[27], matrices[81];
void set_bone(int b, P3 pivot, P3 x, P3 y, P3 z) {
  const P3 cols[3] = {x, y, z};
  offsets[3 * b] = pivot.x;
  offsets[3 * b + 1] = pivot.y;
  offsets[3 * b + 2] = pivot.z;
  for (int c = 0; c < 3; c++) {
    matrices[9 * b + 3 * c] = cols[c].x;
    matrices[9 * b + 3 * c + 1] = cols[c].y;
    matrices[9 * b + 3 * c + 2] = cols[c].z;
  }
}

// The rider leans back when the shoulders come near the bars, then the nine bones.
void pose_rider() {
  P3 a = body_point({0, kShoulder.y, kShoulder.z}), b = add(kForkUpper, {0, kGrip.y, kGrip.z});
  float w = 1.25f - len(sub(a, b));
  w = w < 0 ? 0 : w > 1 ? 1 : w;
  if (w > 0) {
    P3 hip_before = body_point(mirror(kHip));
    P3 y1 = unit(add(body_y, mul(body_z, 0.375f * w)));
    P3 z1 = cross(body_x, y1);
    body_y = cross(z1, body_x);
    body_z = z1;
    body_pos = add(body_pos, sub(hip_before, body_point(mirror(kHip))));
  }
  for (int i = 0; i < 9; i++)
    for (int k = 0; k < 3; k++) pivots[3 * i + k] = kRest[i][k];
  P3 spine = sub(body_point({0, kShoulder.y, kShoulder.z}), body_point({0, kHip.y, kHip.z}));
  P3 p0 = body_point({0, kHip.y, kHip.z});
  P3 ty = unit(spine), tx = body_x;
  set_bone(8, p0, tx, ty, cross(tx, ty));
  P3 sl = body_point(mirror(kShoulder)), sr = body_point(kShoulder);
  P3 gl = add(kForkUpper, mirror(kGrip)), gr = add(kForkUpper, kGrip);
  P3 ds = sub(sr, sl), dg = sub(gr, gl);
  P3 hint_l = sub(
      body_point({-kShoulder.x - 0.5f, kShoulder.y - (1.5f * fmaxf(ds.y, 0) + 1), kShoulder.z + 2}),
      dg);
  P3 el = solve_two_bone(sl, 0.9f, gl, 1.15f, hint_l);
  P3 u = unit(sub(sl, el)), wv = unit(cross(u, spine));
  set_bone(2, sl, u, cross(wv, u), wv);
  u = unit(sub(el, gl));
  P3 v = unit(cross(sub(gl, gr), u));
  set_bone(0, el, u, v, cross(u, v));
  P3 hint_r = add(body_point({kShoulder.x + 0.5f, kShoulder.y - (1.5f * fmaxf(-ds.y, 0) + 0.9f),
                              kShoulder.z + 2}),
                  dg);
  P3 er = solve_two_bone(sr, 0.9f, gr, 1.15f, hint_r);
  u = unit(sub(er, sr));
  wv = unit(cross(u, spine));
  set_bone(3, sr, u, cross(wv, u), wv);
  u = unit(sub(gr, er));
  v = unit(cross(sub(gr, gl), u));
  set_bone(1, er, u, v, cross(u, v));
  P3 hl = body_point(mirror(kHip)), hr = body_point(kHip), dh = sub(hr, hl);
  for (int side = 0; side < 2; side++) {
    P3 hip = side ? hr : hl;
    P3 foot = add(kFrame, side ? kPeg : mirror(kPeg));
    P3 hint = body_point({side ? kHip.x + 0.5f : -kHip.x - 0.5f, kHip.y, kHip.z - 2});
    P3 knee = solve_two_bone(hip, 1.328f, foot, 1.701f, hint);
    P3 tv = unit(sub(hip, knee)), tw = unit(cross(dh, tv));
    set_bone(side ? 7 : 6, hip, cross(tv, tw), tv, tw);
    P3 sv = unit(sub(knee, foot)), sw = unit(cross(dh, sv));
    set_bone(side ? 5 : 4, knee, cross(sv, sw), sv, sw);
  }
}

// The head frame of a rider at rest: looking ahead and a little down.
void head_frame(P3 *position, P3 cols[3]) {
  *position = body_point(kLook);
  P3 z = body_z, y = body_y;
  float s = sqrtf(z.x * z.x + z.z * z.z);
  P3 d = unit({z.x, fmaxf(0, s * (60 - s) * 0.0058333f) + 0.25f * s, z.z});
  P3 u1 = mul(sub(mul(y, 1.5f), z), 0.5547002f), u2 = mul(add(mul(y, 1.5f), z), 0.5547002f);
  P3 up = {0, 1, 0}, e = sub(up, u1);
  P3 t = len(e) > 0.5f ? add(u1, mul(e, 0.5f / len(e))) : up;
  P3 d1 = add(d, mul(u1, 2 * dot(d, u1)));
  P3 f = sub(d1, u2);
  if (len(f) > 0.75f) d1 = add(u2, mul(f, 0.75f / len(f)));
  P3 d2 = sub(d1, mul(u1, (2.0f / 3) * dot(d1, u1)));
  P3 x1 = cross(t, d2), y1 = cross(d2, x1);
  cols[0] = unit(x1);
  cols[1] = unit(y1);
  cols[2] = unit(d2);
}

// Moves a part (its drawn arrays) by rotation columns then offset.
void place(ModelPart *part, P3 offset, const P3 cols[3]) {
  for (int i = 0; i < part->vertex_count; i++) {
    float *p = part->positions + 3 * i, *n = part->normals + 3 * i;
    P3 q = add(mul(cols[0], p[0]), add(mul(cols[1], p[1]), mul(cols[2], p[2])));
    P3 m = add(mul(cols[0], n[0]), add(mul(cols[1], n[1]), mul(cols[2], n[2])));
    p[0] = q.x + offset.x;
    p[1] = q.y + offset.y;
    p[2] = q.z + offset.z;
    n[0] = m.x;
    n[1] = m.y;
    n[2] = m.z;
  }
}

int mesh_count;
bool write_model(VfsFile *scene, const std::string &path, const std::string &texture, P3 offset,
                 const P3 *cols, bool skinned) {
  ModelPart *model = model_read(path.c_str());
  if (!model) {
    fprintf(stderr, "art_preview: can't read %s\n", path.c_str());
    return false;
  }
  const P3 identity[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (ModelPart *part = model; part; part = part->next) {
    if (part->shininess == -1) continue;  // chrome only shows in the game's reflection pass
    if (skinned)
      model_part_skin(part, pivots, offsets, matrices, 9);
    else
      place(part, offset, cols ? cols : identity);
    vfs_printf(scene, "#declare _mesh%d = ", mesh_count);
    model_write_pov_mesh2(part, scene);
    float specular = part->colour[0] * 0.5f;
    const char *type =
        texture.size() >= 4 && !texture.compare(texture.size() - 4, 4, ".ppm") ? "ppm" : "png";
    vfs_printf(scene,
               "object { _mesh%d texture { uv_mapping pigment { image_map { %s \"%s\" "
               "interpolate 2 } } finish { ambient 0.25 diffuse 0.75 specular %.2f } "
               "scale <1,-1,1> } }\n",
               mesh_count, type, texture.c_str(), specular);
    mesh_count++;
  }
  model_parts_free(model);
  return true;
}

// A 128 x 128 number plate as the game makes one: white digits on transparent.
bool write_plate_picture(const std::string &path) {
  static const char *digits[2] = {"010110010010111", "111001111100111"};  // "1", "2" in 3 x 5
  std::vector<unsigned char> rgba(128 * 128 * 4, 0);
  for (int d = 0; d < 2; d++)
    for (int gy = 0; gy < 5; gy++)
      for (int gx = 0; gx < 3; gx++)
        if (digits[d][gy * 3 + gx] == '1')
          for (int y = 24 + gy * 16; y < 24 + (gy + 1) * 16; y++)
            for (int x = 14 + d * 56 + gx * 16; x < 14 + d * 56 + (gx + 1) * 16; x++)
              for (int k = 0; k < 4; k++) rgba[(y * 128 + x) * 4 + k] = 255;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, 128, 128, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < 128; y++) png_write_row(png, &rgba[y * 128 * 4]);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 12) {
    fprintf(stderr,
            "usage: art_preview <data> bike|statue <stem|model> <texture> <scene.pov> "
            "<camera x y z> <look x y z>\n");
    return 2;
  }
  std::string data = std::string(argv[1]) + "/", kind = argv[2], name = argv[3];
  std::string texture = data + argv[4], out = argv[5];
  VfsFile *scene = vfs_open(out.c_str(), "wb");
  if (!scene) return 1;
  vfs_printf(scene,
             // The game's frame is right-handed, POV-Ray's left-handed: the camera's right
             // vector turned round keeps the picture the way the game shows it.
             "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n"
             "camera { right -x * image_width / image_height location <%s, %s, %s> "
             "look_at <%s, %s, %s> angle 40 }\n"
             "light_source { <30, 60, -40> color rgb 1.1 }\n"
             "light_source { <-40, 30, 30> color rgb 0.4 shadowless }\n"
             "sky_sphere { pigment { gradient y color_map { [0 color rgb <0.75, 0.85, 1>] "
             "[1 color rgb <0.3, 0.5, 0.9>] } } }\n"
             "plane { y, 0 pigment { checker color rgb <0.45, 0.36, 0.25> color rgb "
             "<0.5, 0.41, 0.29> scale 2 } }\n",
             argv[6], argv[7], argv[8], argv[9], argv[10], argv[11]);
  bool ok = true;
  if (kind == "statue") {
    ok = write_model(scene, data + name, texture, {0, 0, 0}, NULL, false);
  } else {
    if (kind == "gate") {
      // The start gate raised, 3 ft ahead of a starting gate whose bike stands 0.625 ft
      // behind it: the statue turned by 3 pi / 16 about its x axis, as the race raises it.
      float a = 3 * 3.14159265f / 16;
      const P3 raised[3] = {{1, 0, 0}, {0, cosf(a), -sinf(a)}, {0, sinf(a), cosf(a)}};
      ok = write_model(scene, data + "startgate.qm", data + "startgate.ppm", {0, 0, -3.625f},
                       raised, false);
    }
    std::string plate = out + ".plate.png";
    ok = write_plate_picture(plate);
    std::string wheels = data + "wheels.png", gear = data + "rider_body.png";
    std::string stem = data + name;
    ok = ok && write_model(scene, stem + "_frame.qm", texture, kFrame, NULL, false) &&
         write_model(scene, stem + "_fork_upper.qm", texture, kForkUpper, NULL, false) &&
         write_model(scene, stem + "_fork_lower.qm", texture, kForkLower, NULL, false) &&
         write_model(scene, stem + "_swingarm.qm", texture, kSwingarm, NULL, false) &&
         write_model(scene, stem + "_side_plates.qm", plate, kFrame, NULL, false) &&
         write_model(scene, stem + "_front_plate.qm", plate, kForkUpper, NULL, false) &&
         write_model(scene, data + "front_wheel.qm", wheels, kFront, NULL, false) &&
         write_model(scene, data + "rear_wheel.qm", wheels, kRear, NULL, false);
    pose_rider();
    P3 head, cols[3];
    head_frame(&head, cols);
    ok = ok && write_model(scene, data + "rider_body.qm", gear, {0, 0, 0}, NULL, true) &&
         write_model(scene, data + "rider_plate.qm", plate, {0, 0, 0}, NULL, true) &&
         write_model(scene, data + "rider_head.qm", data + "rider_head.png", head, cols, false);
  }
  vfs_close(scene);
  return ok ? 0 : 1;
}
