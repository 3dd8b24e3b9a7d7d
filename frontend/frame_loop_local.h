// Internals shared by the frame loop's files: the step of the step loop and its helpers.
#pragma once

#include "frontend/frame_loop.h"

struct Bike;

// The watched slot's bike, null when the slot is empty or out of range.
Bike *watched_bike();

// Without a loaded track the camera shows the title (after menu keys and network steps).
void camera_mode_after_input();

// Before the first step: remembers the context the steps run in.
void step_loop_begin(FrameLoopContext *context);

// One step of the step loop (the callback of run_due_steps; user is the FrameLoopContext).
void run_step(void *user, double deadline, int take_all);

// After a frame's steps with "--warp" (and a race on screen): once the leader is on the race's
// final lap the lineup turns one gate outwards (the last gate's entry to the first) and the next
// race is set up with it and the New Race settings.
void warp_restart(const RunOptions *options);
