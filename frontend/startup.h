// Start-up and shutdown of the game: everything brought up in its order before the frame loop
// and taken down in its order after it.
#pragma once

#include "frontend/command_line.h"
#include "frontend/frame_loop.h"

struct VfsFile;

// What start-up made, so that shutdown takes down exactly that; exit_code is what main returns
// after shutdown.
struct GameSession {
  RunOptions options;
  FrameLoopContext loop;
  VfsFile *record_audio_file;
  int made_scratch_lists;
  int made_world;
  int exit_code;
};

// Results of game_start besides an exit code to return at once (0 or 1, nothing to take down).
enum {
  kStartReady = -1,     // everything is up: run the frame loop, then shut down (exit code 0)
  kStartShutDown = -2,  // a failure after the window opened: shut down, exit with exit_code
};

// The driver's shaders and framebuffer objects as probed at start-up (the graphics pages show
// them as available or not).
extern int fbo_available;
extern int shaders_available;

// The render settings that follow from the user settings, before the command line overrides
// them: terrain tolerance, ground texture levels and size, model level of detail, texture
// detail and roost frequency.
void derive_render_settings();

// Brings the game up in order (data check, settings, command line, track and demo lists,
// window, sound, GL, input, world, a first race). Returns kStartReady, kStartShutDown or an
// exit code to return at once.
int game_start(int argc, char **argv, GameSession *session);

// Takes down what session says was made, in order, and saves the settings.
void game_shutdown(GameSession *session);
