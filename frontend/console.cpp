// The console and chat line: the field's keys with the history of earlier lines, the console
// commands, chat for the race server, and the track-info file.
#include "frontend/console.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frontend/cameras.h"
#include "frontend/frame_loop.h"
#include "frontend/track_list.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"
#include "ui/settings.h"

static char chat_text[kChatLineSize];
TextEntryWidget chat_line = make_text_entry("> ", kChatLineSize - 1, chat_text);
char chat_history[kChatHistoryLines][kChatLineSize];
int chat_history_count = 1;
int chat_history_index;
int console_scroll;
double last_chat_time;

namespace {

void show(const char *text) { message_log_print(text); }

// The field shows history entry index with the cursor at its end.
void show_history_entry(int index) {
  snprintf(chat_history[chat_history_index], kChatLineSize, "%s", chat_line.text);
  chat_history_index = index;
  ui_text_entry_set(&chat_line, chat_history[index]);
  chat_line.cursor = (int)strlen(chat_line.text);
}

// The argument text of a command: after the command word, leading blanks skipped.
const char *skip_blanks(const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  return text;
}

// A name typed for a file: one plain file name, no folder part and no "..".
int plain_name(const char *name) {
  return name[0] && !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

// The setup name of "readsetup" and "writesetup": the argument without leading and trailing
// blanks, cut so that "@setups/" + name fits 1023 characters.
void setup_name(const char *argument, char *out, int size) {
  snprintf(out, (size_t)size, "%.1015s", skip_blanks(argument));
  int n = (int)strlen(out);
  while (n > 0 && isspace((unsigned char)out[n - 1])) out[--n] = 0;
}

int watched_bike_present() {
  return viewed_bike >= 0 && viewed_bike < kMaxBikes && bike_table[viewed_bike];
}

int read_finite(const char *text, float *out) {
  float v;
  if (sscanf(text, "%f", &v) != 1 || !isfinite(v)) return 0;
  *out = v;
  return 1;
}

int chat_message(const char *text) {
  if (!(game_clock > last_chat_time + 2.0)) {
    show("No one likes a spammer");
    return 0;
  }
  last_chat_time = game_clock;
  if (net_socket == -1) {
    show("Not connected to server");
    return 1;
  }
  int length = (int)strlen(text);
  if (length > 466) length = 466;
  net_queue_reliable(19, text, length);
  return 1;
}

int command_namedemo(const char *argument) {
  if (!demo_record_file || time_trial_mode) {
    show("Not currently recording a demo");
    return 1;
  }
  char name[2048];
  int n = 0;
  for (const char *p = skip_blanks(argument); *p && *p != ' ' && *p != '\t'; p++)
    if (n < (int)sizeof name - 1) name[n++] = *p;
  name[n] = 0;
  if (n + 8 > kDemoSaveNameMax + 1) {
    show("Name too long");
    return 1;
  }
  if (!plain_name(name)) {
    show("Demo name must be a plain file name");
    return 1;
  }
  const char *suffix = ".zrdemo";
  int has_suffix = n >= 7 && strcmp(name + n - 7, suffix) == 0;
  snprintf(demo_save_name, sizeof demo_save_name, "%s%s", name, has_suffix ? "" : suffix);
  show("Demo name updated");
  return 1;
}

int command_camangle(const char *argument) {
  if (!watched_bike_present()) return 0;
  float yaw, pitch;
  if (sscanf(argument, "%f %f", &yaw, &pitch) != 2 || !isfinite(yaw) || !isfinite(pitch)) {
    show("Usage: camangle <yaw> <pitch>");
    return 1;
  }
  free_camera_yaw = (float)(yaw * 0.017453292519943295);
  free_camera_pitch = (float)(pitch * 0.017453292519943295);
  free_camera_yaw_rate = 0;
  free_camera_pitch_rate = 0;
  show("Camera aimed");
  return 1;
}

int command_fov(const char *argument) {
  float degrees;
  if (!read_finite(argument, &degrees)) {
    show("Usage: fov <degrees>");
    return 1;
  }
  if (degrees < 10) degrees = 10;
  if (degrees > 170) degrees = 170;
  setting_fov.value = degrees;
  show("fov set");
  return 1;
}

int command_fpshist() {
  char line[256];
  int n = 0;
  for (int i = 0; i < 8; i++) {
    n += snprintf(line + n, sizeof line - (size_t)n, "%d=%d ", 128 >> i, frame_time_histogram[i]);
    frame_time_histogram[i] = 0;
  }
  show(line);
  return 1;
}

int command_readsetup(const char *argument) {
  char name[1024];
  setup_name(argument, name, sizeof name);
  if (!plain_name(name) || !read_bike_setup_file(name)) {
    show("Error reading setup");
    return 1;
  }
  net_resend_client_info = 1;
  show("Setup updated");
  return 1;
}

int command_writesetup(const char *argument) {
  char name[1024];
  setup_name(argument, name, sizeof name);
  if (!plain_name(name)) {
    show("Setup name must be a plain file name");
    return 1;
  }
  // A setup that could not be written has said so already.
  if (write_bike_setup_file(name)) show("Setup written");
  return 1;
}

// The exhaust pipe of the watched bike's engine sound: length, spread, gain, first and last
// tap, those given and the rest the class's defaults. A number that is no finite value ends the
// list there; the taps and their delays are kept inside the comb filter's ring by the engine
// sound.
int command_pipe(const char *argument) {
  if (!watched_bike_present()) return 0;
  Bike *bike = bike_table[viewed_bike];
  const char *kind = bike_model_class(bike);
  int four_stroke = kind && (strcmp(kind, "250f") == 0 || strcmp(kind, "450f") == 0);
  // The four-stroke pipe of the built-in engine sound, to the last digit it has there.
  float length = four_stroke ? 5.0f : 1.75f, spread = four_stroke ? 0.9182071685791016f : 0.3f;
  float gain = four_stroke ? -0.85f : -0.75f;
  int first = 0, last = 15;
  float read[3];
  int taps[2];
  int n = sscanf(argument, "%f %f %f %d %d", &read[0], &read[1], &read[2], &taps[0], &taps[1]);
  float *floats[3] = {&length, &spread, &gain};
  for (int i = 0; i < 3 && i < n; i++) {
    if (!isfinite(read[i])) {
      n = i;
      break;
    }
    *floats[i] = read[i];
  }
  if (n > 3) first = taps[0];
  if (n > 4) last = taps[1];
  engine_sound_set_pipe_taps(&engine_sounds[viewed_bike].definition, length, spread, gain, first,
                             last);
  show("Pipe updated");
  return 1;
}

int command_bbopt(const char *argument) {
  int value;
  if (sscanf(argument, "%d", &value) == 1) billboard_optimize_lookahead = value;
  char text[64];
  snprintf(text, sizeof text, "Billboard optimization window is now %d",
           billboard_optimize_lookahead);
  show(text);
  return 1;
}

}  // namespace

// A track-info file that could not be saved, and why (errno), where the file layer has not said
// so already (a link on the way refused since refusals_before). The screen line keeps the
// reason: a long folder name is cut there, and given whole in the log.
static void say_track_info_not_saved(unsigned refusals_before) {
  if (vfs_refused_link_count() != refusals_before) return;
  const char *reason = errno ? strerror(errno) : nullptr;
  char text[128], log_text[1100];
  snprintf(text, sizeof text, "Can't save %.60s.trackinfo%s%s", track_dir, reason ? ": " : "",
           reason ? reason : "");
  snprintf(log_text, sizeof log_text, "Can't save %.1000s.trackinfo%s%s", track_dir,
           reason ? ": " : "", reason ? reason : "");
  message_log_print_apart(text, log_text);
}

void save_track_info() {
  if (!track_dir || !track_long_name) return;
  size_t size = strlen(track_dir) + 16;
  char *name = (char *)checked_alloc(size);
  snprintf(name, size, "%s.trackinfo", track_dir);
  ReplacingFile out;
  errno = 0;
  unsigned refusals = vfs_refused_link_count();
  if (!replacing_file_open(name, &out)) {
    say_track_info_not_saved(refusals);
    free(name);
    return;
  }
  int index = track_index_of(track_dir);
  const char *long_name = index >= 0 && index < setting_track.count && setting_track.items
                              ? setting_track.items[index]
                              : track_dir;
  vfs_printf(out.file, "dir=%s\n", track_dir);
  vfs_printf(out.file, "longname=%s\n", long_name);
  vfs_printf(out.file, "firstlap=%d\n", first_lap_length);
  vfs_printf(out.file, "normallap=%d\n", normal_lap_length);
  vfs_printf(out.file, "hash=");
  for (uint8_t byte : track_digest.bytes) vfs_printf(out.file, "%02x", byte);
  vfs_printf(out.file, "\n");
  if (replacing_file_commit(&out)) {
    char text[1100];
    snprintf(text, sizeof text, "Track info saved to %.1000s.trackinfo", track_dir);
    show(text);
  } else {
    say_track_info_not_saved(refusals);
  }
  free(name);
}

int submit_chat_line(const char *text) {
  if (text[0] != '/' && text[0] != '\\') return chat_message(text);
  const char *word = text + 1;
  auto whole = [&](const char *command) { return strcmp(word, command) == 0; };
  auto prefix = [&](const char *command) -> const char * {
    size_t n = strlen(command);
    return strncmp(word, command, n) == 0 ? word + n : nullptr;
  };
  const char *argument;
  if (whole("savetrackinfo")) {
    save_track_info();
    return 1;
  }
  if (whole("renderstats")) {
    draw_render_stats = 1;
    for (int &maximum : render_stat_maxima) maximum = 0;
    return 1;
  }
  if (whole("togglespy")) {
    spy_mode = !spy_mode;
    show(spy_mode ? "Spy mode ON" : "Spy mode OFF");
    return 1;
  }
  if ((argument = prefix("bbopt"))) return command_bbopt(argument);
  if ((argument = prefix("pipe"))) return command_pipe(argument);
  if ((argument = prefix("namedemo"))) return command_namedemo(argument);
  if ((argument = prefix("camangle"))) return command_camangle(argument);
  if ((argument = prefix("fov"))) return command_fov(argument);
  if (prefix("fpshist")) return command_fpshist();
  if (whole("forcereload")) {
    force_track_reload = 1;
    show("Track will be reloaded on next restart");
    return 1;
  }
  if ((argument = prefix("readsetup"))) return command_readsetup(argument);
  if ((argument = prefix("writesetup"))) return command_writesetup(argument);
  return 0;
}

void chat_line_key(int key) {
  if (key == named_keys.enter || key == named_keys.keypad_enter) {
    char line[kChatLineSize];
    snprintf(line, sizeof line, "%s", chat_line.text);
    if (!submit_chat_line(line)) return;
    snprintf(chat_history[0], kChatLineSize, "%s", line);
    if (chat_history_count < kChatHistoryLines) chat_history_count++;
    for (int i = chat_history_count - 1; i >= 1; i--)
      memcpy(chat_history[i], chat_history[i - 1], kChatLineSize);
    chat_history[0][0] = 0;
    chat_history_index = 0;
    ui_text_entry_set(&chat_line, "");
    chat_line.cursor = 0;
    return;
  }
  if (key == named_keys.up) {
    int index = chat_history_index + 1;
    show_history_entry(index < chat_history_count ? index : chat_history_count - 1);
    return;
  }
  if (key == named_keys.down) {
    show_history_entry(chat_history_index > 0 ? chat_history_index - 1 : 0);
    return;
  }
  if (key == named_keys.page_up) {
    if (console_scroll < kConsoleScrollMax) console_scroll++;
    return;
  }
  if (key == named_keys.page_down) {
    if (console_scroll > 0) console_scroll--;
    return;
  }
  ui_text_entry_input(&chat_line, key);
}
