// Bike frames, until they are written: frame-driven bikes stay where they are.
#include "sim/bike_frame.h"

#include <string.h>

void pack_bike_frame(const Bike *, uint8_t out[kBikeFrameBytes]) {
  memset(out, 0, kBikeFrameBytes);
}

void apply_bike_frame(Bike *, const uint8_t *, int, int) {}

void extrapolate_bike(Bike *, int) {}
