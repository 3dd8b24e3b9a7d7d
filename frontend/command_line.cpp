// The command line: the option matcher, the table of options in matching order and the loop.
#include "frontend/command_line.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "editor/editor.h"
#include "frontend/menu.h"
#include "platform/log.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/race_setup.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/model.h"
#include "services/settings.h"
#include "services/vfs.h"
#include "sim/physics_world.h"
#include "sim/robot_lines.h"
#include "sim/spray.h"
#include "terrain/terrain.h"
#include "ui/settings.h"

// Turns the program's arguments into settings for this run, globals and the path of a demo.
// parse_command_line moves an ArgCursor along argv and offers the next argument to the rows of
// kOptions through match_option. The matching row's action receives the value, and its
// OptionResult decides whether the loop goes on, reports an error or ends early. Actions write to
// RunOptions or straight to globals, so a later option overrides an earlier one that sets the same
// variable. run_options_defaults has to run before parsing, because the parser sets no defaults.
// Paths taken from the line stay pointers into argv.
const int samples_per_step = (int)(physics_step * 88320);

void run_options_defaults(RunOptions *o) {
  *o = RunOptions{};
  o->window_colour_bits = 16;
  o->show_hud = 1;
  o->show_paused = 1;
  o->chase_center[1] = 2.52f;
  o->chase_center[2] = 0.52f;
}

void arg_cursor_init(ArgCursor *cursor, int argc, char **argv) {
  cursor->options_ended = 0;
  // With argc 0 there is no program name to step over, and argc - 1 would give -1 with next past
  // the end of the vector.
  if (argc < 1) {
    cursor->remaining = argc;
    cursor->next = argv;
    return;
  }
  cursor->remaining = argc - 1;
  cursor->next = argv + 1;
}

// The caller has checked that at least count arguments remain; both fields move together so that
// next keeps pointing at the first unread argument.
static void consume(ArgCursor *cursor, int count) {
  cursor->remaining -= count;
  cursor->next += count;
}

int match_option(ArgCursor *cursor, const char *name, char **value) {
  // Once "--" has been seen nothing matches any more, so what follows reaches the parser's file
  // handling even when it begins with '-'.
  if (cursor->remaining < 1 || cursor->options_ended) return 0;
  char *arg = *cursor->next;
  if (!value) {
    if (strcmp(arg, name) != 0) return 0;
    consume(cursor, 1);
    return 1;
  }
  // Only a value option gets here. In kOptions the first of them swallows the "--", and
  // options_ended then makes the remaining rows return 0 at once.
  if (strcmp(arg, "--") == 0) {
    cursor->options_ended = 1;
    consume(cursor, 1);
    return 0;
  }
  if (strcmp(arg, name) == 0) {
    // The name was the last argument: it still counts as a match, with a null value, so the action
    // can answer kOptionBadArg and the error names the option.
    if (cursor->remaining < 2) {
      *value = nullptr;
      consume(cursor, 1);
    } else {
      *value = cursor->next[1];
      // The next argument is taken whatever it looks like: in "--track --learn" the track is
      // "--learn" and learning is not switched on.
      consume(cursor, 2);
    }
    return 1;
  }
  size_t n = strlen(name);
  // The '=' must follow the name directly: for "--detail" n is 8, so "--detail=0.5" matches with
  // value "0.5", while "--details=0.5" does not. "--track=" gives an empty value, not null.
  if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
    *value = arg + n + 1;
    consume(cursor, 1);
    return 1;
  }
  return 0;
}

// What an option's action reports.
enum OptionResult { kOptionBadArg = 0, kOptionDone = 1, kOptionExitNow = 2 };

// Values of "%d" and "%f" options. Infinite and NaN numbers are refused like text, so no
// setting can become one of them.
static int read_int(const char *value, int *out) { return value && sscanf(value, "%d", out) == 1; }
// Text after the number is ignored, so "0.5x" reads as 0.5. A refused infinity or NaN has already
// been stored in *out, which is why the actions read into a local and assign the setting
// afterwards.
static int read_float(const char *value, float *out) {
  return value && sscanf(value, "%f", out) == 1 && isfinite(*out);
}
static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// A NaN fails both comparisons and would come back unchanged, so the clamp relies on read_float
// having refused it.
static float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// value is null for a flag, and also for a value option that ended the line, so an action that
// needs a value must test for null. It returns an OptionResult.
typedef int (*OptionAction)(char *value, RunOptions *options);

static int opt_fugly(char *, RunOptions *) { return fugly_mode = 1, kOptionDone; }
static int opt_nosound(char *, RunOptions *o) { return o->no_sound = 1, kOptionDone; }
static int opt_novertexarrays(char *, RunOptions *) { return no_vertex_arrays = 1, kOptionDone; }
static int opt_learn(char *, RunOptions *) { return learn_lines = 1, kOptionDone; }
// Clears the same variable that "--learn" sets, so the later of the two on the line wins.
static int opt_nolearn(char *, RunOptions *) { return learn_lines = 0, kOptionDone; }
static int opt_nommx(char *, RunOptions *) {
  // Logged only while MMX is still on, so a repeated "--nommx" adds no second message.
  if (mmx_available) log_printf("Ignoring MMX\n");
  mmx_available = 0;
  return kOptionDone;
}
static int opt_debug(char *, RunOptions *) { return debug_level = 1, kOptionDone; }
// Shares debug_level with "--debug": a "--debug" placed after this one lowers the level to 1
// again.
static int opt_super_debug(char *, RunOptions *) { return debug_level = 2, kOptionDone; }
static int opt_practice(char *, RunOptions *) { return practice_mode = 1, kOptionDone; }
static int opt_warp(char *, RunOptions *o) { return o->warp_mode = 1, kOptionDone; }

static int opt_texture_detail(char *value, RunOptions *) {
  int v;
  if (!read_int(value, &v)) return kOptionBadArg;
  // Sets the ground level as well, so order matters: "--texture-detail 1 --ground-texture-detail
  // 3" ends with ground level 3, and the reverse order ends with 1.
  texture_detail = ground_texture_lowest_level = clamp_int(v, 0, 4);
  return kOptionDone;
}
static int opt_ground_texture_detail(char *value, RunOptions *) {
  int v;
  if (!read_int(value, &v)) return kOptionBadArg;
  ground_texture_lowest_level = clamp_int(v, 0, 4);
  return kOptionDone;
}
static int opt_roostfrequency(char *value, RunOptions *) {
  int v;
  if (!read_int(value, &v)) return kOptionBadArg;
  // Out-of-range numbers are pulled in rather than refused: 5000 becomes 1000 and -3 becomes 0.
  roost_frequency = clamp_int(v, 0, 1000);
  return kOptionDone;
}
static int opt_erode(char *value, RunOptions *) {
  float v;
  if (!read_float(value, &v)) return kOptionBadArg;
  erode_factor = clamp_float(v, 0, 1);
  return kOptionDone;
}
// The terrain divides by the tolerance's share of a distance: it must stay above 0.
static int opt_detail(char *value, RunOptions *) {
  float v;
  if (!read_float(value, &v)) return kOptionBadArg;
  terrain_lod_tolerance = v < 0.000001f ? 0.000001f : v;
  return kOptionDone;
}
static int opt_max_detail_distance(char *value, RunOptions *) {
  float v;
  return read_float(value, &v) ? kOptionDone : kOptionBadArg;
}
static int opt_lod_scale(char *value, RunOptions *) {
  float v;
  if (!read_float(value, &v)) return kOptionBadArg;
  lod_scale = clamp_float(v, 0.000001f, 1000000.0f);
  return kOptionDone;
}
static int opt_lod_bias(char *value, RunOptions *) {
  float v;
  if (!read_float(value, &v)) return kOptionBadArg;
  // Not clamped: any finite number is accepted, negative ones included.
  lod_bias = v;
  return kOptionDone;
}
// A frame simulates 1/N s: below 1 fps one frame would run hundreds of steps, so the lock
// is kept to 1..1000; 0 or less leaves it off.
static int opt_lock_fps(char *value, RunOptions *o) {
  float v;
  if (!read_float(value, &v)) return kOptionBadArg;
  // Zero and below are tested before the clamp, which would otherwise turn "off" into 1 fps. So -5
  // gives 0, 0.5 gives 1 and 5000 gives 1000.
  o->lock_fps = v <= 0 ? 0 : clamp_float(v, 1, 1000);
  return kOptionDone;
}
static int opt_fake_lag(char *value, RunOptions *) {
  float v;
  if (!read_float(value, &v)) return kOptionBadArg;
  // The option is in milliseconds and the global in seconds: 250 becomes 0.25, and anything over
  // 1000 is held at 1 second.
  fake_lag_seconds = clamp_float(v * 0.001f, 0, 1);
  return kOptionDone;
}
static int opt_fake_loss(char *value, RunOptions *) {
  int v;
  if (!read_int(value, &v)) return kOptionBadArg;
  fake_loss_percent = clamp_int(v, 0, 100);
  return kOptionDone;
}
static int opt_record_audio(char *value, RunOptions *o) {
  if (!value) return kOptionBadArg;
  o->record_audio_path = value;
  return kOptionDone;
}
static int opt_record_video(char *, RunOptions *o) { return o->record_video = 1, kOptionDone; }

// Options whose unreadable value leaves the setting as it was.
static int opt_unchecked_int(char *value, int *target) {
  if (!value) return kOptionBadArg;
  sscanf(value, "%d", target);
  return kOptionDone;
}
static int opt_rotate_lineup(char *value, RunOptions *) {
  return opt_unchecked_int(value, &rotate_lineup);
}
static int opt_editor(char *, RunOptions *) { return editor_enabled = 1, kOptionDone; }
static int opt_hidden_pause(char *, RunOptions *o) { return o->show_paused = 0, kOptionDone; }
static int opt_hidden_hud(char *, RunOptions *o) { return o->show_hud = 0, kOptionDone; }
static int opt_bikes(char *value, RunOptions *) {
  if (!value) return kOptionBadArg;
  fprintf(stderr, "--bikes doesn't do anything anymore\n");
  return kOptionDone;
}
static int opt_width(char *value, RunOptions *) { return opt_unchecked_int(value, &xres); }
static int opt_height(char *value, RunOptions *) { return opt_unchecked_int(value, &yres); }

// Unlike opt_unchecked_int, text that is no number sets the target to 0, because atoi returns 0
// for it: "--draw-fps x" turns draw_fps to 0.
static int opt_atoi(char *value, int *target) {
  if (!value) return kOptionBadArg;
  *target = atoi(value);
  return kOptionDone;
}
static int opt_depth(char *value, RunOptions *o) { return opt_atoi(value, &o->window_colour_bits); }
static int opt_draw_fps(char *value, RunOptions *) { return opt_atoi(value, &draw_fps); }
static int opt_draw_time(char *value, RunOptions *) { return opt_atoi(value, &draw_time); }
static int opt_draw_ping(char *value, RunOptions *) { return opt_atoi(value, &draw_ping); }
static int opt_draw_render_stats(char *value, RunOptions *) {
  return opt_atoi(value, &draw_render_stats);
}
static int opt_accurate_skip(char *, RunOptions *) { return accurate_skip = 1, kOptionDone; }
static int opt_track(char *value, RunOptions *) {
  if (!value) return kOptionBadArg;
  track_dir = value;
  return kOptionDone;
}
static int opt_connect(char *value, RunOptions *) {
  if (!value) return kOptionBadArg;
  static const char kScheme[] = "kestrax:";
  // sizeof counts the terminating zero, hence the - 1. An address given in link form,
  // "kestrax:host", is stored as "host"; one without the scheme is stored as given.
  if (strncmp(value, kScheme, sizeof kScheme - 1) == 0) value += sizeof kScheme - 1;
  net_server_address = value;
  return kOptionDone;
}
// The password is kept in a copy and wiped from the argument vector, so other users cannot
// read it from the process list while the game runs.
static int opt_password(char *value, RunOptions *) {
  static char *kept;
  if (!value) return kOptionBadArg;
  // The copy has to be made before the wipe below, since value points into the argument itself.
  char *copy = strdup(value);
  if (!copy) return kOptionBadArg;
  memset(value, 0, strlen(value));
  // Only a copy made by an earlier "--password" is freed here, or null the first time;
  // net_password is pointed at the new copy on the next line.
  free(kept);
  net_password = kept = copy;
  return kOptionDone;
}
static int opt_chase_center(char *value, RunOptions *o) {
  float c[3];
  // Wants three numbers parted by commas, such as "0,3,1". They go into a local array first, so a
  // bad value such as "0,3" leaves the default centre whole.
  if (!value || sscanf(value, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return kOptionBadArg;
  if (!isfinite(c[0]) || !isfinite(c[1]) || !isfinite(c[2])) return kOptionBadArg;
  memcpy(o->chase_center, c, sizeof c);
  return kOptionDone;
}
static int opt_open_home(char *, RunOptions *) {
  home_folder_open();
  // Ends parsing at once with exit status 0; options further along the line are not read.
  return kOptionExitNow;
}
static int opt_glfinish(char *, RunOptions *o) { return o->gl_finish = 1, kOptionDone; }
static int opt_print_orientation(char *, RunOptions *) {
  return print_orientation = 1, kOptionDone;
}

// takes_value decides whether match_option gets a place for the value. A flag matches by its bare
// name only, so "--fugly=1" ends up as a bad option.
struct OptionRow {
  const char *name;
  int takes_value;
  OptionAction action;
};

// In matching order: the first option that matches an argument acts on it.
static const OptionRow kOptions[] = {
    {"--fugly", 0, opt_fugly},
    {"--nosound", 0, opt_nosound},
    {"--novertexarrays", 0, opt_novertexarrays},
    {"--learn", 0, opt_learn},
    {"--nolearn", 0, opt_nolearn},
    {"--nommx", 0, opt_nommx},
    {"--debug", 0, opt_debug},
    {"--super-debug", 0, opt_super_debug},
    {"--practice", 0, opt_practice},
    {"--warp", 0, opt_warp},
    {"--texture-detail", 1, opt_texture_detail},
    {"--ground-texture-detail", 1, opt_ground_texture_detail},
    {"--roostfrequency", 1, opt_roostfrequency},
    {"--erode", 1, opt_erode},
    {"--detail", 1, opt_detail},
    {"--max-detail-distance", 1, opt_max_detail_distance},
    {"--lod-scale", 1, opt_lod_scale},
    {"--lod-bias", 1, opt_lod_bias},
    {"--lock-fps", 1, opt_lock_fps},
    {"--fake-lag", 1, opt_fake_lag},
    {"--fake-loss", 1, opt_fake_loss},
    {"--record-audio", 1, opt_record_audio},
    {"--record-video", 0, opt_record_video},
    {"--rotate-lineup", 1, opt_rotate_lineup},
    {"--editor", 0, opt_editor},
    {"--hidden-pause", 0, opt_hidden_pause},
    {"--hidden-hud", 0, opt_hidden_hud},
    {"--bikes", 1, opt_bikes},
    {"--width", 1, opt_width},
    {"--height", 1, opt_height},
    {"--depth", 1, opt_depth},
    {"--draw-fps", 1, opt_draw_fps},
    {"--draw-time", 1, opt_draw_time},
    {"--draw-ping", 1, opt_draw_ping},
    {"--draw-render-stats", 1, opt_draw_render_stats},
    {"--accurate-skip", 0, opt_accurate_skip},
    {"--track", 1, opt_track},
    {"--connect", 1, opt_connect},
    {"--password", 1, opt_password},
    {"--chase-center", 1, opt_chase_center},
    {"--open-home", 0, opt_open_home},
    {"--glfinish", 0, opt_glfinish},
    {"--print-orientation", 0, opt_print_orientation},
};
// Adding or removing a row needs this number changed too, or the build stops here.
static_assert(sizeof kOptions / sizeof kOptions[0] == 43, "the command line has 43 options");

// Tries every option on the next argument. Returns 1 when one matched (result in *result).
static int try_options(ArgCursor *cursor, RunOptions *options, int *result,
                       const char **matched) {
  for (const OptionRow &row : kOptions) {
    char *value = nullptr;
    // No match can still have moved the cursor: a value row consumes "--". The caller must
    // therefore look at the cursor again after a 0.
    if (!match_option(cursor, row.name, row.takes_value ? &value : nullptr)) continue;
    *matched = row.name;
    *result = row.action(value, options);
    return 1;
  }
  return 0;
}

int parse_command_line(int argc, char **argv, RunOptions *options) {
  ArgCursor cursor;
  arg_cursor_init(&cursor, argc, argv);
  while (cursor.remaining >= 1) {
    // Both result and name are set only when try_options returns 1, so they are read only inside
    // that branch.
    int result;
    const char *name;
    if (try_options(&cursor, options, &result, &name)) {
      if (result == kOptionExitNow) return 0;
      if (result == kOptionBadArg) {
        fprintf(stderr, "Bad arg for %s\n", name);
        return 1;
      }
      continue;
    }
    // A "--" that closed the line leaves nothing to take as a file.
    if (cursor.remaining < 1) {
      fprintf(stderr, "bad option '%s'\n", "--");
      return 1;
    }
    char *arg = *cursor.next;
    consume(&cursor, 1);
    // Before "--", a lone "-" is refused as well. After it, "-x" is accepted as a file name.
    if (arg[0] == '-' && !cursor.options_ended) {
      fprintf(stderr, "bad option '%s'\n", arg);
      return 1;
    }
    // There is room for one demo: with "a b" the first pass sets demo_path to "a" and the second
    // stops here.
    if (demo_path) {
      fprintf(stderr, "Too many files!\n");
      return 1;
    }
    demo_path = arg;
  }
  return kCommandLineGoOn;
}
