// A scripted rider for race tests and benchmarks: holds the brakes until just after the gate
// drop, then rides at a steady speed steering straight at the next gate of its lap sequence.
#pragma once

struct Bike;

struct ScriptedRider {
  float cruise_speed = 30;  // ft/s
  float aim_offset = 0;     // ft to the right of each gate centre (varies the line)
  int start_delay = 128;    // ticks after the gate drop before it rides off
};

// HarnessControls for race_harness_run: user is a ScriptedRider.
void scripted_rider_controls(Bike *bike, void *user);
