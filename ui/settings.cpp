// The user settings with their defaults, the bindings and the graphics presets.
#include "ui/settings.h"

#include <stdio.h>
#include <string.h>

#include "sim/bike.h"

int xres = 640;
int yres = 480;
int spy_mode;

// The order matters: index 0 is "No" and 1 is "Yes", so code such as apply_bike_setup can pass
// selected on directly as a flag.
static const char *const kNoYes[] = {"No", "Yes"};
static const char *const kSkills[] = {"Novice", "Amateur", "Expert"};
// The gate table below names these by index: 0 empty, 1 human, 2 robot. Insert new kinds at the
// end, or the defaults change meaning.
static const char *const kGateKinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                         "Robot (4 stroke)"};
static const char *const kBrakes[] = {"Normal", "Antilock"};
// The order has to match kStopWheelieCodes in apply_bike_setup, which translates these indexes.
static const char *const kStopWheelies[] = {"No", "Yes", "Front Only"};
static const char *const kPlaybackModes[] = {"Playback Only", "Race Against"};
// Each entry doubles the one before, so index n stands for 32 << n: index 1 is 64x64 and index 3
// is 256x256. The graphics presets store such indexes.
static const char *const kTextureDims[] = {"32x32",   "64x64",     "128x128",
                                           "256x256", "512x512",   "1024x1024"};
// The presets refer to these by index too: Compatibility uses 0, the other three use 2.
static const char *const kRenderMethods[] = {"Software", "Hardware/Copy", "Hardware/Direct"};
// A one-item list shared by the four look choices, so that selected 0 is valid before real lists
// are installed.
static const char *const kDefaultLook[] = {"default"};
// Serves twice: as the only item when no models are available, and as the name
// settings_fill_bike_choice looks for when it picks the starting bike.
static const char *const kDefaultBike[] = {"450sxf(2011)"};
static const char *const kDefaultVideoModes[] = {"Default Fullscreen", "Windowed"};
// Only gives the track choice a non-null items pointer. The choice is made with a count of 0, so
// this empty entry isn't offered.
static const char *const kNoTracks[] = {""};

// Works on true arrays only; on a pointer the division would give a wrong count.
#define KX_COUNT(a) ((int)(sizeof a / sizeof a[0]))

// The arguments are the label, the items, their count and the index selected at the start.
ChoiceWidget setting_record = make_choice("Record Demo", kNoYes, 2, 0);
ChoiceWidget setting_skill = make_choice("Robot Skill", kSkills, 3, 0);
// The arguments are the label, the starting value, the step, and the low and high ends of the
// range.
SliderWidget setting_minutes = make_slider("Minutes", 0, 1, 0, 60);
SliderWidget setting_laps = make_slider("Laps", 5, 1, 0, 50);

// Gate 20 holds the player and gates 18, 19 and 21 to 23 robots around them.
#define KX_GATE(n, kind) make_choice("Gate " #n, kGateKinds, KX_COUNT(kGateKinds), kind)
// The array starts at 0 and the labels at 1, so "Gate 20" is setting_slots[19].
ChoiceWidget setting_slots[kGateChoices] = {
    KX_GATE(1, 0),  KX_GATE(2, 0),  KX_GATE(3, 0),  KX_GATE(4, 0),  KX_GATE(5, 0),
    KX_GATE(6, 0),  KX_GATE(7, 0),  KX_GATE(8, 0),  KX_GATE(9, 0),  KX_GATE(10, 0),
    KX_GATE(11, 0), KX_GATE(12, 0), KX_GATE(13, 0), KX_GATE(14, 0), KX_GATE(15, 0),
    KX_GATE(16, 0), KX_GATE(17, 0), KX_GATE(18, 2), KX_GATE(19, 2), KX_GATE(20, 1),
    KX_GATE(21, 2), KX_GATE(22, 2), KX_GATE(23, 2), KX_GATE(24, 0), KX_GATE(25, 0),
    KX_GATE(26, 0), KX_GATE(27, 0), KX_GATE(28, 0), KX_GATE(29, 0), KX_GATE(30, 0),
    KX_GATE(31, 0), KX_GATE(32, 0), KX_GATE(33, 0), KX_GATE(34, 0), KX_GATE(35, 0),
    KX_GATE(36, 0), KX_GATE(37, 0), KX_GATE(38, 0), KX_GATE(39, 0), KX_GATE(40, 0),
};
#undef KX_GATE

SliderWidget setting_ghost_fade_distance = make_slider("Ghost Fade Distance", 10, 1, 0, 40);
ChoiceWidget setting_time_trial_abort = make_choice("Backing Up Aborts Attempt", kNoYes, 2, 1);
// With a count of 0 there is no item behind selected 0, so the count has to be looked at before
// items is indexed.
ChoiceWidget setting_track = make_choice("Track", kNoTracks, 0, 0);
ChoiceWidget setting_playback_mode = make_choice("Playback Mode", kPlaybackModes, 2, 0);

// Starts with the single built-in name; settings_fill_bike_choice later replaces items, count and
// selection together.
ChoiceWidget setting_bike = make_choice("Bike", kDefaultBike, 1, 0);
// The text entry edits this buffer in place. Its limit of 63 characters leaves one byte for the
// terminator, so change the two numbers together.
static char name_text[64] = "Trackhand";
// Three characters and the terminator; the limit given to setting_number is 3 for that reason.
static char number_text[4] = "999";
TextEntryWidget setting_name = make_text_entry("Name", 63, name_text);
TextEntryWidget setting_number = make_text_entry("Number", 3, number_text);
ChoiceWidget setting_rider_texture = make_choice("Riding Gear", kDefaultLook, 1, 0);
ChoiceWidget setting_head_texture = make_choice("Helmet", kDefaultLook, 1, 0);
// Its items depend on the chosen bike and are replaced by rebuild_bike_graphics_list, unlike those
// of the other looks.
ChoiceWidget setting_bike_texture = make_choice("Bike Graphics", kDefaultLook, 1, 0);
ChoiceWidget setting_wheel_texture = make_choice("Wheel Graphics", kDefaultLook, 1, 0);

// The twelve stability values start where Stability 100 puts them.
SliderWidget setting_stability = make_slider("Stability", 100, 1, 0, 100);
// At Stability 100, apply_stability_preset gets x = 5, column 4 and fraction 1, which is the last
// column of stability_preset_table. The defaults of these twelve sliders repeat that column, so a
// change there belongs here too.
SliderWidget setting_leveling = make_slider("Leveling", 20, 1, 0, 100);
SliderWidget setting_roll_damping = make_slider("Roll Damping", 80, 1, 0, 100);
// Kept in degrees here and in the files; apply_bike_setup converts it to radians.
SliderWidget setting_roll_limit_angle = make_slider("Roll Limit Angle", 35, 1, 0, 180);
SliderWidget setting_roll_limit_factor = make_slider("Roll Limit Factor", 32, 1, 0, 64);
SliderWidget setting_steering_damping = make_slider("Steering Damping", 45, 1, 0, 100);
SliderWidget setting_steering_strength = make_slider("Steering Strength", 75, 1, 0, 100);
SliderWidget setting_max_steering_force = make_slider("Max Steering Force", 400, 5, 0, 1000);
// Presets can leave this between steps. Stability 90 lies halfway between 1 and 0 and gives 0.5,
// while 98 gives 0.1, which isn't a multiple of 0.125.
SliderWidget setting_direct_steering = make_slider("Direct Steering", 0, 0.125, 0, 1);
SliderWidget setting_slow_damping_speed = make_slider("Slow Damping Speed", 40, 1, 0, 100);
SliderWidget setting_slow_damping_factor = make_slider("Slow Damping Factor", 2, 0.25, 1, 10);
// A step of 1/16 is exact in binary, so stepping up and down again returns to the same value.
SliderWidget setting_land_damping_falloff =
    make_slider("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5);
SliderWidget setting_land_damping_factor = make_slider("Landing Damping Factor", 2, 0.25, 1, 3);
// This is the user's wish only: apply_bike_setup sends 0 instead while net_no_arcade is set.
ChoiceWidget setting_arcade = make_choice("Arcade Physics", kNoYes, 2, 1);
// The brakes start differently: the front at index 1, "Antilock", and the rear at index 0,
// "Normal".
ChoiceWidget setting_front_brake = make_choice("Front Brake", kBrakes, 2, 1);
ChoiceWidget setting_rear_brake = make_choice("Rear Brake", kBrakes, 2, 0);
ChoiceWidget setting_stop_wheelies = make_choice("Stop Wheelies", kStopWheelies, 3, 0);
ChoiceWidget setting_auto_shift = make_choice("Automatic Shifting", kNoYes, 2, 1);
ChoiceWidget setting_auto_dab = make_choice("Dab When Stopped", kNoYes, 2, 1);
ChoiceWidget setting_sticky_dab = make_choice("Sticky Sit/Dab", kNoYes, 2, 0);
ChoiceWidget setting_reverse_steering = make_choice("Reversed Steering", kNoYes, 2, 1);
ChoiceWidget setting_lean_indicator = make_choice("Lean Indicator", kNoYes, 2, 1);
SliderWidget setting_auto_clutch_rpms = make_slider("Auto Clutch RPMs", 5000, 100, 0, 5000);
SliderWidget setting_brake_torque = make_slider("Braking Torque (Front)", 250, 10, 0, 500);
SliderWidget setting_rear_brake_torque = make_slider("Braking Torque (Rear)", 250, 10, 0, 500);
// Shown and saved in miles per hour, and converted when pushed into a bike. The starting value is
// also the top of the range.
SliderWidget setting_max_dab_speed = make_slider("Max Dab Speed (MPH)", 20, 1, 5, 20);
// Whole steps around 0, because apply_bike_setup casts the two sprocket values to int.
SliderWidget setting_front_sprocket_adjustment = make_slider("Countershaft Sprocket", 0, 1, -2, 2);
SliderWidget setting_rear_sprocket_adjustment = make_slider("Rear Sprocket", 0, 1, -2, 2);
// For the four compression and rebound sliders, the middle of the range is neutral:
// apply_bike_setup turns 50 into a factor of 1.0, 0 into 0.5 and 100 into 1.5.
SliderWidget setting_fork_compression_adjustment =
    make_slider("Fork Compression Damping", 50, 1, 0, 100);
SliderWidget setting_fork_rebound_adjustment = make_slider("Fork Rebound Damping", 50, 1, 0, 100);
// The spring rate, preload and oil level sliders are only divided by 100, so 50 reaches the bike
// as 0.5.
SliderWidget setting_fork_spring_rate_adjustment = make_slider("Fork Spring Rate", 50, 1, 0, 100);
SliderWidget setting_fork_preload_adjustment = make_slider("Fork Preload", 50, 1, 0, 100);
SliderWidget setting_fork_oil_level_adjustment = make_slider("Fork Oil Level", 50, 1, 0, 100);
SliderWidget setting_shock_compression_adjustment =
    make_slider("Shock Compression Damping", 50, 1, 0, 100);
SliderWidget setting_shock_rebound_adjustment =
    make_slider("Shock Rebound Damping", 50, 1, 0, 100);
SliderWidget setting_shock_spring_rate_adjustment =
    make_slider("Shock Spring Rate", 50, 1, 0, 100);
SliderWidget setting_shock_preload_adjustment = make_slider("Shock Preload", 50, 1, 0, 100);
SliderWidget setting_rider_yspring = make_slider("Rider Vertical Spring", 50, 1, 0, 100);
SliderWidget setting_rider_ydamping = make_slider("Rider Vertical Damping", 50, 1, 0, 100);
SliderWidget setting_rider_zspring = make_slider("Rider Forward Spring", 50, 1, 0, 100);
SliderWidget setting_rider_zdamping = make_slider("Rider Forward Damping", 50, 1, 0, 100);
// Sent to the bike unscaled, unlike the other rider sliders. It starts at the low end, so it can
// only be raised.
SliderWidget setting_rider_mass_distribution =
    make_slider("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5);

// A copy apart from bike_texture_prefixes, whose first entry is overwritten once models are filled
// in; the fallback restores it from here.
static const char *default_bike_prefix[] = {"450sxf-"};
// Runs parallel to setting_bike.items: the same index gives a bike's name there and its graphics
// prefix here. The other entries start as null, which rebuild_bike_graphics_list checks before
// searching.
const char *bike_texture_prefixes[kBikeModelCount] = {"450sxf-"};

ChoiceWidget setting_video_mode = make_choice("Video Mode", kDefaultVideoModes, 2, 0);
// Static storage starts as zeros, so the server name is empty until one is set. The entry's limit
// is one less than the buffer, for the terminator.
static char server_name_text[kServerNameSize];
TextEntryWidget setting_server_name = make_text_entry("Server", kServerNameSize - 1,
                                                      server_name_text);
// Each row is a fixed buffer of the same size as the server name, terminator included, and all of
// them start empty.
char server_name_history[kServerHistory][kServerNameSize];

// The graphics settings start at the Compatibility preset, which start-up applies once more.
SliderWidget setting_ground_detail = make_slider("Ground Geometric Detail", 70, 1, 0, 100);
SliderWidget setting_ground_texture_detail = make_slider("Ground Texture Levels", 9, 1, 0, 10);
// The value is an index into kTextureDims, so 1 means 64x64.
ChoiceWidget setting_ground_texture_dim =
    make_choice("Ground Texture Resolution", kTextureDims, KX_COUNT(kTextureDims), 1);
ChoiceWidget setting_ground_mipmaps = make_choice("Enable Ground Mipmaps", kNoYes, 2, 1);
ChoiceWidget setting_render_texture = make_choice("Terrain Rendering Method", kRenderMethods, 3, 0);
ChoiceWidget setting_use_shader = make_choice("Use Shader Programs", kNoYes, 2, 1);
SliderWidget setting_roost_density = make_slider("Roost Density", 1000, 10, 0, 1000);
ChoiceWidget setting_lens_flare = make_choice("Enable Lens Flares", kNoYes, 2, 1);
// The presets don't touch this or the rigid camera, the field of view, the first-person sliders,
// the volume or the framebuffer choice, so those keep the user's values when a preset is applied.
ChoiceWidget setting_hide_rider = make_choice("Hide 1st Person Rider", kNoYes, 2, 0);
ChoiceWidget setting_rigid_camera = make_choice("Rigid 3rd person camera", kNoYes, 2, 0);
SliderWidget setting_model_detail = make_slider("Model Geometric Detail", 50, 1, 0, 100);
SliderWidget setting_model_texture_detail = make_slider("Model Texture Detail", 9, 1, 0, 10);
SliderWidget setting_fov = make_slider("Field Of View", 110, 1, 10, 170);
SliderWidget setting_first_person_height = make_slider("1st Person Height", 0, 0.03125, 0, 1);
SliderWidget setting_first_person_angle = make_slider("1st Person Angle", 0, 1, 0, 40);
SliderWidget setting_volume = make_slider("Volume", 10, 1, 0, 10);
ChoiceWidget setting_use_fbo = make_choice("Use Framebuffer Objects", kNoYes, 2, 1);

// Bindings start with a key name only, spelled in lower case as binding_key_spelling spells
// captured keys.
BindingWidget binding_throttle = make_binding("Throttle", "x");
BindingWidget binding_front_brake = make_binding("Front Brake", "c");
BindingWidget binding_rear_brake = make_binding("Rear Brake", "v");
BindingWidget binding_left = make_binding("Left", "left");
BindingWidget binding_right = make_binding("Right", "right");
BindingWidget binding_clutch = make_binding("Clutch", "z");
BindingWidget binding_upshift = make_binding("Upshift", "up");
BindingWidget binding_downshift = make_binding("Downshift", "down");
BindingWidget binding_dab = make_binding("Sit/Dab", "right ctrl");
BindingWidget binding_back_up = make_binding("Back up", "b");
BindingWidget binding_lean_forward = make_binding("Lean Forward", "n");
BindingWidget binding_lean_backward = make_binding("Lean Backward", "m");
BindingWidget binding_pause = make_binding("Pause", "pause");
BindingWidget binding_step = make_binding("Step", ".");
// This is a single backslash, escaped for the string literal.
BindingWidget binding_rewind = make_binding("Rewind", "\\");
BindingWidget binding_skip = make_binding("Skip", "/");
BindingWidget binding_prev = make_binding("Previous Bike", "[");
BindingWidget binding_next = make_binding("Next Bike", "]");
BindingWidget binding_console = make_binding("Chat", "t");
BindingWidget binding_screenshot = make_binding("Screenshot", "s");

// Holds pointers to the widgets themselves, so a loop over the list sees and changes the live
// bindings. The order is that of the definitions above.
BindingWidget *const binding_list[kBindingCount] = {
    &binding_throttle,     &binding_front_brake, &binding_rear_brake,   &binding_left,
    &binding_right,        &binding_clutch,      &binding_upshift,      &binding_downshift,
    &binding_dab,          &binding_back_up,     &binding_lean_forward, &binding_lean_backward,
    &binding_pause,        &binding_step,        &binding_rewind,       &binding_skip,
    &binding_prev,         &binding_next,        &binding_console,      &binding_screenshot,
};

// Each row ties a binding to a control and a direction. Two keys can share one control with
// opposite signs: left steers by 1 and right by -1, and the shift and lean pairs work the same
// way. Pause, camera-bike, chat and similar bindings have no row. The extra last row has a null
// binding and marks the end.
const BindingSlot binding_slots[kBindingSlotRows + 1] = {
    {&binding_left, kControlSteer, 1, 0},
    {&binding_right, kControlSteer, -1, 0},
    {&binding_throttle, kControlThrottle, 1, 0},
    {&binding_front_brake, kControlFrontBrake, 1, 0},
    {&binding_rear_brake, kControlRearBrake, 1, 0},
    {&binding_upshift, kControlShift, 1, 0},
    {&binding_downshift, kControlShift, -1, 0},
    {&binding_clutch, kControlClutch, 1, 0},
    {&binding_dab, kControlSitDab, 1, 0},
    {&binding_back_up, kControlBackUp, 1, 0},
    {&binding_lean_forward, kControlLean, -1, 0},
    {&binding_lean_backward, kControlLean, 1, 0},
    {nullptr, 0, 0, 0},
};

// The values are positional and follow the field order of GraphicsPreset, so reordering those
// fields would silently shift the settings. The first row repeats the starting values above.
const GraphicsPreset graphics_presets[kPresetCount] = {
    {70, 9, 1, 1, 0, 1, 50, 9, 1000, 1},  // Compatibility
    {50, 7, 1, 1, 2, 0, 25, 7, 0, 0},     // High FPS
    {70, 9, 2, 1, 2, 1, 50, 9, 1000, 1},  // Normal
    {90, 10, 3, 1, 2, 1, 75, 10, 1000, 1},  // High Detail
};

// Here column picks a row of graphics_presets, which is one column of the presets as the user sees
// them. An index out of range changes nothing.
void apply_graphics_preset(int column) {
  if (column < 0 || column >= kPresetCount) return;
  const GraphicsPreset &p = graphics_presets[column];
  // The values are stored directly without a range check, so the table has to stay within each
  // slider's range and each choice's item count. For example, a ground texture resolution of 2
  // selects "128x128".
  setting_ground_detail.value = p.ground_detail;
  setting_ground_texture_detail.value = p.ground_texture_levels;
  setting_ground_texture_dim.selected = p.ground_texture_resolution;
  setting_ground_mipmaps.selected = p.ground_mipmaps;
  setting_render_texture.selected = p.rendering_method;
  setting_use_shader.selected = p.use_shader;
  setting_model_detail.value = p.model_detail;
  setting_model_texture_detail.value = p.model_texture_detail;
  setting_roost_density.value = p.roost_density;
  setting_lens_flare.selected = p.lens_flares;
}

// The prefix of a model's bike graphics: the base name of its texture without the extension,
// and a dash ("@450sxf.png" gives "450sxf-"); the variants sit beside it as "450sxf-<look>.png".
static void texture_prefix_of(const BikeModel *model, char *out, int size) {
  // A missing texture name becomes an empty one, so the prefix is just "-" and not a null pointer.
  const char *name = model->bike_texture_name ? model->bike_texture_name : "";
  if (*name == '@') name++;
  // The folders are removed before the dot is searched for, so a dot in a folder name can't be
  // taken for the extension.
  const char *slash = strrchr(name, '/');
  if (slash) name = slash + 1;
  // The last dot starts the extension, so "a.b.png" gives "a.b-".
  const char *dot = strrchr(name, '.');
  int length = dot ? (int)(dot - name) : (int)strlen(name);
  // Two bytes are kept back for the dash and the terminator: a 64-byte buffer takes at most 62
  // characters of the name, and a longer one still ends in a dash.
  if (length > size - 2) length = size - 2;
  snprintf(out, size, "%.*s-", length, name);
}

// Copies the names of bike_model_list into the bike choice and derives the graphics prefixes at
// the same indexes. It leaves the Bike Graphics items alone, so rebuild_bike_graphics_list has to
// run afterwards to match the new selection.
void settings_fill_bike_choice() {
  // Both arrays are static because setting_bike and bike_texture_prefixes go on pointing into them
  // after the return. A second call rewrites them in place.
  static const char *names[kBikeModelCount];
  static char prefixes[kBikeModelCount][64];
  int count = 0;
  // Stops at the first null entry, so a model listed after a gap wouldn't be offered.
  for (int i = 0; i < kBikeModelCount && bike_model_list[i]; i++) {
    names[count] = bike_model_list[i]->name;
    texture_prefix_of(bike_model_list[i], prefixes[count], (int)sizeof prefixes[count]);
    bike_texture_prefixes[count] = prefixes[count];
    count++;
  }
  // Without models the choice goes back to the built-in bike and its prefix, so index 0 stays
  // valid for both arrays.
  if (count == 0) {
    setting_bike.items = kDefaultBike;
    setting_bike.count = 1;
    bike_texture_prefixes[0] = default_bike_prefix[0];
    setting_bike.selected = 0;
    return;
  }
  setting_bike.items = names;
  setting_bike.count = count;
  // Index 0 is the answer when the default bike isn't among the models. Searching by name keeps
  // the default independent of the list's order, and if a name occurs twice the later one is
  // selected.
  setting_bike.selected = 0;
  for (int i = 0; i < count; i++)
    if (names[i] && strcmp(names[i], kDefaultBike[0]) == 0) setting_bike.selected = i;
}
