// Bike setups: the block of 49 settings read by key, written in order and pushed into a bike.
#include "ui/bike_setup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "race/net_client.h"
#include "race/race_setup.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "ui/bindings.h"
#include "ui/settings.h"

namespace {

// The block in the order it is written: "bike" before "bike_texture" (choosing a bike rebuilds
// its graphics list) and "stability" before the twelve values it derives, so that reading the
// block back restores what was written.
const SettingKey kSetupKeys[] = {
    {"bike", kSettingBike, &setting_bike},
    {"name", kSettingText, &setting_name},
    {"number", kSettingText, &setting_number},
    {"rider_texture", kSettingChoice, &setting_rider_texture},
    {"head_texture", kSettingChoice, &setting_head_texture},
    {"bike_texture", kSettingChoice, &setting_bike_texture},
    {"wheel_texture", kSettingChoice, &setting_wheel_texture},
    {"stability", kSettingStability, &setting_stability},
    {"leveling", kSettingSlider, &setting_leveling},
    {"roll_damping", kSettingSlider, &setting_roll_damping},
    {"roll_limit_angle", kSettingSlider, &setting_roll_limit_angle},
    {"roll_limit_factor", kSettingSlider, &setting_roll_limit_factor},
    {"steering_damping", kSettingSlider, &setting_steering_damping},
    {"steering_strength", kSettingSlider, &setting_steering_strength},
    {"max_steering_force", kSettingSlider, &setting_max_steering_force},
    {"direct_steering", kSettingSlider, &setting_direct_steering},
    {"slow_damping_speed", kSettingSlider, &setting_slow_damping_speed},
    {"slow_damping_factor", kSettingSlider, &setting_slow_damping_factor},
    {"land_damping_falloff", kSettingSlider, &setting_land_damping_falloff},
    {"land_damping_factor", kSettingSlider, &setting_land_damping_factor},
    {"arcade", kSettingChoice, &setting_arcade},
    {"front_brake", kSettingChoice, &setting_front_brake},
    {"rear_brake", kSettingChoice, &setting_rear_brake},
    {"stop_wheelies", kSettingChoice, &setting_stop_wheelies},
    {"auto_shift", kSettingChoice, &setting_auto_shift},
    {"auto_dab", kSettingChoice, &setting_auto_dab},
    {"sticky_dab", kSettingChoice, &setting_sticky_dab},
    {"reverse_steering", kSettingChoice, &setting_reverse_steering},
    {"lean_indicator", kSettingChoice, &setting_lean_indicator},
    {"auto_clutch_rpms", kSettingSlider, &setting_auto_clutch_rpms},
    {"brake_torque", kSettingSlider, &setting_brake_torque},
    {"rear_brake_torque", kSettingSlider, &setting_rear_brake_torque},
    {"max_dab_speed", kSettingSlider, &setting_max_dab_speed},
    {"front_sprocket_adjustment", kSettingSlider, &setting_front_sprocket_adjustment},
    {"rear_sprocket_adjustment", kSettingSlider, &setting_rear_sprocket_adjustment},
    {"fork_compression_adjustment", kSettingSlider, &setting_fork_compression_adjustment},
    {"fork_rebound_adjustment", kSettingSlider, &setting_fork_rebound_adjustment},
    {"fork_spring_rate_adjustment", kSettingSlider, &setting_fork_spring_rate_adjustment},
    {"fork_preload_adjustment", kSettingSlider, &setting_fork_preload_adjustment},
    {"fork_oil_level_adjustment", kSettingSlider, &setting_fork_oil_level_adjustment},
    {"shock_compression_adjustment", kSettingSlider, &setting_shock_compression_adjustment},
    {"shock_rebound_adjustment", kSettingSlider, &setting_shock_rebound_adjustment},
    {"shock_spring_rate_adjustment", kSettingSlider, &setting_shock_spring_rate_adjustment},
    {"shock_preload_adjustment", kSettingSlider, &setting_shock_preload_adjustment},
    {"rider_yspring", kSettingSlider, &setting_rider_yspring},
    {"rider_ydamping", kSettingSlider, &setting_rider_ydamping},
    {"rider_zspring", kSettingSlider, &setting_rider_zspring},
    {"rider_zdamping", kSettingSlider, &setting_rider_zdamping},
    {"rider_mass_distribution", kSettingSlider, &setting_rider_mass_distribution},
};
// The count comes from the table itself, so both wrappers below walk the whole block without a
// separate number to maintain.
const int kSetupKeyCount = (int)(sizeof kSetupKeys / sizeof kSetupKeys[0]);
// Adding or dropping a key stops the build here until the number is changed too, a reminder that
// the saved block has changed shape.
static_assert(sizeof kSetupKeys / sizeof kSetupKeys[0] == 49, "the bike-setup block");

// "bike": an old name stands for its current model (bike_name_aliases); the Bike Graphics list
// then becomes the variants of the chosen bike's texture, at "default".
void choose_bike(const char *value) {
  // An alias is resolved first because the choice is matched against the names in its item list. A
  // name found in neither place leaves the current bike chosen.
  ui_choice_set_by_name(&setting_bike, resolve_bike_name(value));
  // This must follow the choice, since the rebuild reads setting_bike.selected. It runs even when
  // the name was unknown, so the graphics go back to the first entry then as well.
  rebuild_bike_graphics_list();
}

}  // namespace

// Takes the selected bike's index into bike_texture_prefixes, lists the files with that prefix and
// hands the labels to the Bike Graphics choice. Call it after each change of
// setting_bike.selected, or the choice goes on offering looks of the former bike.
void rebuild_bike_graphics_list() {
  int selected = setting_bike.selected;
  // The range is tested before the index is used. A model without a prefix has nothing to search
  // for, so the old list and its selection both stay.
  if (selected < 0 || selected >= kBikeModelCount || !bike_texture_prefixes[selected]) return;
  list_texture_variants(&bike_texture_paths, &bike_texture_labels, bike_texture_prefixes[selected]);
  if (bike_texture_labels && bike_texture_labels->count > 0) {
    // The choice borrows the label array instead of copying it, so items and count have to be set
    // again together after each listing.
    setting_bike_texture.items = (const char *const *)bike_texture_labels->data;
    setting_bike_texture.count = bike_texture_labels->count;
  }
  // An index into the former list means nothing in the new one. A "bike_texture" line read after
  // "bike" can then pick its variant from the new items.
  setting_bike_texture.selected = 0;
}

// Searches the table from the top and stops at the first equal key. The kind decides which widget
// type the untyped setting pointer is cast to, so a table row with the wrong kind would read or
// write memory as the wrong type.
int apply_setting_line(const SettingKey *keys, int count, const char *key, const char *value) {
  for (int i = 0; i < count; i++) {
    const SettingKey &entry = keys[i];
    if (strcmp(key, entry.key) != 0) continue;
    switch (entry.kind) {
      case kSettingInt: {
        int v;
        // Parsing into a local keeps the old number when the text has no leading integer. Trailing
        // text is ignored: "12abc" stores 12.
        if (sscanf(value, "%d", &v) == 1) *(int *)entry.setting = v;
        break;
      }
      case kSettingBike: choose_bike(value); break;
      case kSettingText: ui_text_entry_set((TextEntryWidget *)entry.setting, value); break;
      case kSettingChoice: ui_choice_set_by_name((ChoiceWidget *)entry.setting, value); break;
      // The twelve derived sliders are overwritten here, so their own lines have to come later in
      // the file to survive.
      case kSettingStability: {
        SliderWidget *stability = (SliderWidget *)entry.setting;
        ui_slider_set_from_text(stability, value);
        // The preset follows the value the slider now holds, not the text, so unreadable text
        // derives the twelve again from the old value. The cast drops any fraction: 59.9 acts as
        // 59.
        apply_stability_preset((int)stability->value);
        break;
      }
      case kSettingSlider: ui_slider_set_from_text((SliderWidget *)entry.setting, value); break;
    }
    // The result reports that the key is known, not that the value was accepted.
    return 1;
  }
  return 0;
}

// The counterpart of apply_setting_line: each kind is written in a form that function can read
// back. The decimal sign of "%f" follows the current locale, so the file writer below switches to
// the C number locale around the call.
void write_setting_lines(VfsFile *file, const SettingKey *keys, int count) {
  for (int i = 0; i < count; i++) {
    const SettingKey &entry = keys[i];
    switch (entry.kind) {
      case kSettingInt: vfs_printf(file, "%s=%d\n", entry.key, *(const int *)entry.setting); break;
      // A bike is saved as the text of its selected item like any other choice. Only reading it
      // has the extra work of aliases and the graphics list.
      case kSettingBike:
      case kSettingChoice:
        vfs_printf(file, "%s=%s\n", entry.key, ui_choice_text((const ChoiceWidget *)entry.setting));
        break;
      case kSettingText:
        vfs_printf(file, "%s=%s\n", entry.key, ((const TextEntryWidget *)entry.setting)->text);
        break;
      // Stability is saved as a plain number; the values it derives have lines of their own, so
      // hand-tuned ones are kept. Six decimals are enough for the finest slider step in the block:
      // 0.0625 becomes "0.062500".
      case kSettingStability:
      case kSettingSlider:
        vfs_printf(file, "%s=%f\n", entry.key, ((const SliderWidget *)entry.setting)->value);
        break;
    }
  }
}

int apply_setup_line(const char *key, const char *value) {
  return apply_setting_line(kSetupKeys, kSetupKeyCount, key, value);
}

void write_bike_setup(VfsFile *file) { write_setting_lines(file, kSetupKeys, kSetupKeyCount); }

// The three results let a caller loop while the result is at least 0 and use key and value only on
// 1. Both point into line, so the next read into the same buffer overwrites them.
int read_setting_line(VfsFile *file, char *line, int size, char **key, char **value) {
  if (!vfs_gets(file, line, size)) return -1;
  int length = (int)strlen(line);
  // A full buffer without a line feed means the text either was cut or just fitted. With 1024
  // bytes that is a length of 1023.
  if (length == size - 1 && line[length - 1] != '\n') {
    // Longer than the buffer: the rest of the line is dropped with it, never read as a line of
    // its own.
    int c, more = 0;
    while ((c = vfs_getc(file)) >= 0 && c != '\n') more = 1;
    // If the next character was the line feed or the end of the file, nothing was lost and the
    // line is still used.
    if (more) return 0;
  }
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
  // Only the first '=' splits the line, so "name=a=b" gives the key "name" and the value "a=b".
  char *equals = strchr(line, '=');
  if (!equals) return 0;
  *equals = 0;
  *key = line;
  *value = equals + 1;
  return 1;
}

// "setups/<name>", or 0 when the name would leave the setups folder.
static int setup_file_name(const char *name, char *out, int size) {
  // Both kinds of slash are refused, so a setup name can't address a subfolder on any platform.
  if (!name || !*name || strchr(name, '/') || strchr(name, '\\')) return 0;
  // snprintf returns the length it wanted to write, so a result of size or more means the name was
  // cut. Refusing it avoids opening a different file with a shortened name.
  if (snprintf(out, (size_t)size, "setups/%s", name) >= size) return 0;
  return vfs_name_stays_inside(out);
}

// Applies the lines in file order to the live settings. A key absent from the file keeps its
// present value, unless a "bike" or "stability" line changes it as a side effect.
int read_bike_setup_file(const char *name) {
  char file_name[300], data_name[304];
  if (!setup_file_name(name, file_name, (int)sizeof file_name)) return 0;
  // The name has at most 299 characters, so with the '@' and the terminator it needs 301 bytes and
  // fits in 304.
  snprintf(data_name, sizeof data_name, "@%s", file_name);
  VfsFile *file = vfs_open(data_name, "rb");
  if (!file) return 0;
  // Numbers in the file use a decimal point. Under a locale with a decimal comma, "0.5" could
  // otherwise be read as 0.
  locale_t saved = uselocale(c_number_locale());
  char line[1024], *key, *value;
  int got;
  // A result of 0 skips one line and goes on; only -1 ends the loop.
  while ((got = read_setting_line(file, line, (int)sizeof line, &key, &value)) >= 0)
    if (got) apply_setup_line(key, value);
  // uselocale acts on the calling thread until changed again, so the former locale has to be put
  // back before returning.
  uselocale(saved);
  vfs_close(file);
  return 1;
}

// A refused name returns 0 at once without a message; the message below is for a failed open or
// commit.
int write_bike_setup_file(const char *name) {
  char file_name[300];
  if (!setup_file_name(name, file_name, (int)sizeof file_name)) return 0;
  ReplacingFile out;
  int ok = replacing_file_open(file_name, &out);
  if (ok) {
    // The locale is switched only around the formatting, so the commit and the message run under
    // the caller's own.
    locale_t saved = uselocale(c_number_locale());
    write_bike_setup(out.file);
    uselocale(saved);
    // Success is decided by the commit, not by the writing before it.
    ok = replacing_file_commit(&out);
  }
  if (!ok) {
    char text[400];
    snprintf(text, sizeof text, "Could not write the setup \"%s\"", file_name);
    message_log_print(text);
  }
  return ok;
}

// Copies the current values once and keeps no link to the bike, so a later change of a setting has
// no effect until this runs again. Stability itself isn't sent, only the twelve values derived
// from it, and neither are the name, number and texture choices.
void apply_bike_setup(Bike *bike) {
  bike_set_leveling(bike, (float)setting_leveling.value);
  bike_set_roll_damping(bike, (float)setting_roll_damping.value);
  // The slider is in degrees and the setter gets radians: 35 becomes about 0.611.
  bike_set_roll_limit_angle(bike, (float)(setting_roll_limit_angle.value * 0.017453292519943295));
  bike_set_roll_limit_factor(bike, (float)setting_roll_limit_factor.value);
  bike_set_steering_damping(bike, (float)setting_steering_damping.value);
  bike_set_steering_strength(bike, (float)setting_steering_strength.value);
  bike_set_max_steering_force(bike, (float)setting_max_steering_force.value);
  // net_no_arcade forces arcade physics off for this bike while leaving the user's saved choice as
  // it was.
  bike_set_arcade_physics(bike, net_no_arcade ? 0 : setting_arcade.selected);
  bike_set_front_antilock(bike, setting_front_brake.selected);
  bike_set_rear_antilock(bike, setting_rear_brake.selected);
  // The setter's codes differ from the menu order, so the selected index goes through this table:
  // "Yes" is index 1 and sends 3.
  static const int kStopWheelieCodes[3] = {0, 3, 2};  // No, Yes, Front Only
  int stop = setting_stop_wheelies.selected;
  // An index outside the table sends 0, the same as "No".
  bike_set_stop_wheelies(bike, stop >= 0 && stop < 3 ? kStopWheelieCodes[stop] : 0);
  bike_set_auto_shift(bike, setting_auto_shift.selected);
  bike_set_dab_when_stopped(bike, setting_auto_dab.selected);
  bike_set_direct_steering(bike, (float)setting_direct_steering.value);
  bike_set_slow_damping_speed(bike, (float)setting_slow_damping_speed.value);
  bike_set_slow_damping_factor(bike, (float)setting_slow_damping_factor.value);
  bike_set_landing_damping_falloff(bike, (float)setting_land_damping_falloff.value);
  bike_set_landing_damping_factor(bike, (float)setting_land_damping_factor.value);
  bike_set_auto_clutch_rpm(bike, (float)setting_auto_clutch_rpms.value);
  bike_set_front_brake_torque(bike, (float)setting_brake_torque.value);
  bike_set_rear_brake_torque(bike, (float)setting_rear_brake_torque.value);
  // Converts miles per hour to feet per second (5280 / 3600): 20 becomes about 29.33.
  bike_set_max_dab_speed(bike, (float)(setting_max_dab_speed.value * 1.4666666666666666));
  // The casts cut toward zero, so a fractional 1.9 counts as 1 and -1.5 as -1.
  bike_set_sprockets(bike, (int)setting_front_sprocket_adjustment.value,
                     (int)setting_rear_sprocket_adjustment.value);
  // Compression and rebound map 0..100 to 0.5..1.5, so the default 50 gives 1.0. Spring rate,
  // preload and oil level map to 0..1, where 50 gives 0.5.
  bike_set_fork(bike, (float)(setting_fork_compression_adjustment.value * 0.01 + 0.5),
                (float)(setting_fork_rebound_adjustment.value * 0.01 + 0.5),
                (float)(setting_fork_spring_rate_adjustment.value * 0.01),
                (float)(setting_fork_preload_adjustment.value * 0.01),
                (float)(setting_fork_oil_level_adjustment.value * 0.01));
  // The same scaling as for the fork, without an oil level.
  bike_set_shock(bike, (float)(setting_shock_compression_adjustment.value * 0.01 + 0.5),
                 (float)(setting_shock_rebound_adjustment.value * 0.01 + 0.5),
                 (float)(setting_shock_spring_rate_adjustment.value * 0.01),
                 (float)(setting_shock_preload_adjustment.value * 0.01));
  // The vertical value goes first and the forward one second, here and in the dampers below; 50
  // becomes 0.5.
  bike_set_rider_springs(bike, (float)(setting_rider_yspring.value * 0.01),
                         (float)(setting_rider_zspring.value * 0.01));
  bike_set_rider_dampers(bike, (float)(setting_rider_ydamping.value * 0.01),
                         (float)(setting_rider_zdamping.value * 0.01));
  bike_set_mass_distribution(bike, (float)setting_rider_mass_distribution.value);
}
