// Drawing one bike with its rider from the current state of its bodies: the rigid parts in their
// bodies' frames, the rider as one skinned mesh of nine bones posed from the bodies every frame
// (arms from the shoulders to the grips, legs from the hips to the feet, the torso along the
// rider body), the head looking where the bike goes, the number plates, then an additive pass
// for the chrome parts. The pose is plain arithmetic on the bodies (no GL), so it can be checked
// on its own. Nothing here changes the simulation.
#pragma once

#include <ode/ode.h>

struct Bike;

// How the rider of a drawn bike is shown: the rider's own bike in the first-person view hides
// what the rider's eyes would not see.
enum BikeViewMode {
  kBikeViewNormal = 0,
  kBikeViewFirstPersonHidden = 1,  // first person, rider hidden
  kBikeViewFirstPersonBody = 2,    // first person, with the first-person body
};

enum { kRiderBones = 9 };

// Bones of the rider mesh, in the order of the model's weights and of BikeModel::skin_points
// (the rest pivots in the rider model's own frame).
enum RiderBone {
  kBoneLeftForearm,
  kBoneRightForearm,
  kBoneLeftUpperArm,
  kBoneRightUpperArm,
  kBoneLeftShin,
  kBoneRightShin,
  kBoneLeftThigh,
  kBoneRightThigh,
  kBoneTorso,
};

// Where the rider body is drawn (ft, world; rotation row-major with the body's axes as columns):
// the body's own pose, leaned back for the drawing while the shoulders are within 1.25 ft of the
// bars. The body itself is never moved.
struct RiderFrame {
  float position[3];
  float rotation[9];
};

// The posed skeleton of one drawn rider: per bone its posed pivot (world) and its 3 x 3 matrix
// stored column by column (x axis, y axis, z axis in world coordinates). Skinning moves a vertex
// v of bone b to matrix_b (v - rest pivot_b) + pivot_b, so the rider comes out in world space.
struct RiderPose {
  float pivots[kRiderBones][3];
  float matrices[kRiderBones][9];
};

// Draws bike and its rider as seen from eye (ft, world) in view_mode (BikeViewMode), with the
// material opacity bike_draw_alpha. Needs the GL context with the projection and the view set.
// Leaves lighting off and blending on with (one, one), texture unit 0 active and, with shader
// programs, the fixed-function program current.
void draw_bike(Bike *bike, int view_mode, const float eye[3]);

// Pushes the GL matrix and multiplies it by the body's pose; writes the position (ft) and the
// rotation (row-major, axes as columns) as floats. The caller pops.
void gl_push_body_matrix(dBodyID body, float position_out[3], float rotation_out[9]);

// The texture units and program for a lit part of texture with its optional normal and specular
// maps (0 = none), and for a chrome part with its optional normal map.
void bind_part_textures(unsigned texture, unsigned normal_map, unsigned specular_map);
void bind_chrome_part_textures(unsigned normal_map);

// The middle joint of a limb from start to end with upper length a and lower length b, on the
// side of hint. An end beyond 0.95 (a + b) is treated as that far along the same line; one nearer
// than the limb can fold as just that near; a limb with no direction hangs straight down. Always
// finite.
void solve_two_bone(const float start[3], float a, const float end[3], float b, const float hint[3],
                    float joint_out[3]);

// The rider body's drawn frame (with its lean-back) and the weight w of the lean (0 = none).
float rider_draw_frame(const Bike *bike, RiderFrame *frame);

// Bones 0..3 (arms to the grips), 4..7 (legs to the feet) and 8 (torso) of the rider drawn at
// frame; rider_pose makes all nine.
void rider_arm_pose(const Bike *bike, const RiderFrame *frame, RiderPose *pose);
void rider_leg_pose(const Bike *bike, const RiderFrame *frame, RiderPose *pose);
void rider_torso_pose(const Bike *bike, const RiderFrame *frame, RiderPose *pose);
void rider_pose(const Bike *bike, const RiderFrame *frame, RiderPose *pose);

// The head's world position and rotation (row-major, the head's axes as columns, its third axis
// pointing backwards from the face) for the rider drawn at frame: looking where the bike goes,
// limited by the neck.
void rider_head_frame(const Bike *bike, const RiderFrame *frame, float position_out[3],
                      float rotation_out[9]);

// One debug marker of a robot line point: a black 3 x 3 ft square on the point and two 2 x 2 ft
// squares of colour offset ft above and below it. Inside a glBegin(GL_QUADS) batch.
void draw_line_point_marker(const float point[3], const float colour[3], float offset);
