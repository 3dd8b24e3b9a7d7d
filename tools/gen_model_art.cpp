// Generates the model art of the base data: the bike parts of every art stem with their
// textures, the wheels, the rider, the bike and rider shapes, the start gate and the track
// furniture, into the staging folder given as the one argument. The output is the same on every
// run.
#include <stdio.h>

#include <string>

#include "tools/art.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gen_model_art <output folder>\n");
    return 2;
  }
  std::string out = argv[1];
  if (out.empty() || out.back() != '/') out += '/';
  if (!make_bike_art(out) || !make_wheel_art(out) || !make_rider_art(out) || !make_track_art(out))
    return 1;
  return 0;
}
