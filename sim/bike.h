// Bikes and their riders: the built-in models, the assembly of a bike from rigid bodies and
// joints, the bike record with its accessors, and the per-tick rider, suspension, steering,
// drivetrain and low-speed forces.
//
// Units: feet, slugs, seconds, pounds-force, radians; y is up. In its model pose a bike stands at
// x = 0 facing -z (the front wheel has the smaller z), so body +x is the rider's right and body
// +z points backwards.
#pragma once

#include <ode/ode.h>

#include "platform/grow_array.h"
#include "sim/wheel_contact.h"

struct ModelPart;
struct Shape;

enum {
  kBikeTorqueBins = 50,  // torque table bins, 500 rpm each from 0 rpm
  kBikeGears = 6,
  kBikeModelCount = 28,
  kBikeBodies = 7,
  kBikeJoints = 6,
  kLinePointBytes = 20,  // one element of the robot riders' line buffers
};

// Two speeds the bike's rules share: below kSlowSpeed a bike counts as stopped for the aids and
// the blame rules; kBalanceSpeed is where the lean gains change.
constexpr float kSlowSpeed = 5.0f;      // ft/s
constexpr float kBalanceSpeed = 15.0f;  // ft/s

// Body indices of Bike::bodies, the order wherever all seven are walked.
enum BikeBody {
  kBodyFrame,
  kBodyFrontWheel,
  kBodyRearWheel,
  kBodyForkUpper,
  kBodyForkLower,
  kBodySwingarm,
  kBodyRider,
};

// Joint indices of Bike::joints and Bike::joint_feedback.
enum BikeJoint {
  kJointFrontAxle,   // hinge (fork lower, front wheel)
  kJointRearAxle,    // hinge (swingarm, rear wheel)
  kJointSteering,    // hinge (fork upper, frame)
  kJointForkSlider,  // slider (fork upper, fork lower): 0 extended, negative compressed
  kJointSwingarm,    // hinge (swingarm, frame): 0 extended, negative compressed
  kJointRiderMount,  // hinge2 (rider, frame); detached while the rider is off the bike
};

// RiderAids bits of Bike::aids.
typedef unsigned char RiderAids;
enum {
  kAidDirectSteering = 1 << 0,  // direct steering torque while the front wheel is light
  kAidStopWheelies = 1 << 1,    // throttle cut while wheeling
  kAidStopStoppies = 1 << 2,    // front brake released while the rear wheel is up
  kAidFrontAntilock = 1 << 3,
  kAidRearAntilock = 1 << 4,
  kAidAutoShift = 1 << 5,
  kAidDabWhenStopped = 1 << 6,
  kAidArcade = 1 << 7,
};

// One wheel of a model, in the model pose.
struct WheelSpec {
  float centre[3];    // ft
  float ring_radius;  // ft, the circle through the middle of the tyre
  float tube_radius;  // ft
  float rim_mass;     // slug, spread over 16 spheres on the ring
  float hub_radius;   // ft
  float hub_mass;     // slug
};

// A built-in bike model: read-only, compiled in (bike_model_list). Positions are in the model
// pose; points "on" a body are offsets from that body's position in its own axes.
struct BikeModel {
  const char *name;       // the key of find_bike_model
  const char *class_tag;  // "450f", "250f", "125" or "50"
  WheelSpec front_wheel;
  WheelSpec rear_wheel;
  float frame_position[3];
  float frame_mass;  // without the rider
  float frame_box[3];  // sides of the frame's mass box; x also spaces the swingarm arms
  float fork_upper_position[3];  // = the steering head pivot
  float swingarm_position[3];    // middle of the swingarm
  float swingarm_pivot[3];
  float fork_lower_position[3];
  float fork_leg_spacing;
  float fork_length;
  float fork_mass;  // given to each of the two fork bodies
  float fork_spring_rate_min, fork_spring_rate_max;  // lbf/ft, both springs together
  float fork_preload_min, fork_preload_max;          // ft
  float fork_oil_level_min, fork_oil_level_max;      // ft of air column
  float fork_compression_base, fork_rebound_base;    // lbf s/ft at damping setting 1
  float fork_travel;                                 // ft
  float swingarm_arm_mass;                           // slug, each of two arms
  float shock_spring_rate_min, shock_spring_rate_max;
  float shock_preload_min, shock_preload_max;
  float shock_compression_base, shock_rebound_base;
  float swingarm_travel;  // rad, full extension to full compression
  float shock_leverage_start, shock_leverage_end;
  float primary_ratio;
  float front_sprocket, rear_sprocket;  // teeth
  float gear_ratios[kBikeGears];        // not above 0 = no such gear
  float engine_inertia;                 // slug ft^2
  float clutch_stiffness, clutch_damping;
  float torque_closed[kBikeTorqueBins];  // lbf ft at closed throttle, bin i = i x 500 rpm
  float torque_open[kBikeTorqueBins];    // lbf ft at full throttle
  float downshift_rpm, upshift_rpm;
  float max_rpm;  // a mark above the shift points; nothing reads it
  float rider_slide_axis[3];
  float rider_position[3];
  float rider_slide_min, rider_slide_max;
  float rider_mass;
  // Art file names, data names ("@..."), in this order.
  const char *frame_model_name, *frame_shape_name, *bike_texture_name;
  const char *fork_upper_model_name, *fork_upper_shape_name;
  const char *fork_lower_model_name, *fork_lower_shape_name;
  const char *swingarm_model_name, *swingarm_shape_name;
  const char *front_wheel_model_name, *front_wheel_shape_name;
  const char *rear_wheel_model_name, *rear_wheel_shape_name;
  const char *wheel_texture_name;
  const char *head_model_name, *helmet_texture_name;
  const char *rider_body_model_name, *rider_body_fp_model_name;
  const char *rider_shape_name, *riding_gear_texture_name;
  const char *side_plates_model_name, *front_plate_model_name, *rider_plate_model_name;
  float look_point[3];          // on the rider body
  float shoulder_points[2][3];  // left, right, on the rider body
  float hip_points[2][3];       // left, right, on the rider body
  float grip_points[2][3];      // left, right, on the fork upper body
  float peg_points[2][3];       // left, right, on the frame body
  float upper_arm_length, forearm_length, thigh_length, shin_length;
  const float (*skin_points)[3];  // nine points shared by all models, for the drawing
};

// One bike with its rider in the running race. Made by create_bike, freed by destroy_bike; the
// other bike operations read and change it. It owns its bodies, joints, the four buffers, the
// instanced shapes and the number-plate texture; models and textures belong to their caches.
struct Bike {
  BikeModel model;  // a copy, so every model value is read from the bike
  dBodyID bodies[kBikeBodies];
  dJointID joints[kBikeJoints];
  dJointFeedback joint_feedback[kBikeJoints];
  WheelContact front_contact, rear_contact;
  // Rider inputs, set by the controls or a robot: 0..1, clutch 1 = engaged, steer and lean -1..1.
  float throttle, clutch, front_brake, rear_brake;
  float steer;      // positive turns right
  float sit_dab;
  float dab_blend;  // 0..1, how far the feet are down
  float back_up;
  float lean;       // forward negative
  int gear;         // 0 = first gear; there is no neutral
  int last_shift_input;  // -1, 0 or 1
  float clutch_wind;     // rad, the clutch spring's reference angle
  float engine_speed;    // rad/s
  float engine_inertia;
  float final_drive;     // rear teeth / front teeth
  float fork_compression, fork_rebound, fork_spring_rate, fork_preload, fork_oil_level;
  float shock_compression, shock_rebound, shock_spring_rate, shock_preload;
  float rider_vertical_spring, rider_vertical_damping;  // 0..1
  float rider_forward_spring, rider_forward_damping;    // 0..1
  int gates_passed;
  GrowArray *gate_ticks;      // int per gate pass, -1 = not timed
  GrowArray *path_samples_a;  // the robot riders' path samples (kLinePointBytes each)
  GrowArray *path_samples_b;
  int line_cancel_bits;
  GrowArray *robot_line;      // the line the auto pilot follows
  int robot_pick_section, robot_point_index, robot_advance_tick, robot_recovery_level;
  int personality;  // row of personality_table, 0 = a human rider
  float robot_launch_value, robot_throttle_memory;
  int robot_traction_tick;
  int followed_line_ids[4];
  float total_mass;  // slug, the seven bodies at creation
  // Stability and riding settings (clamped by their setters).
  float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
  float steering_damping, steering_strength, max_steering_force, direct_steering;
  float slow_damping_speed, slow_damping_factor;
  float landing_damping_falloff, landing_damping_factor;
  float auto_clutch_rpm, front_brake_torque, rear_brake_torque, max_dab_speed;
  // The art block: handles into the caches (shapes and the plate are owned).
  ModelPart *frame_model;
  Shape *frame_shape;
  unsigned bike_texture, bike_normal_map, bike_specular_map;
  ModelPart *fork_upper_model;
  Shape *fork_upper_shape;
  ModelPart *fork_lower_model;
  Shape *fork_lower_shape;
  ModelPart *swingarm_model;
  Shape *swingarm_shape;
  ModelPart *front_wheel_model;
  Shape *front_wheel_shape;
  ModelPart *rear_wheel_model;
  Shape *rear_wheel_shape;
  unsigned wheel_texture, wheel_normal_map, wheel_specular_map;
  ModelPart *head_model, *rider_body_model, *rider_body_fp_model;
  Shape *rider_shape;
  unsigned helmet_texture, helmet_normal_map, helmet_specular_map;
  unsigned riding_gear_texture, riding_gear_normal_map, riding_gear_specular_map;
  ModelPart *side_plates_model, *front_plate_model, *rider_plate_model;
  unsigned number_plate_texture;
  char number_text[8];
  int slot;
  int last_bike_contact_tick;  // -1 = none
  // The bike this one has been touching without a break of more than a second since
  // touching_since_tick (last touched at touching_last_tick); -1 = none. Stamped by the pair
  // test, read by the auto pilot to tell a robot hooked onto another bike.
  int touching_slot, touching_since_tick, touching_last_tick;
  // The slot of the bike a hooked robot lifts its bike clear of: the pair test leaves the two
  // apart until they stand clear of each other. -1 = none.
  int clear_of_slot;
  int crash_state;             // 0 riding, 1 fallen, 2 noted by the line learner
  float landing_damping;
  int off_bike_ticks;          // 0 on the bike; 512 when thrown off, counting down
  float left_foot[3], left_foot_velocity[3], right_foot[3], right_foot_velocity[3];
  float rider_velocity_history[4][3];  // slot = tick mod 4
  int finished;
  float blame_timer;  // ticks, decays toward 0
  float last_frame_positions[kBikeBodies][3];
  float saved_linear_velocities[kBikeBodies][3], saved_angular_velocities[kBikeBodies][3];
  RiderAids aids;
};

// ---- The race around the bikes ----------------------------------------------------------------

// What the bike code asks of the race it runs in: race control fills these at set-up (sim/ never
// reads race control's records). Any null function answers as before a race: tick 0, start
// tick 0, final lap 0 and no leader.
struct BikeRaceHooks {
  void *user;
  int (*race_tick)(void *user);         // ticks since set-up
  int (*start_tick)(void *user);        // the gate drop
  int (*final_lap)(void *user);         // 1000000 while undecided, 0 = none
  const Bike *(*leader)(void *user);    // the bike in running-order row 0, null when empty
};
extern BikeRaceHooks bike_race_hooks;

// ---- Models and assembly ----------------------------------------------------------------------

// The 28 built-in models in their fixed order, then a null entry.
extern const BikeModel *const bike_model_list[kBikeModelCount + 1];

// The model whose name equals name exactly (case-sensitive), or null (also for a null name).
const BikeModel *find_bike_model(const char *name);

// A new bike of the model named model_name (an unknown name falls back to the first model
// containing "125" or "250f", with a message) in slot, with its number plate showing at most 7
// characters of number_text and the four appearance textures (data names; any may be null, and
// a name with "..", "\" or an absolute part is ignored with a message). Needs ode_world. Missing
// art only warns: the bike rides without it. Never null; free with destroy_bike.
Bike *create_bike(const char *model_name, int slot, const char *number_text,
                  const char *riding_gear, const char *helmet, const char *bike_graphics,
                  const char *wheel_graphics);

// Destroys the bike's bodies and joints and frees everything it owns, then the record. Null is
// ignored.
void destroy_bike(Bike *bike);

// Gives a wheel body the mass of its hub sphere and 16 rim spheres on the ring, centred.
void set_wheel_mass(dBodyID body, const WheelSpec *wheel);

// The part model file_name, drawn with skin (a texture name or null): with a skin that names a
// variant ("name-variant-....png"), the variant model "file-variant.qm" from the data or the
// skin's folder, else file_name itself. Null when it cannot be loaded (warned when warn is set;
// a missing variant always warns), nothing said once the game is quitting (the reading stopped
// for that, and the file may be sound).
ModelPart *load_bike_part_model(const char *file_name, const char *skin, int warn);

// The variant name of file_name for skin: file_name up to its last '.', the skin's variant
// (its file part from the first '-' up to the next '-', kept with its leading '-') and ending.
// Null when file_name has no extension or the skin no two dashes. The caller frees the text.
char *skin_variant_model_path(const char *file_name, const char *skin, const char *ending);

// The normal ("_norm") or specular ("_spec") map of skin, else of variant, trying ".seq",
// ".png" and ".ppm" in turn; 0 when none loads or the shader path lacks the texture units.
unsigned load_normal_map(const char *skin, const char *variant);
unsigned load_specular_map(const char *skin, const char *variant);

// name without its trailing ending plus new_ending, or null when name does not end with ending
// (or any argument is null). The caller frees the text.
char *replace_name_suffix(const char *name, const char *ending, const char *new_ending);

// The default settings and aids of a new bike.
void init_bike_settings(Bike *bike);

// ---- Whole-bike state ---------------------------------------------------------------------------

// The model pose with a cleared state: bodies at their model positions, upright, at rest;
// inputs, gear, engine, race progress, crash and robot state cleared; the rider on its seat with
// the mount attached. Settings, aids, art and slot are kept.
void reset_bike_pose(Bike *bike);

// Moves all seven bodies by (dx, dy, dz) ft.
void translate_bike(Bike *bike, float dx, float dy, float dz);

// Turns the bike about the world origin by angle (rad) about the axis: every body gets the
// rotation R and its position becomes R p. Correct only from the model pose (identity rotations),
// so callers reset, rotate, then translate.
void rotate_bike(Bike *bike, float axis_x, float axis_y, float axis_z, float angle);

// Switches the seven bodies off or on (frame-driven bikes are disabled).
void disable_bike_bodies(Bike *bike);
void enable_bike_bodies(Bike *bike);

// Copies the seven bodies' velocities into the bike, or sets them back from there.
void save_bike_velocities(Bike *bike);
void restore_bike_velocities(Bike *bike);

// ---- Accessors ---------------------------------------------------------------------------------

// Stability and riding settings: each stores its value clamped to its own range.
void bike_set_roll_damping(Bike *bike, float value);             // 0..200
void bike_set_leveling(Bike *bike, float value);                 // 0..200
void bike_set_roll_limit_factor(Bike *bike, float value);        // 0..64
void bike_set_roll_limit_angle(Bike *bike, float value);         // 0..pi rad
void bike_set_steering_damping(Bike *bike, float value);         // 0..100
void bike_set_steering_strength(Bike *bike, float value);        // 0..200
void bike_set_max_steering_force(Bike *bike, float value);       // 0..1000
void bike_set_direct_steering(Bike *bike, float value);          // 0..1
void bike_set_slow_damping_speed(Bike *bike, float value);       // 0..100 ft/s
void bike_set_slow_damping_factor(Bike *bike, float value);      // 1..10
void bike_set_landing_damping_falloff(Bike *bike, float value);  // 0..1 s
void bike_set_landing_damping_factor(Bike *bike, float value);   // 1..3
void bike_set_auto_clutch_rpm(Bike *bike, float value);          // 0..5000 rpm
void bike_set_front_brake_torque(Bike *bike, float value);       // 0..500 lbf ft
void bike_set_rear_brake_torque(Bike *bike, float value);        // 0..500 lbf ft
void bike_set_max_dab_speed(Bike *bike, float value);            // 7..30 ft/s

// Rider inputs, clamped: throttle, clutch (1 = engaged), brakes, sit/dab and back-up 0..1,
// steering and lean -1..1. Throttle, sit/dab, back-up and lean store 0 while the rider is off
// the bike.
void bike_set_throttle(Bike *bike, float value);
void bike_set_clutch(Bike *bike, float value);
void bike_set_front_brake(Bike *bike, float value);
void bike_set_rear_brake(Bike *bike, float value);
void bike_set_steering(Bike *bike, float value);
void bike_set_sit_dab(Bike *bike, float value);
void bike_set_back_up(Bike *bike, float value);
void bike_set_lean(Bike *bike, float value);

// Rider aids, each changing only its own bits: stop wheelies takes bits 1-2 from value & 3
// (0 no, 3 yes, 2 front only); the others one bit from value & 1.
void bike_set_stop_wheelies(Bike *bike, int value);
void bike_set_front_antilock(Bike *bike, int value);
void bike_set_rear_antilock(Bike *bike, int value);
void bike_set_auto_shift(Bike *bike, int value);
void bike_set_dab_when_stopped(Bike *bike, int value);
void bike_set_arcade_physics(Bike *bike, int value);

// Shift input s (-1, 0 or 1): changes the gear once per change of input, past absent gears,
// never below first or above the top gear. Ignored while the rider is off the bike or for s
// outside -1..1.
void bike_request_shift(Bike *bike, int s);

// Final drive from the stock sprockets plus the offsets in teeth (each side at least 3 teeth).
void bike_set_sprockets(Bike *bike, int front_offset, int rear_offset);

// Suspension from settings: damping 0..2 times the model's base, the rest 0..1 between the
// model's two values.
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil_level);
void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload);

// Rider suspension settings, each clamped to 0..1.
void bike_set_rider_springs(Bike *bike, float vertical, float forward);
void bike_set_rider_dampers(Bike *bike, float vertical, float forward);

// Moves the fraction x of the rider's mass onto the rider body and the rest onto the frame (a new
// bike has 1/3). x is limited so that each body keeps at least a hundredth of the rider's mass;
// total_mass is not changed.
void bike_set_mass_distribution(Bike *bike, float x);

// Chooses the auto pilot personality by name (rows 1..4); an unknown name logs and takes row 1.
void bike_set_personality(Bike *bike, const char *name);

// 1 when the bike has finished (and marks it): it has completed the lap it began after the race
// leader crossed the finish of the final lap. 0 otherwise, also while the order is empty.
int bike_check_finished(Bike *bike);

float bike_get_throttle(const Bike *bike);
float bike_get_clutch(const Bike *bike);
int bike_get_gear(const Bike *bike);          // 0..5
dBodyID bike_rider_body(const Bike *bike);
dBodyID bike_frame_body(const Bike *bike);    // its position is the bike's position
const char *bike_model_name(const Bike *bike);
const char *bike_model_class(const Bike *bike);
const char *bike_number_text(const Bike *bike);

// The cached file names of the loaded appearance textures, null when not in the cache.
const char *bike_riding_gear_name(const Bike *bike);
const char *bike_helmet_name(const Bike *bike);
const char *bike_graphics_name(const Bike *bike);
const char *bike_wheel_graphics_name(const Bike *bike);

// The tick of gate pass n, -1 when n is out of range or the pass was not timed.
int bike_gate_tick(const Bike *bike, int n);

// 1 when the bike has crashed (crash_state not 0) and not finished.
int bike_is_down(const Bike *bike);

// Display conversions of the suspension settings (setting s clamped to 0..1).
float fork_spring_rate_kg_mm(const BikeModel *model, float s);   // kg/mm of one spring
float fork_preload_mm(const BikeModel *model, float s);
float fork_oil_level_mm(const BikeModel *model, float s);
float shock_spring_rate_kg_mm(const BikeModel *model, float s);
float shock_preload_mm(const BikeModel *model, float s);
float model_front_sprocket(const BikeModel *model);  // stock teeth
float model_rear_sprocket(const BikeModel *model);

// Ground height (ft) of the loaded track at world (x, z); 0 without a track.
float ground_height_at(float x, float z);

// ---- Rider, suspension and steering -----------------------------------------------------------

// One tick of the rider side of a bike, after the world step: crash tests, the aids, the rider's
// soft mount, fork and shock, steering, drivetrain, steering damper and balance assist. The
// forces and one-tick joints act in the next world step. Without simulate only the seven
// bodies' force and torque accumulators are cleared.
void step_bike_rider(Bike *bike, int simulate);

// The roll of body about its horizontal heading, rad: positive leaning to its left.
float body_lean_angle(dBodyID body);

// Pushes body horizontally toward the target velocity with up to strength lbf (nothing within
// 0.25 ft/s, full force from 1.5 ft/s of difference).
void pull_body_velocity(dBodyID body, float strength, const float target[3]);

// Torque (lbf ft) about the steering axis on the front wheel, and its reaction on the frame;
// positive turns the front wheel left.
void apply_steering_torque(Bike *bike, float torque);

// The front wheel's slip angle in the fork's plane, rad; 0 below 1 ft/s.
float front_slip_angle(const Bike *bike);

// Steering command in -2/3..2/3 that turns the steering toward target_angle (rad).
float steering_controller(const Bike *bike, float target_angle);

// Takes back from the frame the net force and torque the bike's own joints reported in the last
// world step; only after tick 1 and while the rider is mounted.
void cancel_frame_feedback(Bike *bike);

// ---- Drivetrain --------------------------------------------------------------------------------

// One tick of the engine, clutch, gearbox and brakes (called by step_bike_rider).
void step_drivetrain(Bike *bike);

// Engine torque (lbf ft) at the present engine speed and throttle, after the wheelie cut.
float engine_torque(const Bike *bike);

// Engine speed in rpm.
float bike_engine_rpm(const Bike *bike);

// ---- Low-speed aids ----------------------------------------------------------------------------

// The feet's dab blend, the turn in place of a stopped leaning bike and the upright torque of a
// slow one (called by step_bike_rider after the drivetrain).
void step_balance_assist(Bike *bike);

// The speed (ft/s) up to which the dab aid and the balance assist act: max_dab_speed, at least
// 75 while the blame timer is -512 or lower.
float bike_dab_speed(const Bike *bike);
