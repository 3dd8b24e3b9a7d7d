// The user settings: the widget records of every option with their defaults, the twenty key
// bindings and the rows that turn them into the nine controls, and the graphics presets. The
// config file reads and writes these records by key; every subsystem reads them directly.
#pragma once

#include "ui/widgets.h"

// Windowed size ("--width", "--height", the config file; in windowed mode the frame loop makes
// them follow the window), and whether Previous / Next Bike may leave the own bike.
extern int xres;
extern int yres;
extern int spy_mode;

// Race.
extern ChoiceWidget setting_record;          // "Record Demo": No, Yes
extern ChoiceWidget setting_skill;           // "Robot Skill": Novice, Amateur, Expert
extern SliderWidget setting_minutes;         // 0..60
extern SliderWidget setting_laps;            // 0..50, 5
enum { kGateChoices = 40 };
extern ChoiceWidget setting_slots[kGateChoices];  // "Gate 1".."Gate 40", ParticipantKind 0..4
extern SliderWidget setting_ghost_fade_distance;  // ft, 0..40
extern ChoiceWidget setting_time_trial_abort;     // "Backing Up Aborts Attempt": No, Yes
extern ChoiceWidget setting_track;  // items: the long names of the track list; count = tracks
extern ChoiceWidget setting_playback_mode;  // "Playback Only", "Race Against"

// Bike setup (the block of the config file that setup files also hold).
extern ChoiceWidget setting_bike;           // items: the built-in model names
extern TextEntryWidget setting_name;        // at most 63 characters, "Trackhand"
extern TextEntryWidget setting_number;      // at most 3 characters, "999"
extern ChoiceWidget setting_rider_texture;  // items: the appearance labels, "default" first
extern ChoiceWidget setting_head_texture;
extern ChoiceWidget setting_bike_texture;
extern ChoiceWidget setting_wheel_texture;
extern SliderWidget setting_stability;      // 0..100, 100
extern SliderWidget setting_leveling;
extern SliderWidget setting_roll_damping;
extern SliderWidget setting_roll_limit_angle;  // degrees
extern SliderWidget setting_roll_limit_factor;
extern SliderWidget setting_steering_damping;
extern SliderWidget setting_steering_strength;
extern SliderWidget setting_max_steering_force;
extern SliderWidget setting_direct_steering;
extern SliderWidget setting_slow_damping_speed;
extern SliderWidget setting_slow_damping_factor;
extern SliderWidget setting_land_damping_falloff;
extern SliderWidget setting_land_damping_factor;
extern ChoiceWidget setting_arcade;            // No, Yes
extern ChoiceWidget setting_front_brake;       // Normal, Antilock
extern ChoiceWidget setting_rear_brake;        // Normal, Antilock
extern ChoiceWidget setting_stop_wheelies;     // No, Yes, Front Only
extern ChoiceWidget setting_auto_shift;        // No, Yes
extern ChoiceWidget setting_auto_dab;          // "Dab When Stopped": No, Yes
extern ChoiceWidget setting_sticky_dab;        // "Sticky Sit/Dab": No, Yes
extern ChoiceWidget setting_reverse_steering;  // "Reversed Steering": No, Yes (Yes)
extern ChoiceWidget setting_lean_indicator;    // No, Yes
extern SliderWidget setting_auto_clutch_rpms;
extern SliderWidget setting_brake_torque;
extern SliderWidget setting_rear_brake_torque;
extern SliderWidget setting_max_dab_speed;     // mph
extern SliderWidget setting_front_sprocket_adjustment;  // teeth, -2..2
extern SliderWidget setting_rear_sprocket_adjustment;
extern SliderWidget setting_fork_compression_adjustment;
extern SliderWidget setting_fork_rebound_adjustment;
extern SliderWidget setting_fork_spring_rate_adjustment;
extern SliderWidget setting_fork_preload_adjustment;
extern SliderWidget setting_fork_oil_level_adjustment;
extern SliderWidget setting_shock_compression_adjustment;
extern SliderWidget setting_shock_rebound_adjustment;
extern SliderWidget setting_shock_spring_rate_adjustment;
extern SliderWidget setting_shock_preload_adjustment;
extern SliderWidget setting_rider_yspring;
extern SliderWidget setting_rider_ydamping;
extern SliderWidget setting_rider_zspring;
extern SliderWidget setting_rider_zdamping;
extern SliderWidget setting_rider_mass_distribution;  // 0.33..0.5

// The texture-name prefix of each item of setting_bike ("450sxf-"), for its Bike Graphics list.
extern const char *bike_texture_prefixes[];

// Display, server and graphics.
extern ChoiceWidget setting_video_mode;  // "Default Fullscreen", "Windowed", then the modes
extern TextEntryWidget setting_server_name;  // at most 127 characters, empty by default
enum { kServerHistory = 16, kServerNameSize = 128 };
extern char server_name_history[kServerHistory][kServerNameSize];  // "" = no entry, 0 newest
extern SliderWidget setting_ground_detail;          // "Ground Geometric Detail" 0..100
extern SliderWidget setting_ground_texture_detail;  // "Ground Texture Levels" 0..10
extern ChoiceWidget setting_ground_texture_dim;     // "Ground Texture Resolution" 32x32..1024x1024
extern ChoiceWidget setting_ground_mipmaps;         // No, Yes
extern ChoiceWidget setting_render_texture;  // Software, Hardware/Copy, Hardware/Direct
extern ChoiceWidget setting_use_shader;      // No, Yes
extern SliderWidget setting_roost_density;   // 0..1000
extern ChoiceWidget setting_lens_flare;      // No, Yes
extern ChoiceWidget setting_hide_rider;      // No, Yes
extern ChoiceWidget setting_rigid_camera;    // "Rigid 3rd person camera": No, Yes
extern SliderWidget setting_model_detail;          // "Model Geometric Detail" 0..100
extern SliderWidget setting_model_texture_detail;  // 0..10
extern SliderWidget setting_fov;                   // degrees, 10..170
extern SliderWidget setting_first_person_height;   // 0..1
extern SliderWidget setting_first_person_angle;    // degrees, 0..40
extern SliderWidget setting_volume;                // 0..10
extern ChoiceWidget setting_use_fbo;  // "Use Framebuffer Objects": read from old config files

// The twenty key bindings, in the order the config file stores them.
enum { kBindingCount = 20 };
extern BindingWidget binding_throttle, binding_front_brake, binding_rear_brake, binding_left,
    binding_right, binding_clutch, binding_upshift, binding_downshift, binding_dab,
    binding_back_up, binding_lean_forward, binding_lean_backward, binding_pause, binding_step,
    binding_rewind, binding_skip, binding_prev, binding_next, binding_console,
    binding_screenshot;
extern BindingWidget *const binding_list[kBindingCount];

// The nine ControlInputs the step loop sums from the binding rows.
enum ControlIndex {
  kControlSteer,
  kControlThrottle,
  kControlFrontBrake,
  kControlRearBrake,
  kControlShift,
  kControlClutch,
  kControlSitDab,
  kControlBackUp,
  kControlLean,
  kControlCount,
};

// A row {binding, control index, sign, current value}; the table ends with a zero row.
struct BindingSlot {
  BindingWidget *binding;
  int control;
  float sign;
  float value;
};
enum { kBindingSlotRows = 12 };
extern const BindingSlot binding_slots[kBindingSlotRows + 1];

// The ten settings the graphics presets set, one column per preset: 0 Compatibility, 1 High
// FPS, 2 Normal, 3 High Detail. Choices are item indices.
struct GraphicsPreset {
  double ground_detail;
  double ground_texture_levels;
  int ground_texture_resolution;
  int ground_mipmaps;
  int rendering_method;
  int use_shader;
  double model_detail;
  double model_texture_detail;
  double roost_density;
  int lens_flares;
};
enum { kPresetCompatibility, kPresetHighFps, kPresetNormal, kPresetHighDetail, kPresetCount };
extern const GraphicsPreset graphics_presets[kPresetCount];

// Copies one column of graphics_presets into its ten settings (values only).
void apply_graphics_preset(int column);

// Makes the Bike choice list the built-in models (when the bike library has them) with their
// texture prefixes, selecting "450sxf(2011)"; keeps the one-item default list otherwise.
void settings_fill_bike_choice();
