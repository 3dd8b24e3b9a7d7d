// The frame loop: each frame drawn once for the camera mode, its simulated time measured, and
// the fixed steps of physics_step that take the input of their own moment, turn the bindings
// into the nine controls and advance the race.
#pragma once

#include "render/hud.h"
#include "ui/settings.h"

struct Window;
struct AxisHandle;
struct VfsFile;
struct RunOptions;

// The camera modes (1 is not used).
enum CameraMode {
  CAMERA_FIRST_PERSON = 0,
  CAMERA_EDITOR = 2,
  CAMERA_CHASE = 3,
  CAMERA_FREE = 4,
  CAMERA_TITLE = 5,
};

// The loop's own state, never saved. Times in seconds; the orbit is that of the chase camera
// around another rider (distance at least 0.25 ft).
struct FrameLoopState {
  int camera_mode;
  int paused;
  double sim_time;
  double target_time;
  double last_frame_time;  // platform clock at the previous timing point
  int mouse_left_held;
  int own_bike_viewed;  // the watched slot is this machine's bike, taken at each frame's top
  float chase_orbit_angle;
  float chase_orbit_distance;
  float chase_orbit_height;
};
extern FrameLoopState frame_loop;

// The window's client size of the last drawn frame (screen_width, screen_height) is declared
// with the widget kit, which lays pages out in it; the shortest and longest simulated frame
// times since the HUD reset them (frame_time_min, frame_time_max) with the HUD.

// The frame-length histogram (see FrameTimeStats).
extern int frame_time_histogram[8];

// The loop's working copy of binding_slots, whose values the steps set from key events and
// axes.
extern BindingSlot loop_binding_slots[kBindingSlotRows + 1];

// What the loop runs with: the window, the one-run options, the two cursor axes (either may be
// null) and the "--record-audio" file (null = none).
struct FrameLoopContext {
  Window *window;
  const RunOptions *options;
  AxisHandle *cursor_axes[2];
  VfsFile *record_audio_file;
};

// Copies binding_slots into loop_binding_slots with every value 0, and puts the loop state to
// its start values (camera first-person, chase orbit 10 ft away and 5 ft up).
void frame_loop_reset();

// Runs frames until quit_requested (the quit page, the window's close button, a signal) or
// until a frame cannot be finished. last_frame_time must hold the clock at the start.
void frame_loop_run(FrameLoopContext *context);
