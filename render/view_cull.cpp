// What the view can see: spheres against the view's frustum, so that a bike or statue wholly
// outside it costs no GL work. The tests are conservative: whatever is skipped could not have
// reached a pixel, so the picture is the same with or without them.
#include <math.h>

#include "render/bike_draw.h"
#include "render/render_local.h"
#include "render/scene.h"
#include "services/model.h"
#include "sim/bike.h"

namespace {

constexpr float kNear = 0.25f, kFar = 5000;
// Float rounding in the matrices GL builds from the same numbers: a hair more, never less (ft,
// and a share of the distance from the eye).
constexpr float kSlack = 0.01f, kRelativeSlack = 1e-4f;

float distance(const float a[3], const float b[3]) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The farthest any vertex of a skinned model is from the rest pivot of a bone it is weighted
// to: each bone turns that offset about its posed pivot (the bones' matrices are rotations), and
// a posed vertex is the weighted mean of the results. Every level of detail counts, since the
// one drawn depends on the distance: a coarse variant may reach farther than the full model.
// Worked out once per model (the rest copy never changes), and again when the cache may have
// given the address to another model.
float skin_reach(const ModelPart *model, const float (*rest)[3]) {
  struct Known {
    const ModelPart *model;
    int generation;
    float reach;
  };
  static Known known[8];
  static int next;
  for (const Known &k : known)
    if (k.model == model && k.generation == model_generation) return k.reach;
  float reach = 0;
  for (const ModelPart *level = model; level; level = level->next_lod)
    for (const ModelPart *part = level; part; part = part->next) {
      if (part->bone_count != kRiderBones) continue;
      const float *p = part->positions + 3 * (size_t)part->vertex_count;
      const float *w = part->weights;
      for (int v = 0; v < part->vertex_count; v++, p += 3, w += kRiderBones)
        for (int b = 0; b < kRiderBones; b++) {
          if (!(w[b] > 0)) continue;
          float d = distance(p, rest[b]);
          if (d > reach) reach = d;
        }
    }
  known[next] = Known{model, model_generation, reach};
  next = (next + 1) % 8;
  return reach;
}

int body_part_in_view(const ModelPart *model, dBodyID body) {
  if (!model || !body) return 0;
  const dReal *p = dBodyGetPosition(body);
  const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
  return sphere_in_view(centre, model_radius(model));
}

// A posed vertex lies within the reach of its bones' posed pivots, and so does every weighted
// mean of such points: one sphere about the drawn frame's origin holds them all.
int posed_in_view(const ModelPart *model, const RiderFrame &frame, const RiderPose &pose,
                  const float (*rest)[3]) {
  if (!model) return 0;
  float spread = 0;
  for (int b = 0; b < kRiderBones; b++) {
    float d = distance(pose.pivots[b], frame.position);
    if (d > spread) spread = d;
  }
  return sphere_in_view(frame.position, spread + skin_reach(model, rest));
}

}  // namespace

int view_culling;

int sphere_in_view(const float centre[3], float radius) {
  if (!view_culling) return 1;
  const float *r = view_camera.rotation;
  float d[3] = {centre[0] - view_camera.position[0], centre[1] - view_camera.position[1],
                centre[2] - view_camera.position[2]};
  // Eye coordinates: the camera looks along -z.
  float x = r[0] * d[0] + r[3] * d[1] + r[6] * d[2];
  float y = r[1] * d[0] + r[4] * d[1] + r[7] * d[2];
  float z = r[2] * d[0] + r[5] * d[1] + r[8] * d[2];
  float reach = radius + kSlack + kRelativeSlack * sqrtf(x * x + y * y + z * z);
  if (z - reach > -kNear || -z - reach > kFar) return 0;
  float hw = view_half_width, hh = view_half_height;
  float side_w = sqrtf(1 + hw * hw), side_h = sqrtf(1 + hh * hh);
  // Signed distances beyond the four side planes |x| = -z hw and |y| = -z hh.
  if ((fabsf(x) + z * hw) / side_w > reach) return 0;
  if ((fabsf(y) + z * hh) / side_h > reach) return 0;
  return 1;
}

int model_in_view(const ModelPart *model, const float position[3], const float rotation[9]) {
  float stretch = 1;
  for (int c = 0; c < 3; c++) {
    float n = rotation[c] * rotation[c] + rotation[3 + c] * rotation[3 + c] +
              rotation[6 + c] * rotation[6 + c];
    if (fabsf(n - 1) > 1e-3f) stretch = sqrtf(3);
  }
  // Unit columns that are not square to each other stretch too; |M v| <= |M|_F |v| covers all.
  float xy = rotation[0] * rotation[1] + rotation[3] * rotation[4] + rotation[6] * rotation[7];
  float xz = rotation[0] * rotation[2] + rotation[3] * rotation[5] + rotation[6] * rotation[8];
  float yz = rotation[1] * rotation[2] + rotation[4] * rotation[5] + rotation[7] * rotation[8];
  if (fabsf(xy) > 1e-3f || fabsf(xz) > 1e-3f || fabsf(yz) > 1e-3f || stretch > 1) {
    float f = 0;
    for (int i = 0; i < 9; i++) f += rotation[i] * rotation[i];
    stretch = sqrtf(f);
  }
  return sphere_in_view(position, model_radius(model) * stretch);
}

int bike_in_view(const Bike *bike) {
  dBodyID const *bodies = bike->bodies;
  if (body_part_in_view(bike->frame_model, bodies[kBodyFrame]) ||
      body_part_in_view(bike->side_plates_model, bodies[kBodyFrame]) ||
      body_part_in_view(bike->fork_upper_model, bodies[kBodyForkUpper]) ||
      body_part_in_view(bike->front_plate_model, bodies[kBodyForkUpper]) ||
      body_part_in_view(bike->fork_lower_model, bodies[kBodyForkLower]) ||
      body_part_in_view(bike->swingarm_model, bodies[kBodySwingarm]) ||
      body_part_in_view(bike->front_wheel_model, bodies[kBodyFrontWheel]) ||
      body_part_in_view(bike->rear_wheel_model, bodies[kBodyRearWheel]))
    return 1;
  const ModelPart *rider = bike->rider_body_model;
  if (!rider && !bike->head_model && !bike->rider_plate_model && !bike->rider_body_fp_model)
    return 0;
  RiderFrame frame;
  rider_draw_frame(bike, &frame);
  if (bike->head_model) {
    float position[3], rotation[9];
    rider_head_frame(bike, &frame, position, rotation);
    if (sphere_in_view(position, model_radius(bike->head_model))) return 1;
  }
  if (!rider) return 0;
  RiderPose pose;
  rider_pose(bike, &frame, &pose);
  const float(*rest)[3] = bike->model.skin_points;
  return posed_in_view(rider, frame, pose, rest) ||
         posed_in_view(bike->rider_body_fp_model, frame, pose, rest) ||
         posed_in_view(bike->rider_plate_model, frame, pose, rest);
}
