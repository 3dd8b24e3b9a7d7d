// The cameras the frame loop drives: the chase camera behind or around a bike, the free camera
// and its per-step control, and the smoothed ground height both keep above. Rotations are
// row-major 3 x 3 with the camera's x, y and z axes as columns; a camera looks along -z.
#pragma once

struct Terrain;

// The free camera, kept between frames: position (ft), yaw and pitch (rad), their rates
// (rad/s) and the speed along the view (ft/s, -100..100). Written by the free camera step,
// race set-up (position) and the console ("camangle").
extern float free_camera_position[3];
extern float free_camera_yaw;
extern float free_camera_pitch;
extern float free_camera_yaw_rate;
extern float free_camera_pitch_rate;
extern float free_camera_speed;

// The ground height (ft) around (x, z) averaged over a disc of radius (ft): every grid point
// within radius counts fully, those up to one grid spacing further in proportion to how close
// they are; points outside the field read the nearest edge height. -1e30 when there is no
// ground (no terrain or no heights), so that nothing is raised above it.
float smoothed_ground_height(const Terrain *terrain, float x, float z, float radius);

// angle wrapped into -pi..pi (by remainder, so any finite value takes one operation; NaN stays
// NaN and infinities give NaN).
float wrap_angle(float angle);

// What the chase camera follows: the target point (the chase centre on the bike, world ft);
// for the player's own bike its forward axis and velocity, else the orbit around the bike.
struct ChaseCameraInput {
  float target[3];
  int own_bike;
  int rigid;            // "Rigid 3rd person camera": follow the heading, not the motion
  float forward[3];     // unit, the bike's -z axis
  float velocity[3];    // ft/s
  float orbit_angle;    // rad
  float orbit_distance; // ft
  float orbit_height;   // ft
};

// Fills input's target (the point centre, in the bike's frame-body coordinates, in the world),
// forward axis and velocity from bike's frame body; the other fields are left as they were.
// 0 (nothing written) for a bike without a frame body.
struct Bike;
int chase_camera_follow(const Bike *bike, const float centre[3], ChaseCameraInput *input);

// The chase camera: eye 10 ft behind the bike (or on the orbit) and high enough above the
// target and the smoothed ground, looking at the target.
void chase_camera_pose(const ChaseCameraInput *input, const Terrain *terrain, float eye[3],
                       float rotation[9]);

// The free camera's rotation for yaw and pitch (rad); it looks along
// (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
void free_camera_rotation(float yaw, float pitch, float rotation[9]);

// What the free camera tracks while Sit/Dab is held: the watched bike's position and velocity.
struct FreeCameraTarget {
  float position[3];
  float velocity[3];
};

// One step of the free camera from the nine control values: it turns toward its rate targets
// (the tracked bike, or steer and shift) and flies along its view with throttle and front
// brake, staying 2 ft above the smoothed ground. target is null when no bike is watched.
void free_camera_step(const float controls[9], const FreeCameraTarget *target, int paused,
                      const Terrain *terrain);
