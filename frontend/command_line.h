// The command line: the option matcher, the table of options and the one-run settings they set.
#pragma once

// The parser's place in the argument vector: arguments not yet consumed, the next one, and
// whether "--" has ended the options.
struct ArgCursor {
  int remaining;
  char **next;
  int options_ended;
};

// Settings for this run only, never saved; read by the frame loop and the capture streams.
struct RunOptions {
  const char *record_audio_path;  // "--record-audio", null = none
  int record_video;               // "--record-video"
  float lock_fps;                 // "--lock-fps", frames per second; 0 = off, else 1..1000
  int warp_mode;                  // "--warp"
  int no_sound;                   // "--nosound"
  int window_colour_bits;         // "--depth", 16
  int show_hud;                   // 1; "--hidden-hud" clears it
  int show_paused;                // 1; "--hidden-pause" clears it
  int gl_finish;                  // "--glfinish"
  float chase_center[3];          // ft in the bike's frame, (0, 2.52, 0.52)
};

// Audio samples per simulation step when recording: physics_step x 88320 Hz = 690.
extern const int samples_per_step;

// Exit statuses of parse_command_line: kCommandLineGoOn to start the game, else the code main
// returns (0 after "--open-home", 1 after an error written to standard error).
enum { kCommandLineGoOn = -1 };

// The defaults of every field.
void run_options_defaults(RunOptions *options);

// The cursor at the start of argv: past the program name (argc below 1 starts at argv[0] with
// nothing to read).
void arg_cursor_init(ArgCursor *cursor, int argc, char **argv);

// Tries the next argument against the option called name (exact, case-sensitive). A flag
// (value null) matches only the name itself. A value option (value given) matches the name
// followed by its value as the next argument, or "name=value" in one argument; *value is the
// value, or null when the name was the last argument. A value option also takes "--": it
// ends the options, is consumed and does not match. Returns 1 when the option matched (its
// arguments consumed), else 0 (nothing consumed).
int match_option(ArgCursor *cursor, const char *name, char **value);

// Reads the whole command line in option order into options and the globals the options set,
// names the demo file to play in demo_path, and writes errors to standard error ("bad option
// '%s'", "Bad arg for <option>", "Too many files!"). Returns kCommandLineGoOn, 0 or 1.
int parse_command_line(int argc, char **argv, RunOptions *options);
