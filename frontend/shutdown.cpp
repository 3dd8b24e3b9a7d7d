// Shutdown: everything start-up made taken down in its fixed order, and the settings saved.
#include "frontend/config.h"
#include "frontend/startup.h"
#include "platform/audio.h"
#include "platform/fatal.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/net_socket.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/series.h"
#include "render/engine_sound.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "sim/robot_lines.h"
#include "terrain/track.h"

// The race, its bikes, its track and the world they lived in.
static void take_down_race(GameSession *session) {
  if (lines_file_index >= 0 && lines_file_index < 3) {
    save_robot_lines(lines_files[lines_file_index]);
    empty_robot_lines();
  }
  // The one-tick joints go first: they hold on to bodies that are destroyed below.
  if (step_joint_group) dJointGroupEmpty(step_joint_group);
  log_printf("Deallocating bikes\n");
  for (int slot = 0; slot < kMaxBikes; slot++) {
    sound_free(engine_sounds[slot].sound);
    engine_sounds[slot].sound = nullptr;
    destroy_bike(bike_table[slot]);
    bike_table[slot] = nullptr;
  }
  running_order_count = 0;
  log_printf("Finished deallocating bikes\n");
  if (demo_play_file) {
    vfs_close(demo_play_file);
    demo_play_file = nullptr;
  }
  demo_close_recording();
  track_unload();
  // Only a world start-up made: a start that failed before it has none to destroy.
  if (session->made_world) physics_world_destroy();
  session->made_world = 0;
  if (session->made_scratch_lists) {
    grow_array_free(statue_grid_merge[0]);
    grow_array_free(statue_grid_merge[1]);
    statue_grid_merge[0] = statue_grid_merge[1] = nullptr;
  }
  session->made_scratch_lists = 0;
}

// Input, sound and the window.
static void take_down_outputs(GameSession *session) {
  for (AxisHandle *&axis : session->loop.cursor_axes) {
    axis_close(axis);
    axis = nullptr;
  }
  for (BindingWidget *binding : binding_list) {
    axis_close(binding->axis);
    binding->axis = nullptr;
  }
  if (audio_device) audio_close(audio_device);
  audio_device = nullptr;
  // The last blocks are still buffered, and a failed write can show as late as the close (a
  // network file system reports a full disk there): a recording not said to have stopped says
  // so here.
  if (session->record_audio_file && !vfs_close_written(session->record_audio_file) &&
      session->loop.record_audio_file)
    log_printf("Audio recording \"%.60s\" could not be written whole\n",
               session->options.record_audio_path);
  session->record_audio_file = nullptr;
  session->loop.record_audio_file = nullptr;
  window_close_gl(game_window);
  game_window = nullptr;
  session->loop.window = nullptr;
}

void game_shutdown(GameSession *session) {
  net_disconnect();
  series_record_event_result();
  take_down_race(session);
  take_down_outputs(session);
  sound_tables_free();
  save_config();
  net_cleanup();
}
