// The config file "@config": every setting by key, the bike-setup block in the middle and the
// bindings last, read once at start-up and written once at exit.
#include "frontend/config.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frontend/bike_setup.h"
#include "frontend/bindings.h"
#include "frontend/settings.h"
#include "platform/log.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/vfs.h"

namespace {

enum ConfigKind { kConfigInt, kConfigChoice, kConfigSlider, kConfigText };

struct ConfigKey {
  const char *key;
  ConfigKind kind;
  void *setting;
};

// The keys written before the bike-setup block, in their order (the forty gate choices follow
// "laps").
const ConfigKey kKeysBeforeSetup[] = {
    {"xres", kConfigInt, &xres},
    {"yres", kConfigInt, &yres},
    {"draw_fps", kConfigInt, &draw_fps},
    {"draw_time", kConfigInt, &draw_time},
    {"draw_ping", kConfigInt, &draw_ping},
    {"spy", kConfigInt, &spy_mode},
    {"record", kConfigChoice, &setting_record},
    {"skill", kConfigChoice, &setting_skill},
    {"minutes", kConfigSlider, &setting_minutes},
    {"laps", kConfigSlider, &setting_laps},
};
const ConfigKey kKeysAfterSlots[] = {
    {"ghost_fade_distance", kConfigSlider, &setting_ghost_fade_distance},
    {"time_trial_abort", kConfigChoice, &setting_time_trial_abort},
};
// After the block ("video_mode" and "server_name" come before the history keys).
const ConfigKey kKeysAfterSetup[] = {
    {"video_mode", kConfigChoice, &setting_video_mode},
    {"server_name", kConfigText, &setting_server_name},
};
const ConfigKey kKeysAfterHistory[] = {
    {"ground_detail", kConfigSlider, &setting_ground_detail},
    {"ground_texture_detail", kConfigSlider, &setting_ground_texture_detail},
    {"ground_texture_dim", kConfigChoice, &setting_ground_texture_dim},
    {"ground_mipmaps", kConfigChoice, &setting_ground_mipmaps},
    {"render_texture", kConfigChoice, &setting_render_texture},
    {"use_shader", kConfigChoice, &setting_use_shader},
    {"roost_density", kConfigSlider, &setting_roost_density},
    {"lens_flare", kConfigChoice, &setting_lens_flare},
    {"hide_rider", kConfigChoice, &setting_hide_rider},
    {"rigid_camera", kConfigChoice, &setting_rigid_camera},
    {"model_detail", kConfigSlider, &setting_model_detail},
    {"model_texture_detail", kConfigSlider, &setting_model_texture_detail},
    {"fov", kConfigSlider, &setting_fov},
    {"first_person_height", kConfigSlider, &setting_first_person_height},
    {"first_person_angle", kConfigSlider, &setting_first_person_angle},
    {"volume", kConfigSlider, &setting_volume},
    {"playback_mode", kConfigChoice, &setting_playback_mode},
    {"billboard_optimize_lookahead", kConfigInt, &billboard_optimize_lookahead},
};

// The config keys of the bindings, in binding_list's order.
const char *const kBindingKeys[kBindingCount] = {
    "throttle_key",      "front_brake_key",   "rear_brake_key", "left_key",
    "right_key",         "clutch_key",        "upshift_key",    "downshift_key",
    "dab_key",           "back_up_key",       "lean_forward_key", "lean_backward_key",
    "pause_key",         "step_key",          "rewind_key",     "skip_key",
    "prev_key",          "next_key",          "console_key",    "screenshot_key",
};

template <size_t N>
int apply_key_of(const ConfigKey (&keys)[N], const char *key, const char *value) {
  for (const ConfigKey &entry : keys) {
    if (strcmp(key, entry.key) != 0) continue;
    switch (entry.kind) {
      case kConfigInt: {
        int v;
        if (sscanf(value, "%d", &v) == 1) *(int *)entry.setting = v;
        break;
      }
      case kConfigChoice: ui_choice_set_by_name((ChoiceWidget *)entry.setting, value); break;
      case kConfigSlider: ui_slider_set_from_text((SliderWidget *)entry.setting, value); break;
      case kConfigText: ui_text_entry_set((TextEntryWidget *)entry.setting, value); break;
    }
    return 1;
  }
  return 0;
}

template <size_t N>
void write_keys(VfsFile *file, const ConfigKey (&keys)[N]) {
  for (const ConfigKey &entry : keys) {
    switch (entry.kind) {
      case kConfigInt: vfs_printf(file, "%s=%d\n", entry.key, *(const int *)entry.setting); break;
      case kConfigChoice:
        vfs_printf(file, "%s=%s\n", entry.key, ui_choice_text((const ChoiceWidget *)entry.setting));
        break;
      case kConfigSlider:
        vfs_printf(file, "%s=%f\n", entry.key, ((const SliderWidget *)entry.setting)->value);
        break;
      case kConfigText:
        vfs_printf(file, "%s=%s\n", entry.key, ((const TextEntryWidget *)entry.setting)->text);
        break;
    }
  }
}

// "<prefix>%02d" for 0..count - 1: the index, else -1.
int numbered_key(const char *key, const char *prefix, int count) {
  size_t n = strlen(prefix);
  if (strncmp(key, prefix, n) != 0) return -1;
  const char *digits = key + n;
  for (int i = 0; i < count; i++) {
    char expected[4];
    snprintf(expected, sizeof expected, "%02d", i);
    if (strcmp(digits, expected) == 0) return i;
  }
  return -1;
}

void apply_config_line(const char *key, const char *value) {
  if (apply_setup_line(key, value)) return;
  if (apply_key_of(kKeysBeforeSetup, key, value) || apply_key_of(kKeysAfterSlots, key, value) ||
      apply_key_of(kKeysAfterSetup, key, value) || apply_key_of(kKeysAfterHistory, key, value))
    return;
  for (int i = 0; i < kBindingCount; i++) {
    if (strcmp(key, kBindingKeys[i]) == 0) {
      parse_key_binding(binding_list[i], value);
      return;
    }
  }
  int slot = numbered_key(key, "slot", kGateChoices);
  if (slot >= 0) {
    ui_choice_set_by_name(&setting_slots[slot], value);
    return;
  }
  // The history holds what the writer writes: a whole server name of up to 127 characters.
  int entry = numbered_key(key, "server_name_hist", kServerHistory);
  if (entry >= 0) {
    if (strlen(value) < kServerNameSize) {
      memset(server_name_history[entry], 0, kServerNameSize);
      memcpy(server_name_history[entry], value, strlen(value));
    }
    return;
  }
  // Older files: the framebuffer choice stood for the two hardware rendering methods, and the
  // texture distance is no longer a setting.
  if (strcmp(key, "use_fbo") == 0) {
    if (ui_choice_set_by_name(&setting_use_fbo, value))
      setting_render_texture.selected = setting_use_fbo.selected ? 2 : 1;
  }
}

}  // namespace

void load_config() {
  VfsFile *file = vfs_open("@config", "rb");
  if (!file) return;
  locale_t saved = uselocale(c_number_locale());
  char line[1024], *key, *value;
  int got;
  while ((got = read_setting_line(file, line, (int)sizeof line, &key, &value)) >= 0)
    if (got) apply_config_line(key, value);
  uselocale(saved);
  vfs_close(file);
}

int save_config() {
  ReplacingFile out;
  int ok = replacing_file_open("config", &out);
  if (ok) {
    VfsFile *file = out.file;
    locale_t saved = uselocale(c_number_locale());
    write_keys(file, kKeysBeforeSetup);
    for (int i = 0; i < kGateChoices; i++)
      vfs_printf(file, "slot%02d=%s\n", i, ui_choice_text(&setting_slots[i]));
    write_keys(file, kKeysAfterSlots);
    write_bike_setup(file);
    write_keys(file, kKeysAfterSetup);
    for (int i = 0; i < kServerHistory; i++)
      vfs_printf(file, "server_name_hist%02d=%.*s\n", i, kServerNameSize - 1,
                 server_name_history[i]);
    write_keys(file, kKeysAfterHistory);
    for (int i = 0; i < kBindingCount; i++) {
      char text[1100];
      if (format_key_binding(binding_list[i], text, (int)sizeof text))
        vfs_printf(file, "%s=%s\n", kBindingKeys[i], text);
    }
    uselocale(saved);
    ok = replacing_file_commit(&out);
  }
  if (!ok) message_log_print("Could not save the settings to \"config\"");
  return ok;
}
