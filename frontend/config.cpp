// The config file "@config": every setting by key, the bike-setup block in the middle and the
// bindings last, read once at start-up and written once at exit.
#include "frontend/config.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/vfs.h"
#include "ui/bike_setup.h"
#include "ui/bindings.h"
#include "ui/settings.h"

namespace {

// The keys written before the bike-setup block, in their order (the forty gate choices follow
// "laps").
const SettingKey kKeysBeforeSetup[] = {
    {"xres", kSettingInt, &xres},
    {"yres", kSettingInt, &yres},
    {"draw_fps", kSettingInt, &draw_fps},
    {"draw_time", kSettingInt, &draw_time},
    {"draw_ping", kSettingInt, &draw_ping},
    {"spy", kSettingInt, &spy_mode},
    {"record", kSettingChoice, &setting_record},
    {"skill", kSettingChoice, &setting_skill},
    {"minutes", kSettingSlider, &setting_minutes},
    {"laps", kSettingSlider, &setting_laps},
};
// Written between the forty slot lines and the bike-setup block.
const SettingKey kKeysAfterSlots[] = {
    {"ghost_fade_distance", kSettingSlider, &setting_ghost_fade_distance},
    {"time_trial_abort", kSettingChoice, &setting_time_trial_abort},
};
// After the block ("video_mode" and "server_name" come before the history keys).
const SettingKey kKeysAfterSetup[] = {
    {"video_mode", kSettingChoice, &setting_video_mode},
    {"server_name", kSettingText, &setting_server_name},
};
// Written after the server history and before the bindings. The order of rows sets the order of
// lines in the file; reading looks keys up by name, so it does not depend on it.
const SettingKey kKeysAfterHistory[] = {
    {"ground_detail", kSettingSlider, &setting_ground_detail},
    {"ground_texture_detail", kSettingSlider, &setting_ground_texture_detail},
    {"ground_texture_dim", kSettingChoice, &setting_ground_texture_dim},
    {"ground_mipmaps", kSettingChoice, &setting_ground_mipmaps},
    {"render_texture", kSettingChoice, &setting_render_texture},
    {"use_shader", kSettingChoice, &setting_use_shader},
    {"roost_density", kSettingSlider, &setting_roost_density},
    {"lens_flare", kSettingChoice, &setting_lens_flare},
    {"hide_rider", kSettingChoice, &setting_hide_rider},
    {"rigid_camera", kSettingChoice, &setting_rigid_camera},
    {"model_detail", kSettingSlider, &setting_model_detail},
    {"model_texture_detail", kSettingSlider, &setting_model_texture_detail},
    {"fov", kSettingSlider, &setting_fov},
    {"first_person_height", kSettingSlider, &setting_first_person_height},
    {"first_person_angle", kSettingSlider, &setting_first_person_angle},
    {"volume", kSettingSlider, &setting_volume},
    {"playback_mode", kSettingChoice, &setting_playback_mode},
    {"billboard_optimize_lookahead", kSettingInt, &billboard_optimize_lookahead},
};

// The config keys of the bindings, in binding_list's order.
const char *const kBindingKeys[kBindingCount] = {
    "throttle_key",      "front_brake_key",   "rear_brake_key", "left_key",
    "right_key",         "clutch_key",        "upshift_key",    "downshift_key",
    "dab_key",           "back_up_key",       "lean_forward_key", "lean_backward_key",
    "pause_key",         "step_key",          "rewind_key",     "skip_key",
    "prev_key",          "next_key",          "console_key",    "screenshot_key",
};

// Taking the array by reference lets the compiler deduce N, so a table can gain rows without a
// count to update; a plain pointer would lose the size.
template <size_t N>
int apply_key_of(const SettingKey (&keys)[N], const char *key, const char *value) {
  return apply_setting_line(keys, (int)N, key, value);
}

// Same deduction of N for writing, so reading and writing cover the same rows of a table.
template <size_t N>
void write_keys(VfsFile *file, const SettingKey (&keys)[N]) {
  write_setting_lines(file, keys, (int)N);
}

// "<prefix>%02d" for 0..count - 1: the index, else -1.
int numbered_key(const char *key, const char *prefix, int count) {
  // Example: "slot07" with prefix "slot" leaves "07", which equals the text made for i = 7.
  // "slot7" and "slot007" match no index and give -1, as does a number of count or above.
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

// Offers one line to each group of keys in turn, and the first that knows the key ends the search.
// A key that nobody knows falls through to the end and changes nothing.
void apply_config_line(const char *key, const char *value) {
  if (apply_setup_line(key, value)) return;
  if (apply_key_of(kKeysBeforeSetup, key, value) || apply_key_of(kKeysAfterSlots, key, value) ||
      apply_key_of(kKeysAfterSetup, key, value) || apply_key_of(kKeysAfterHistory, key, value))
    return;
  for (int i = 0; i < kBindingCount; i++) {
    // kBindingKeys and binding_list share the index i, so a binding inserted in one must go to the
    // same place in the other, or keys would load into the wrong binding.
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
    // The strict comparison keeps a byte for the terminating zero. A longer name is skipped whole,
    // not cut, and the entry keeps what it had.
    if (strlen(value) < kServerNameSize) {
      // Clearing first also ends the string: memcpy copies the characters without their zero, and
      // no tail of a longer former name remains.
      memset(server_name_history[entry], 0, kServerNameSize);
      memcpy(server_name_history[entry], value, strlen(value));
    }
    return;
  }
  // Older files: the framebuffer choice stood for the two hardware rendering methods, and the
  // texture distance is no longer a setting.
  if (strcmp(key, "use_fbo") == 0) {
    // The converted choice is 2 when the old one had a non-zero item selected, else 1. An unknown
    // text converts nothing. save_config writes "render_texture" and not "use_fbo", so the old key
    // is gone after the next save.
    if (ui_choice_set_by_name(&setting_use_fbo, value))
      setting_render_texture.selected = setting_use_fbo.selected ? 2 : 1;
  }
}

}  // namespace

void load_config() {
  VfsFile *file = vfs_open("@config", "rb");
  if (!file) return;
  // Keeps number parsing independent of the user's locale: where the decimal sign is a comma,
  // "0.5" would stop at the point and read as 0. The former locale is put back after the loop.
  locale_t saved = uselocale(c_number_locale());
  char line[1024], *key, *value;
  int got;
  // A negative result ends the loop. Zero is a line to skip, for which key and value are not used.
  while ((got = read_setting_line(file, line, (int)sizeof line, &key, &value)) >= 0)
    if (got) apply_config_line(key, value);
  uselocale(saved);
  vfs_close(file);
}

int save_config() {
  ReplacingFile out;
  // ok carries the outcome through to the end: a failed open skips the writing, and a failed
  // commit clears it later, so one message serves both cases.
  int ok = replacing_file_open("config", &out);
  if (ok) {
    VfsFile *file = out.file;
    // The numbers must be written under the same locale that load_config reads them with.
    locale_t saved = uselocale(c_number_locale());
    write_keys(file, kKeysBeforeSetup);
    // Slots are stored by the text of their item, not its index, and apply_config_line finds the
    // item again by that text.
    for (int i = 0; i < kGateChoices; i++)
      vfs_printf(file, "slot%02d=%s\n", i, ui_choice_text(&setting_slots[i]));
    write_keys(file, kKeysAfterSlots);
    write_bike_setup(file);
    write_keys(file, kKeysAfterSetup);
    // The precision of kServerNameSize - 1 bounds how much of each entry is printed, which matches
    // the longest name apply_config_line accepts.
    for (int i = 0; i < kServerHistory; i++)
      vfs_printf(file, "server_name_hist%02d=%.*s\n", i, kServerNameSize - 1,
                 server_name_history[i]);
    write_keys(file, kKeysAfterHistory);
    for (int i = 0; i < kBindingCount; i++) {
      char text[1100];
      // A binding that gives no text gets no line, so the next load leaves that binding as it is.
      if (format_key_binding(binding_list[i], text, (int)sizeof text))
        vfs_printf(file, "%s=%s\n", kBindingKeys[i], text);
    }
    uselocale(saved);
    // The new file takes the old one's place only here, after everything has been written.
    ok = replacing_file_commit(&out);
  }
  if (!ok) message_log_print("Could not save the settings to \"config\"");
  return ok;
}
