// The step loop: one step of physics_step takes the input events of its own moment, turns the
// bindings into the nine controls and hands them to the bike or the camera, then advances the
// network client and the race.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "editor/editor.h"
#include "frontend/cameras.h"
#include "frontend/capture.h"
#include "frontend/command_line.h"
#include "frontend/frame_loop_local.h"
#include "frontend/menu.h"
#include "platform/audio.h"
#include "platform/fatal.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "ui/bindings.h"

static FrameLoopContext *step_context;

// Sticky Sit/Dab: the latched value and the previous input.
static int sticky_dab_latched;
static float sticky_dab_previous;

static const float kPi = 3.14159265358979323846f;

void step_loop_begin(FrameLoopContext *context) { step_context = context; }

static float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN gives 0

static int binding_pressed(const BindingWidget &binding, int code) {
  return binding.key_code != 0 && binding.key_code == code;
}

// Closes every capture axis and ends the capture.
static void end_binding_capture() {
  if (capture_axes && capture_axis_names)
    for (int i = 0; capture_axis_names[i]; i++) axis_close(capture_axes[i]);
  free(capture_axes);
  capture_axes = nullptr;
  capture_binding = nullptr;
  if (debug_level) log_printf("Done watching pots\n");
}

// A pressed key while a binding is captured: Esc cancels, a named key becomes the binding, a
// key without a name is passed over and the capture goes on.
static void capture_key(int code) {
  BindingWidget *binding = capture_binding;
  if (code != named_keys.esc) {
    const char *name = binding_key_spelling(key_name_from_code(step_context->window, code), code);
    if (!name) return;
    binding->key_name = name;
    binding->key_code = code;
    binding->axis_name = nullptr;
    axis_close(binding->axis);
    binding->axis = nullptr;
  }
  end_binding_capture();
}

// Lifts every bike clear of ground the editor may have raised under it.
static void lift_bikes_off_ground() {
  // No track is over 1000 ft high: a bike that still touches after that many lifts is left.
  enum { kMaxLifts = 4096 };
  for (int slot = 0; slot < kMaxBikes; slot++) {
    Bike *bike = bike_table[slot];
    if (!bike) continue;
    translate_bike(bike, 0, 0.125f, 0);
    for (int lift = 0; lift < kMaxLifts && collide_bike_terrain(bike); lift++) {
      translate_bike(bike, 0, 0.25f, 0);
      if (step_joint_group) dJointGroupEmpty(step_joint_group);
    }
    translate_bike(bike, 0, -0.125f, 0);
    if (step_joint_group) dJointGroupEmpty(step_joint_group);
  }
}

static void cycle_camera() {
  int &mode = frame_loop.camera_mode;
  switch (mode) {
    case CAMERA_FIRST_PERSON: mode = editor_enabled ? CAMERA_EDITOR : CAMERA_CHASE; break;
    case CAMERA_CHASE: mode = CAMERA_FREE; break;
    case CAMERA_FREE: mode = CAMERA_FIRST_PERSON; break;
    case CAMERA_EDITOR:
      if (track_terrain) terrain_full_update(track_terrain);
      lift_bikes_off_ground();
      mode = CAMERA_CHASE;
      break;
    default: break;
  }
}

// Previous Bike (-1) or Next Bike (+1) along the running order.
static void watch_neighbour(int direction) {
  int row = running_order_count;
  for (int r = 0; r < running_order_count; r++)
    if (running_order[r].slot == viewed_bike) {
      row = r;
      break;
    }
  row += direction;
  if (row > running_order_count - 1) row = running_order_count - 1;
  if (row < 0) row = 0;
  int racing = net_socket == -1 || net_grid_position != 160;
  if (frame_loop.own_bike_viewed && racing && !spy_mode) return;
  if (running_order_count > 0) viewed_bike = running_order[row].slot;
}

// A key with no menu open.
static void game_key(int code, int pressed) {
  if (pressed && binding_pressed(binding_console, code) &&
      frame_loop.camera_mode != CAMERA_EDITOR) {
    current_menu = MENU_CONSOLE;
    menu_cursor = 0;
  }
  if (frame_loop.camera_mode == CAMERA_TITLE) return;
  if (frame_loop.camera_mode == CAMERA_EDITOR && editor_key_event(code, pressed)) return;
  if (!pressed) return;
  if (binding_pressed(binding_pause, code) && !net_server_address)
    frame_loop.paused = !frame_loop.paused;
  if (binding_pressed(binding_step, code) && frame_loop.paused) race_tick();
  if (code == kKeyTabChar) cycle_camera();
  if (binding_pressed(binding_rewind, code)) demo_seek_playback(-1);
  if (binding_pressed(binding_skip, code)) demo_seek_playback(1);
  if (binding_pressed(binding_prev, code)) watch_neighbour(-1);
  if (binding_pressed(binding_next, code)) watch_neighbour(1);
  if (binding_pressed(binding_screenshot, code) && frame_loop.camera_mode != CAMERA_EDITOR)
    save_screenshot();
}

static void take_event(int code, int pressed, int *remembered_menu) {
  // The window's close button ends the game the way the quit page does.
  if (code == kKeyClose) {
    if (pressed) quit_requested = 1;
    return;
  }
  if (current_menu != *remembered_menu) {
    *remembered_menu = current_menu;
    menu_keys_ignored = 1;
  }
  for (BindingSlot *row = loop_binding_slots; row->binding; row++)
    if (binding_pressed(*row->binding, code)) row->value = pressed ? 1.0f : 0.0f;
  if (code == named_keys.cursor_left) frame_loop.mouse_left_held = pressed;
  if (capture_binding && pressed) {
    capture_key(code);
    return;
  }
  if (pressed && code == named_keys.esc) {
    current_menu = current_menu == MENU_NONE ? MENU_MAIN : MENU_NONE;
    menu_cursor = 0;
  }
  if (current_menu != MENU_NONE) {
    if (!pressed) return;
    menu_key_dispatch(code);
    camera_mode_after_input();
    return;
  }
  game_key(code, pressed);
}

// An axis moved beyond half its travel becomes the captured binding.
static void capture_axis() {
  if (!capture_binding || !capture_axes || !capture_axis_names) return;
  int best = -1;
  float best_value = 0, best_magnitude = -1;
  for (int i = 0; capture_axis_names[i]; i++) {
    if (!capture_axes[i]) continue;
    float value = axis_read(capture_axes[i]) / 32768.0f;
    if (fabsf(value) > best_magnitude) {
      best = i;
      best_value = value;
      best_magnitude = fabsf(value);
    }
  }
  if (best < 0 || !(best_magnitude > 0.5f)) return;
  BindingWidget *binding = capture_binding;
  binding->key_name = nullptr;
  binding->key_code = 0;
  binding->axis_name = capture_axis_names[best];
  axis_close(binding->axis);
  binding->axis = capture_axes[best];
  capture_axes[best] = nullptr;
  float sign = best_value < 0 ? -1.0f : 1.0f;
  binding->axis_low = 0.0625f * sign;
  binding->axis_high = 0.9375f * sign;
  end_binding_capture();
}

// The bindings' values summed into the nine controls.
static void sum_controls(float controls[kControlCount]) {
  for (BindingSlot *row = loop_binding_slots; row->binding; row++) {
    const BindingWidget *b = row->binding;
    // A range of zero width reads as released rather than as NaN.
    if (b->axis) row->value = clamp01((axis_read(b->axis) / 32768.0f - b->axis_low) /
                                      (b->axis_high - b->axis_low));
    controls[row->control] += row->sign * row->value;
  }
}

// The controls to the player's own bike through its setters, in the bike's order.
static void drive_bike(Bike *bike, const float controls[kControlCount]) {
  float steer = controls[kControlSteer];
  if (setting_reverse_steering.selected == 1) steer = -steer;
  bike_set_steering(bike, steer);
  bike_set_front_brake(bike, controls[kControlFrontBrake]);
  bike_set_rear_brake(bike, controls[kControlRearBrake]);
  bike_set_throttle(bike, controls[kControlThrottle]);
  float dab = controls[kControlSitDab];
  if (setting_sticky_dab.selected == 1) {
    if (sticky_dab_previous < 0.5f && dab >= 0.5f) sticky_dab_latched = !sticky_dab_latched;
    sticky_dab_previous = dab;
    dab = sticky_dab_latched ? 1.0f : 0.0f;
  }
  bike_set_sit_dab(bike, dab);
  bike_set_back_up(bike, controls[kControlBackUp]);
  bike_set_lean(bike, controls[kControlLean]);
  // 1 is engaged; a lever pulled 7/8 of the way or more frees it fully. Letting go engages it
  // over 0.25 s, pulling frees it at once.
  float target = clamp01(1 - 8.0f / 7.0f * controls[kControlClutch]);
  float clutch = bike_get_clutch(bike);
  if (target > clutch) {
    clutch += 4 * (float)physics_step;
    if (clutch > target) clutch = target;
  } else {
    clutch = target;
  }
  bike_set_clutch(bike, clutch);
  float shift = controls[kControlShift];
  bike_request_shift(bike, shift > 0.5f ? 1 : (shift < -0.5f ? -1 : 0));
}

static void steer_chase_orbit(const float controls[kControlCount]) {
  frame_loop.chase_orbit_angle =
      wrap_angle(frame_loop.chase_orbit_angle + controls[kControlSteer] * kPi / 512);
  if (controls[kControlThrottle] > 0.5f) {
    frame_loop.chase_orbit_distance -= 1.0f / 64;
    if (frame_loop.chase_orbit_distance < 0.25f) frame_loop.chase_orbit_distance = 0.25f;
  }
  if (controls[kControlFrontBrake] > 0.5f) frame_loop.chase_orbit_distance += 1.0f / 64;
  frame_loop.chase_orbit_height += (float)physics_step * controls[kControlShift];
}

static void steer_free_camera(const float controls[kControlCount]) {
  FreeCameraTarget target;
  Bike *bike = watched_bike();
  dBodyID body = bike ? bike_frame_body(bike) : nullptr;
  if (body) {
    const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++) {
      target.position[k] = (float)p[k];
      target.velocity[k] = (float)v[k];
    }
  }
  free_camera_step(controls, body ? &target : nullptr, frame_loop.paused, track_terrain);
}

// With no menu open, the controls drive the own bike or the camera.
static void apply_controls(const float controls[kControlCount]) {
  if (frame_loop.own_bike_viewed) {
    int aborts = setting_time_trial_abort.selected == 1;
    if (time_trial_mode && controls[kControlBackUp] > 0.5f && aborts) restart_time_trial();
    Bike *bike = watched_bike();
    if (bike && bike_kinds[viewed_bike] == BIKE_LOCAL) drive_bike(bike, controls);
  } else if (frame_loop.camera_mode == CAMERA_CHASE) {
    steer_chase_orbit(controls);
  } else if (frame_loop.camera_mode == CAMERA_FREE) {
    steer_free_camera(controls);
  }
}

// The network client, then the race tick and its audio block.
static void advance_race() {
  net_client_tick();
  menu_follow_join();
  camera_mode_after_input();
  if (frame_loop.paused || frame_loop.camera_mode == CAMERA_TITLE) return;
  if (net_socket != -1 && net_server_tick < 1) return;
  race_tick();
  const RunOptions *options = step_context->options;
  if (!options->record_audio_path || !audio_device) return;
  const unsigned char *block = audio_render_block(audio_device);
  VfsFile *file = step_context->record_audio_file;
  if (!block || !file) return;
  if (vfs_write(file, block, samples_per_step * 2) == samples_per_step * 2) return;
  // A full disk or a reader that went away: the recording ends there, the game goes on (the
  // session still closes the file at shutdown).
  step_context->record_audio_file = nullptr;
  char line[128];
  snprintf(line, sizeof line, "Audio recording stopped: \"%.60s\" could not be written",
           step_context->options->record_audio_path);
  message_log_print(line);
}

void run_step(void *user, double deadline, int take_all) {
  FrameLoopContext *context = (FrameLoopContext *)user;
  float controls[kControlCount] = {};
  // A page change (or Quit) drops only the rest of its own step's keys: a quick tap lands both
  // its events in one step, and a frame of several steps must still take the keys after it.
  menu_keys_ignored = 0;
  int remembered_menu = current_menu;
  int seconds = (int)floor(deadline);
  int microseconds = (int)((deadline - seconds) * 1e6);
  int code, pressed;
  while (take_all ? event_next(context->window, &code, &pressed)
                  : event_next_before(context->window, &code, &pressed, seconds, microseconds))
    take_event(code, pressed, &remembered_menu);
  capture_axis();
  sum_controls(controls);
  // A page the keys closed lets a waiting Multiplayer page open, even in a step where the
  // network client does not run (offline behind a menu, or in the editor).
  menu_follow_join();

  // Behind a menu the player's own offline race stands still; only input is taken.
  if (current_menu != MENU_NONE && frame_loop.own_bike_viewed && !net_server_address) return;
  if (frame_loop.camera_mode == CAMERA_EDITOR) {
    editor_pointer_update();
    if (net_socket == -1) return;
    frame_loop.paused = 0;
    advance_race();
    return;
  }
  if (current_menu == MENU_NONE && frame_loop.camera_mode != CAMERA_TITLE) apply_controls(controls);
  if (net_server_address) frame_loop.paused = 0;
  advance_race();
}
