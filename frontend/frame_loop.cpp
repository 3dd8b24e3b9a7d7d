// The frame loop: the order of one frame, the frame timing and the loop's camera views.
#include "frontend/frame_loop.h"

#include <GL/gl.h>

#include "editor/editor.h"
#include "frontend/cameras.h"
#include "frontend/capture.h"
#include "frontend/command_line.h"
#include "frontend/frame_timing.h"
#include "frontend/frame_loop_local.h"
#include "frontend/menu.h"
#include "platform/audio.h"
#include "platform/fatal.h"
#include "platform/input.h"
#include "platform/quit.h"
#include "platform/window.h"
#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"

// Runs frames in a fixed order: settle the camera mode, draw, synthesize the engines, measure the
// frame's time, read the pointer, then run the simulation steps that fall due. A frame therefore
// shows the race as the previous frame's steps left it. Two clocks in frame_loop drive the steps:
// the timing raises target_time, and the steps bring sim_time up to it. The camera mode comes
// first because the on-bike and chase views need a watched bike. A frame that cannot be finished
// ends the loop before its steps.
FrameLoopState frame_loop;
int frame_time_histogram[8];
BindingSlot loop_binding_slots[kBindingSlotRows + 1];

void frame_loop_reset() {
  // The <= takes in the extra entry at index kBindingSlotRows, for which the array is sized.
  for (int i = 0; i <= kBindingSlotRows; i++) {
    loop_binding_slots[i] = binding_slots[i];
    loop_binding_slots[i].value = 0;
  }
  // This zeroes last_frame_time as well, so the clock has to be stored there afterwards, or the
  // first frame is measured from the clock's zero.
  frame_loop = FrameLoopState{};
  frame_loop.camera_mode = CAMERA_FIRST_PERSON;
  frame_loop.chase_orbit_distance = 10;
  frame_loop.chase_orbit_height = 5;
}

Bike *watched_bike() {
  if (viewed_bike < 0 || viewed_bike >= kMaxBikes) return nullptr;
  return bike_table[viewed_bike];
}

void camera_mode_after_input() {
  if (!track_dir) frame_loop.camera_mode = CAMERA_TITLE;
}

// First in a frame: the mode follows the track, the watched bike and whose bike it is.
static void fix_camera_mode() {
  // The rules run from weakest to strongest and a later one overrides an earlier one: a missing
  // bike forces the free camera, and a missing track forces the title whatever was chosen before.
  // After this, first-person and chase modes imply that watched_bike() is not null, which
  // draw_frame relies on.
  int &mode = frame_loop.camera_mode;
  int slot_ok = viewed_bike >= 0 && viewed_bike < kMaxBikes;
  frame_loop.own_bike_viewed = slot_ok && bike_kinds[viewed_bike] == BIKE_LOCAL;
  if (track_dir && mode == CAMERA_TITLE) mode = CAMERA_FIRST_PERSON;
  // The player's own bike allows three modes, so a free camera falls back to first-person once the
  // watched slot holds that bike.
  if (frame_loop.own_bike_viewed && mode != CAMERA_EDITOR && mode != CAMERA_FIRST_PERSON &&
      mode != CAMERA_CHASE)
    mode = CAMERA_FIRST_PERSON;
  if (!watched_bike()) mode = CAMERA_FREE;
  if (!track_dir) mode = CAMERA_TITLE;
}

static void draw_chase_view(const RunOptions *options) {
  ChaseCameraInput input = {};
  // When there is nothing to follow, no scene is drawn in this frame. The orbit and rigid fields
  // are set after this call, on top of what it put into input.
  if (!chase_camera_follow(watched_bike(), options->chase_center, &input)) return;
  input.own_bike = frame_loop.own_bike_viewed;
  input.rigid = setting_rigid_camera.selected == 1;
  input.orbit_angle = frame_loop.chase_orbit_angle;
  input.orbit_distance = frame_loop.chase_orbit_distance;
  input.orbit_height = frame_loop.chase_orbit_height;
  float eye[3], rotation[9];
  chase_camera_pose(&input, track_terrain, eye, rotation);
  // The scene draws with a still listener; the engine sound then hears the bike's motion.
  for (float &value : view_camera.velocity) value = 0;
  render_scene(eye, rotation, -1);
  for (int k = 0; k < 3; k++) view_camera.velocity[k] = input.velocity[k];
}

static void draw_free_view() {
  float rotation[9];
  free_camera_rotation(free_camera_yaw, free_camera_pitch, rotation);
  for (float &value : view_camera.velocity) value = 0;
  render_scene(free_camera_position, rotation, -1);
}

// One centred white line of a 30-line text layout.
static void draw_notice(int line, const char *text) {
  // Written as a negation so that a NaN height is refused along with zero, before the division
  // below.
  if (!(view_half_height > 0)) return;
  ui_begin_text(30);
  glTranslatef(0, (float)-line, 0);
  // The layout is 30 units high, so its width is 30 times the aspect ratio: about 53.3 units in a
  // 16:9 window.
  draw_text_centered_shadowed(1, 1, 1, 1, 0, 30 * view_half_width / view_half_height, text);
  ui_end();
}

// The settings the scene draws with, as the settings pages have them now.
static void copy_scene_settings() {
  scene_settings.field_of_view = (float)setting_fov.value;
  scene_settings.hide_rider = setting_hide_rider.selected == 1;
  scene_settings.first_person_height = (float)setting_first_person_height.value;
  scene_settings.first_person_angle = (float)setting_first_person_angle.value;
  scene_settings.ghost_fade_distance = (float)setting_ghost_fade_distance.value;
  scene_settings.lens_flares = setting_lens_flare.selected == 1;
  scene_settings.model_detail = (float)setting_model_detail.value;
}

// The drawing of a frame that could begin. 0 when it could not be finished.
static int draw_frame(FrameLoopContext *context, const FrameInfo *frame) {
  const RunOptions *options = context->options;
  screen_width = frame->width;
  screen_height = frame->height;
  if (current_video_mode == 1) {
    xres = frame->width;
    yres = frame->height;
  }
  copy_scene_settings();
  set_projection((float)frame->width, (float)frame->height);
  // Input is stamped when it is collected: between the passes of a long frame, so that a key
  // pressed while the frame is drawn lands in the step of its moment, not the last one.
  Window *window = context->window;
  switch (frame_loop.camera_mode) {
    case CAMERA_FIRST_PERSON:
      render_on_bike_view(bike_rider_body(watched_bike()), viewed_bike);
      if (options->show_hud) hud_draw_rider(viewed_bike);
      break;
    case CAMERA_CHASE:
      draw_chase_view(options);
      if (options->show_hud) hud_draw_rider(viewed_bike);
      break;
    case CAMERA_FREE: draw_free_view(); break;
    case CAMERA_EDITOR: editor_draw(); break;
    default: draw_loading_screen(""); break;
  }
  window_collect_input(window);
  if (options->show_hud) hud_draw_overlay_text(viewed_bike);
  // The frame is recorded after the HUD but before the notices and the menu are drawn, so those
  // come too late for it. Pausing and the title add no frames to the video.
  if (options->record_video && !frame_loop.paused && frame_loop.camera_mode != CAMERA_TITLE) {
    window_collect_input(window);
    record_video_frame();
  }
  window_collect_input(window);
  if (frame_loop.paused && options->show_paused) draw_notice(1, "Paused");
  if (frame_loop.own_bike_viewed && net_socket != -1 && net_grid_position == 160)
    draw_notice(28, "Warmup mode - collisions disabled");
  menu_draw_current_screen();
  window_collect_input(window);
  // glFinish blocks until the GL has completed the frame, so input is collected once more after
  // the wait.
  if (options->gl_finish) {
    glFinish();
    window_collect_input(window);
  }
  return frame_end(window);
}

// Every bike's engine, silent while paused or editing and quieter behind a menu.
static void update_engine_sounds() {
  if (!audio_device) return;
  // Pausing or editing is tested before the menu and wins over it. Behind a menu the own bike is
  // silent and another rider's view keeps a quarter: a volume setting of 8 gives 0.25 x 8 x 0.1 =
  // 0.2.
  float factor = 1;
  if (frame_loop.paused || frame_loop.camera_mode == CAMERA_EDITOR)
    factor = 0;
  else if (current_menu != MENU_NONE)
    factor = frame_loop.own_bike_viewed ? 0 : 0.25f;
  float volume = factor * (float)setting_volume.value * 0.1f;
  // Silent engines are still synthesized, with volume 0; the loop is not skipped.
  for (int slot = 0; slot < kMaxBikes; slot++)
    if (bike_table[slot] && engine_sounds[slot].sound)
      engine_sound_synthesize(bike_table[slot], &engine_sounds[slot], volume);
  audio_update(audio_device);
}

// The frame's simulated time, measured on the platform clock.
static void advance_frame_time(const RunOptions *options) {
  // The values are matched to the fields of FrameTimingInput by position, so a change of order
  // there has to be repeated here.
  FrameTimingInput input = {options->lock_fps, options->warp_mode, net_socket != -1,
                            race_clock.tick,   race_clock.start_tick, net_server_tick};
  FrameTimeStats stats = {frame_time_min, frame_time_max, {}};
  for (int k = 0; k < 8; k++) stats.histogram[k] = frame_time_histogram[k];
  double g = frame_time_measure(&platform_frame_clock, frame_loop.last_frame_time, &input, &stats);
  frame_time_min = stats.min;
  frame_time_max = stats.max;
  for (int k = 0; k < 8; k++) frame_time_histogram[k] = stats.histogram[k];
  // Read after any wait inside the measurement, so the next frame is not charged for this frame's
  // sleep.
  frame_loop.last_frame_time = platform_frame_clock.now(nullptr);
  frame_loop.target_time += g;
  game_clock += g;
}

// The pointer, and what it does on an open menu page.
static void update_pointer(FrameLoopContext *context) {
  static int previous_x, previous_y;
  // The position the hover was last worked out for. While the pointer rests there, it does not
  // pull menu_cursor back from an item chosen with the keys.
  static int hover_x = -1, hover_y = -1;
  previous_x = cursor_x;
  previous_y = cursor_y;
  cursor_x = context->cursor_axes[0] ? axis_read(context->cursor_axes[0]) : 0;
  cursor_y = context->cursor_axes[1] ? axis_read(context->cursor_axes[1]) : 0;
  if (current_menu == MENU_NONE) return;
  // A drag is reported only when the pointer has moved. Returning here leaves hover_x and hover_y
  // alone, so after the release the item under the new position is looked up.
  if (frame_loop.mouse_left_held) {
    if (cursor_x != previous_x || cursor_y != previous_y) menu_key_dispatch(kDragKey);
    return;
  }
  if (capture_binding || (cursor_x == hover_x && cursor_y == hover_y)) return;
  hover_x = cursor_x;
  hover_y = cursor_y;
  if (current_menu < 0 || current_menu >= kMenuPages || !menu_hover_lists[current_menu]) return;
  int item = ui_widget_under_mouse(menu_hover_lists[current_menu]);
  if (item >= 0) menu_cursor = item;
}

// Completed laps of the leader, from its gates passed.
static int leader_laps() {
  // A lap length below 1 would make the division below meaningless or divide by zero. With a first
  // lap of 12 gates and later laps of 10, 11 gates give 0 laps, 12 give 1, 21 still 1 and 22 give
  // 2.
  if (running_order_count < 1 || normal_lap_length < 1) return 0;
  int gates = running_order[0].gates_passed;
  if (gates < first_lap_length) return 0;
  return (gates - first_lap_length) / normal_lap_length + 1;
}

void warp_restart(const RunOptions *options) {
  if (!options->warp_mode || frame_loop.camera_mode == CAMERA_TITLE) return;
  if (running_order_count < 1 || leader_laps() < race_clock.final_lap) return;
  // The last entry is saved before the shift overwrites it. The loop runs downwards so that an
  // entry is copied before it is replaced: A B C becomes C A B.
  int last = lineup[kMaxBikes - 1];
  for (int i = kMaxBikes - 1; i > 0; i--) lineup[i] = lineup[i - 1];
  lineup[0] = last;
  // The minutes become a count of steps: with a step of 0.01 s, 5 minutes would be 30000.
  setup_race(lineup, 0, setting_record.selected, (int)(setting_minutes.value * 60 / physics_step),
             (int)setting_laps.value, setting_skill.selected);
}

void frame_loop_run(FrameLoopContext *context) {
  const RunOptions *options = context->options;
  step_loop_begin(context);
  while (!quit_requested) {
    if (quit_signal_received) {
      quit_requested = 1;
      break;
    }
    fix_camera_mode();
    // When no frame can begin, only the drawing is skipped; time, sound and the steps go on.
    if (FrameInfo *frame = frame_begin(context->window)) {
      if (!draw_frame(context, frame)) break;
    }
    update_engine_sounds();
    advance_frame_time(options);
    update_pointer(context);
    run_due_steps(&frame_loop.sim_time, frame_loop.target_time, &platform_frame_clock, run_step,
                  context);
    warp_restart(options);
    if (frame_loop.camera_mode != CAMERA_TITLE) {
      if (track_terrain) terrain_frame_update(track_terrain);
      // At most one line is hidden per frame, and the next gets 5 more seconds: three lines with
      // the expiry at 20 go shortly after 20, 25 and 30.
      if (game_clock > message_log_expiry && message_log_visible > 0) {
        message_log_visible--;
        message_log_expiry = game_clock + 5;
      }
    }
  }
}
