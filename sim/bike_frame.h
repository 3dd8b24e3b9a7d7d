// Bike frames: the 39-byte quantised state of a bike that demos, the frame history and the
// network carry, and the bikes driven by received or replayed frames. Not written yet: these
// calls keep frame-driven bikes where they are.
#pragma once

#include <stdint.h>

struct Bike;

enum { kBikeFrameBytes = 39 };

// Packs bike's state into a format-5 frame. Not written yet: all zeros.
void pack_bike_frame(const Bike *bike, uint8_t out[kBikeFrameBytes]);

// Poses bike from a frame of format version (4 or 5), velocities over ticks ticks. Not written
// yet: nothing moves.
void apply_bike_frame(Bike *bike, const uint8_t *frame, int version, int ticks);

// Moves a frame-driven bike on by ticks ticks. Not written yet: nothing moves.
void extrapolate_bike(Bike *bike, int ticks);
