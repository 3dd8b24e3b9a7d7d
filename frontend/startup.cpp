// Start-up: the game brought up in its fixed order, from the data check to the first race.
#include "frontend/startup.h"

#include "editor/editor.h"

#include <GL/gl.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base_archive_digest.h"
#include "frontend/cameras.h"
#include "frontend/capture.h"
#include "frontend/config.h"
#include "frontend/frame_timing.h"
#include "frontend/menu_local.h"
#include "frontend/track_list.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/quit.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/series.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "sim/physics_world.h"
#include "sim/spray.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"
#include "ui/bindings.h"
#include "ui/settings.h"

int fbo_available;
int shaders_available;

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The integer part of a setting, limited to lo..hi first so that any value converts.
static int whole_part(double v, int lo, int hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : (int)v;
}

void derive_render_settings() {
  terrain_lod_tolerance = (float)(0.125 / setting_ground_detail.value);
  ground_texture_lowest_level = whole_part(10 - setting_ground_texture_detail.value, 0, 10);
  ground_texture_size = 32 << clamp_int(setting_ground_texture_dim.selected, 0, 5);
  double v = 100 - setting_model_detail.value;
  v = (v < 0 ? 0 : (v > 100 ? 100 : v)) * 0.02;
  lod_scale = (float)(v > 1 ? v * v * v : v);
  double share = (setting_model_detail.value - 10) * 0.05;
  lod_bias = (float)(50 - 50 * (share < 0 ? 0 : (share > 1 ? 1 : share)));
  texture_detail = whole_part(10 - setting_model_texture_detail.value, 0, 10);
  roost_frequency = whole_part(setting_roost_density.value, 0, 1000);
}

// The four appearance choices take the labels of their texture variants.
static void fill_appearance_choices() {
  settings_fill_bike_choice();
  const char *bike_prefix = bike_texture_prefixes[setting_bike.selected];
  list_texture_variants(&rider_texture_paths, &rider_texture_labels, "rider_body-");
  list_texture_variants(&head_texture_paths, &head_texture_labels, "rider_head-");
  list_texture_variants(&bike_texture_paths, &bike_texture_labels, bike_prefix);
  list_texture_variants(&wheel_texture_paths, &wheel_texture_labels, "wheels-");
  struct {
    ChoiceWidget *choice;
    GrowArray *labels;
  } lists[] = {{&setting_rider_texture, rider_texture_labels},
               {&setting_head_texture, head_texture_labels},
               {&setting_bike_texture, bike_texture_labels},
               {&setting_wheel_texture, wheel_texture_labels}};
  for (auto &list : lists) {
    if (!list.labels || list.labels->count < 1) continue;
    list.choice->items = (const char *const *)list.labels->data;
    list.choice->count = list.labels->count;
    if (list.choice->selected >= list.choice->count) list.choice->selected = 0;
  }
}

// Everything that needs no window. Returns kStartReady to go on, else the code
// to exit with.
static int start_settings(int argc, char **argv, GameSession *session) {
  // Standard output needs no binary mode here: POSIX streams never translate line ends.
  base_archive_digest = kBaseArchiveDigest;
  if (!startup_check_data()) {
    // A failure, so a failure's exit code: scripts and launchers see that nothing started.
    message_box("Problem starting Kestrax", "Can't find game data\n");
    return 1;
  }
  memset(server_name_history, 0, sizeof server_name_history);
  memset(message_log_lines, 0, sizeof message_log_lines);
  message_log_next = 0;
  message_log_visible = 0;
  build_video_mode_list();
  cpu_detect_mmx();
  if (!mmx_available) log_printf("This CPU does not have MMX!\n");
  apply_stability_preset(whole_part(setting_stability.value, 0, 100));
  apply_graphics_preset(kPresetCompatibility);
  fill_appearance_choices();
  load_config();
  for (EngineSound &sound : engine_sounds) sound.sound = nullptr;
  derive_render_settings();
  int code = parse_command_line(argc, argv, &session->options);
  if (code != kCommandLineGoOn) return code;
  if (net_server_address) track_dir = nullptr;
  if (!build_track_list()) return 1;
  build_demo_list();
  series_track_index = track_index_of;
  series_load_all();
  hud_series_event_name = series_event_name_in_progress;
  preselect_track(track_dir ? track_dir : "rabbithill");
  return kStartReady;
}

// The window, windowed at the configured size or fullscreen in the chosen mode.
static int open_window(const RunOptions *options) {
  int mode = setting_video_mode.selected;
  int width = xres, height = yres, flags = options->window_colour_bits;
  if (mode != 1) {
    flags |= kWindowFullscreen;
    int known = mode >= 0 && mode < kMaxVideoModes;
    width = known ? video_mode_sizes[mode].width : 0;
    height = known ? video_mode_sizes[mode].height : 0;
  }
  game_window = window_open_gl("Kestrax", width, height, flags, 0, 16, 0, 0);
  current_video_mode = mode;
  return game_window != nullptr;
}

// The sound output: offline for "--record-audio", none for "--nosound".
static void open_sound(GameSession *session) {
  const RunOptions *options = &session->options;
  if (options->record_audio_path) {
    session->record_audio_file = vfs_open_stream(options->record_audio_path);
    if (!session->record_audio_file) {
      // The sound is still mixed in step with the race, only nothing is kept of it.
      char line[128];
      snprintf(line, sizeof line, "Can't record audio: \"%.60s\" (%.40s)",
               options->record_audio_path, strerror(errno));
      message_log_print(line);
    }
    audio_device = audio_open_readback(game_window, 88320, samples_per_step);
  } else if (!options->no_sound) {
    audio_device = audio_open(game_window);
  }
}

// A window can take some time to be shown. 1 once frame_begin gives a frame (which
// is then open), 0 after 162 tries 1/16 s apart or when the player quits meanwhile.
static int wait_until_drawable() {
  for (int attempt = 0; attempt < 162 && !quit_signal_received; attempt++) {
    if (frame_begin(game_window)) return 1;
    sleep_for(0, 62500, nullptr, nullptr);
  }
  return 0;
}

// Inside the first frame: the driver, its shaders, GL state, fonts and the
// textures of the HUD and the title.
static void start_graphics() {
  gl_probe_capabilities();
  log_printf("GL_VENDOR: %s\n", gl_vendor_text);
  log_printf("GL_RENDERER: %s\n", gl_renderer_text);
  log_printf("GL_VERSION: %s\n", gl_version_text);
  log_printf("GL_EXTENSIONS: %s\n", gl_extensions_text);
  fbo_available = gl_ext_framebuffer_object;
  shaders_available = gl_ext_fragment_shader;
  if (setting_ground_mipmaps.selected == 0) gl_ext_generate_mipmap = 0;
  if (setting_use_shader.selected == 0 || (gl_ext_fragment_shader && !shader_build_all())) {
    gl_ext_fragment_shader = 0;
    gl_ext_vertex_shader = 0;
  }
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0.196078f, 0.6f, 0.8f, 0);
  glEnable(GL_CULL_FACE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (fugly_mode) glShadeModel(GL_FLAT);
  load_fonts();
  hud_tach_texture = texture_get("!@tach.png");
  hud_shifter_texture = texture_get("!@shifter.png");
  hud_pitboard_texture = texture_get("!@pitboard.png");
  title_texture = texture_get("!@title.ppm");
}

// The cursor axes, the bindings' keys and axes, and the named keys.
static void start_input(GameSession *session) {
  Window *window = game_window;
  session->loop.cursor_axes[0] = axis_open(window, "cursor-x");
  session->loop.cursor_axes[1] = axis_open(window, "cursor-y");
  for (BindingWidget *binding : binding_list) {
    if (binding->key_name)
      key_code_from_name(window, &binding->key_code, binding->key_name);
    else if (binding->axis_name)
      binding->axis = axis_open(window, binding->axis_name);
  }
  struct {
    int *code;
    const char *name;
  } keys[] = {{&named_keys.up, "up"},
              {&named_keys.down, "down"},
              {&named_keys.left, "left"},
              {&named_keys.right, "right"},
              {&named_keys.enter, "enter"},
              {&named_keys.keypad_enter, "keypad enter"},
              {&named_keys.esc, "esc"},
              {&named_keys.pause, "pause"},
              {&named_keys.cursor_left, "cursor-left"},
              {&named_keys.cursor_right, "cursor-right"},
              {&named_keys.page_up, "page up"},
              {&named_keys.page_down, "page down"}};
  for (auto &key : keys)
    if (!key_code_from_name(window, key.code, key.name)) log_printf("No key '%s'\n", key.name);
}

// What race set-up asks of the front end: its loading screens, the player's chosen track, bike,
// looks and setup, the engine-sound buffers it frees and the free camera it places.
static void race_loading_screen(void *, const char *text) {
  FrameInfo *frame = game_window ? frame_begin(game_window) : nullptr;
  if (!frame) return;
  set_projection((float)frame->width, (float)frame->height);
  draw_loading_screen(text);
  frame_end(game_window);
}

static const char *chosen_path(const GrowArray *paths, int selected) {
  if (!paths || selected < 0 || selected >= paths->count) return nullptr;
  return grow_array_get<const char *>(paths, selected);
}

static void race_local_rider(void *, LocalRiderLook *look) {
  const ChoiceWidget &bike = setting_bike;
  if (bike.items && bike.selected >= 0 && bike.selected < bike.count)
    look->model = bike.items[bike.selected];
  if (setting_number.text) look->number = setting_number.text;
  look->riding_gear = chosen_path(rider_texture_paths, setting_rider_texture.selected);
  look->helmet = chosen_path(head_texture_paths, setting_head_texture.selected);
  look->bike_graphics = chosen_path(bike_texture_paths, setting_bike_texture.selected);
  look->wheel_graphics = chosen_path(wheel_texture_paths, setting_wheel_texture.selected);
}

static const char *race_chosen_track(void *) {
  int selected = setting_track.selected;
  return selected >= 0 && selected < track_count ? track_folders[selected] : nullptr;
}

static void race_engine_sound_load(void *, int slot, Bike *bike, const char *bike_graphics) {
  engine_sound_load(&engine_sounds[slot], bike, bike_graphics);
}

static void race_engine_sound_audible(void *, int slot, float factor) {
  engine_sounds[slot].audible = factor;
}

static void race_engine_sound_free(void *, int slot) {
  sound_free(engine_sounds[slot].sound);
  engine_sounds[slot].sound = nullptr;
}

static void race_bike_setup(void *, Bike *bike) { apply_bike_setup(bike); }

static void race_free_camera(void *, const float position[3]) {
  for (int k = 0; k < 3; k++) free_camera_position[k] = position[k];
}

// What the multiplayer client asks of the front end: the rider's name, the installed tracks, two
// choices and whether the rider is being edited (the client then waits to resend its looks).
static const char *net_rider_name(void *) { return setting_name.text; }

static const char *net_installed_track(void *, const char *folder) {
  for (int i = 0; folder && i < track_count; i++)
    if (strcmp(track_folders[i], folder) == 0) return track_folders[i];
  return nullptr;
}

static int net_record_demo(void *) { return setting_record.selected == 1; }
static int net_arcade_physics(void *) { return setting_arcade.selected == 1; }
static int net_editing_rider(void *) {
  return current_menu == MENU_LIST_CHOOSER || current_menu == MENU_BIKE_SETUP;
}

// What the track loader asks of the front end while it loads (the loading screen, the ground's
// rendering method and the installed long name, the clod pool's billboards, and the editor's
// state with "--editor").
static void track_loading_screen(void *, int width, int height, const char *text) {
  set_projection((float)width, (float)height);
  draw_loading_screen(text);
}

static int track_rendering_method(void *) { return setting_render_texture.selected + 1; }

static const char *installed_long_name(void *, const char *folder) {
  int track = track_index_of(folder);
  return track >= 0 ? track_long_names[track] : nullptr;
}

static void hand_clod_billboard(void *, int clod, int billboard) {
  dirt_clod_take_billboard(clod, billboard);
}

// The world, a demo's track, the empty slots and a first race.
static int start_race(GameSession *session) {
  track_load_hooks = TrackLoadHooks{};
  track_load_hooks.loading_screen = track_loading_screen;
  track_load_hooks.rendering_method = track_rendering_method;
  track_load_hooks.long_name = installed_long_name;
  track_load_hooks.clod_billboard = hand_clod_billboard;
  track_load_hooks.editor_open = editor_track_open;
  track_load_hooks.editor_close = editor_track_close;
  race_presentation = RacePresentation{};
  race_presentation.loading_screen = race_loading_screen;
  race_presentation.engine_sound_load = race_engine_sound_load;
  race_presentation.engine_sound_free = race_engine_sound_free;
  race_presentation.engine_sound_audible = race_engine_sound_audible;
  race_presentation.local_rider = race_local_rider;
  race_presentation.chosen_track = race_chosen_track;
  race_presentation.apply_bike_setup = race_bike_setup;
  race_presentation.place_free_camera = race_free_camera;
  net_client_hooks = NetClientHooks{nullptr,         net_rider_name,     net_installed_track,
                                    net_record_demo, net_arcade_physics, net_editing_rider};
  statue_grid_merge[0] = grow_array_create(sizeof(int), 16);
  statue_grid_merge[1] = grow_array_create(sizeof(int), 16);
  session->made_scratch_lists = 1;
  if (!statue_grid_merge[0] || !statue_grid_merge[1]) out_of_memory();
  if (!physics_world_create()) return 0;
  session->made_world = 1;
  int demo = demo_path != nullptr;
  // Only the demo's track is wanted here: the set-up below reads the header again and reports
  // what it refuses, so the player reads each line once. Without a set-up to follow (a refused
  // demo and no "--track"), the refusal is said here.
  int demo_ok = demo && (demo_open_for_playback_quietly() ||
                         (!track_dir && demo_open_for_playback()));
  if (demo_ok) {
    track_dir = demo_track;
    vfs_close(demo_play_file);
    demo_play_file = nullptr;
  }
  for (int slot = 0; slot < kMaxBikes; slot++) {
    bike_table[slot] = nullptr;
    bike_kinds[slot] = BIKE_REMOTE;
    lineup[slot] = PARTICIPANT_EMPTY;
  }
  running_order_count = 0;
  if (!demo) lineup[0] = PARTICIPANT_ROBOT;
  if (track_dir) {
    track_dir = nullptr;
    setup_race(lineup, demo, 0, 0, 1000, setting_skill.selected);
  }
  return 1;
}

int game_start(int argc, char **argv, GameSession *session) {
  *session = GameSession{};
  frame_loop_reset();
  run_options_defaults(&session->options);
  session->exit_code = 0;
  int code = start_settings(argc, argv, session);
  if (code != kStartReady) return code;
  if (!open_window(&session->options)) return 1;
  open_sound(session);
  session->loop.window = game_window;
  session->loop.options = &session->options;
  session->loop.record_audio_file = session->record_audio_file;
  // A window that never shows, or a first frame that cannot be finished, is a failed start.
  session->exit_code = 1;
  if (!wait_until_drawable()) {
    if (quit_signal_received) session->exit_code = 0;
    return kStartShutDown;
  }
  start_graphics();
  if (!frame_end(game_window)) return kStartShutDown;
  start_input(session);
  if (!start_race(session)) return kStartShutDown;
  session->exit_code = 0;
  demo_path = nullptr;
  screen_width = xres;
  screen_height = yres;
  current_menu = net_server_address ? MENU_NONE : MENU_MAIN;
  join_return_page = net_server_address ? MENU_MAIN : MENU_NONE;
  frame_loop.last_frame_time = platform_frame_clock.now(nullptr);
  return kStartReady;
}
