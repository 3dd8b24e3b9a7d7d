// gen_rabbithill: writes the default track "rabbithill" and the global pictures it uses into
// the data staging folder, through the game's own terrain and timing-gate savers.
//
//   gen_rabbithill <data-folder>
//
// Writes <data-folder>/rabbithill/ (terrain, shading, tiles, tile map, timing gates, statues,
// billboards, decals, map, lighting, desc) and <data-folder>/sky-{n,e,s,w,u,env}.ppm and roost.png.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "terrain/terrain.h"
#include "tools/rabbithill.h"

static const int kSizeExponent = 9;      // 1025 x 1025 vertices
static const float kSpacing = 1.5f;      // ft: a 1536 ft square field, 3 ft tiles
static const int kTilePixels = 128;
static const int kMapPixels = 256;   // 6 ft a pixel
static const int kStartingGates = 24;
static const float kGatePitch = 3.75f;   // ft between riders on the line
// The grid a race lines up: 160 places, a row per round of the gates, rows 10 ft apart with the
// first 0.625 ft behind the line. Online riders fill the rows past the first.
static const int kGridPlaces = 160;
static const float kGridRowPitch = 10;
static const float kGridFirstRow = 0.625f;

static Terrain terrain;

static int write_text(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return (fclose(f) == 0) && ok;
}

static const char kLighting[] =
    "sun_vector [0.45 0.78 0.32]\n"
    "sun_color [0.86 0.83 0.76]\n"
    "ambient [0.44 0.46 0.50]\n"
    "global_ambient [0.22 0.22 0.24]\n"
    "fog [0.74 0.80 0.88] 0.00035\n";

// Dirt grips hard while the tyre barely slips and lets go as it spins up; grass has less bite.
// Rolling resistance (lbf per wheel) grows with speed and with how deep the tyre sinks.
static const char kDirtSurface[] =
    "friction 1.25 2\n"
    "friction 1.10 8\n"
    "friction 0.95 25\n"
    "friction 0.85 60\n"
    "roll_resist 4 16 10\n"
    "roll_resist 5 20 70\n"
    "roost count=6 dig=1 slip_threshold=4 size=0.3 grow=3 drag=0.4 slow_angle=1.4 "
    "fast_angle=0.25 fast_speed=60 r=128 g=96 b=66 a=255 fade_a=-220\n"
    "roost count=12 dig=0.2 slip_threshold=9 size=0.14 grow=7 drag=1.6 vscale=0.8 "
    "r=172 g=144 b=110 a=170 fade_a=-420\n";
static const char kGrassSurface[] =
    "friction 0.95 2\n"
    "friction 0.80 8\n"
    "friction 0.68 25\n"
    "friction 0.58 60\n"
    "roll_resist 6 24 10\n"
    "roll_resist 8 30 70\n"
    "roost count=3 dig=0.3 slip_threshold=6 size=0.22 grow=2 drag=0.6 r=84 g=112 b=52 "
    "a=255 fade_a=-260\n";

static std::string mask_name(int mask) {
  char name[32];
  snprintf(name, sizeof(name), "dirt-grass-%d%d%d%d.png", (mask >> 3) & 1, (mask >> 2) & 1,
           (mask >> 1) & 1, mask & 1);
  return name;
}

// Tiles 0 dirt, 1 grass, then the 16 transitions in mask order (tile 2 + mask); a transition
// rides like the material of most of its corners.
static std::string tileinfo_text() {
  std::string text = "texture @rabbithill/dirt.png\n" + std::string(kDirtSurface) + "addtile\n";
  text += "texture @rabbithill/grass.png\n" + std::string(kGrassSurface) + "addtile\n";
  for (int mask = 0; mask < 16; mask++) {
    int grass = ((mask >> 3) & 1) + ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1);
    text += "texture @rabbithill/" + mask_name(mask) + "\n";
    text += grass > 2 ? kGrassSurface : kDirtSurface;
    text += "addtile\n";
  }
  return text;
}

static int write_pictures(const std::string &data, const std::string &track) {
  int ok = 1;
  ok &= write_png(track + "/dirt.png", tile_picture(kTilePixels, 0).data(), kTilePixels, kTilePixels, 3);
  ok &= write_png(track + "/grass.png", tile_picture(kTilePixels, 15).data(), kTilePixels, kTilePixels, 3);
  for (int mask = 0; mask < 16; mask++)
    ok &= write_png(track + "/" + mask_name(mask), tile_picture(kTilePixels, mask).data(),
                    kTilePixels, kTilePixels, 3);
  const float *sun = track_lighting.sun_vector;
  static const char *const kFaces[5] = {"n", "e", "s", "w", "u"};
  for (int face = 0; face < 5; face++)
    ok &= write_ppm(data + "/sky-" + kFaces[face] + ".ppm", sky_face(face, 256, sun).data(), 256, 256);
  ok &= write_ppm(data + "/sky-env.ppm", sky_environment(256, sun).data(), 256, 256);
  ok &= write_png(data + "/roost.png", roost_picture(64).data(), 64, 64, 4);
  return ok;
}

static TimingGate gate_at(const CourseSample &c, float radius) {
  TimingGate g;
  memset(&g, 0, sizeof(g));
  g.centre[0] = c.x;
  g.centre[1] = terrain_height_at(&terrain, c.x, c.z);
  g.centre[2] = c.z;
  g.direction[0] = c.dx;
  g.direction[2] = c.dz;
  g.radius = radius;
  return g;
}

// The starting gates across the chute, the timing gates and the laps: the first lap goes from
// the chute (an untimed check near its end) round to the finish line, every later lap from the
// finish line round to it again.
static int write_gates(const Course &course, const std::string &track) {
  const CourseSample &line = course.chute[(int)course.chute_gate_s];
  float heading = atan2f(-line.dx, -line.dz);
  starting_gate_count = kStartingGates;
  for (int i = 0; i < kStartingGates; i++) {
    float across = ((float)i - (kStartingGates - 1) * 0.5f) * kGatePitch;
    starting_gate_pos[i][0] = line.x - line.dz * across;
    starting_gate_pos[i][1] = 0;
    starting_gate_pos[i][2] = line.z + line.dx * across;
    starting_gate_yaw[i] = heading;
  }
  int gates = (int)course.gate_s.size();
  timing_gate_count = gates + 1;
  timing_gate_array = (TimingGate *)calloc(timing_gate_count, sizeof(TimingGate));
  for (int i = 0; i < gates; i++) {
    const CourseSample &c = course.loop[(int)course.gate_s[i] % (int)course.loop.size()];
    timing_gate_array[i] = gate_at(c, c.half_width + 8);
  }
  const CourseSample &check = course.chute[(int)course.chute_check_s];
  timing_gate_array[gates] = gate_at(check, check.half_width + 8);
  first_lap_length = gates + 1;
  normal_lap_length = gates;
  lap_sequence = (int *)calloc(first_lap_length + normal_lap_length, sizeof(int));
  lap_sequence[0] = gates + kUntimedGate;
  for (int i = 0; i < gates; i++) {
    lap_sequence[1 + i] = i;
    lap_sequence[first_lap_length + i] = i;
  }
  first_lap_timed = normal_lap_timed = gates;
  int ok = timing_gates_save_to((track + "/timing_gates").c_str());
  timing_gates_free();
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gen_rabbithill <data-folder>\n");
    return 2;
  }
  std::string data = argv[1], track = data + "/rabbithill";
  mkdir(data.c_str(), 0777);
  mkdir(track.c_str(), 0777);
  // The ground is shaded with the lighting the game will read, parsed by the game's reader.
  if (!write_text(track + "/lighting", kLighting) || !lighting_read((track + "/lighting").c_str())) {
    fprintf(stderr, "gen_rabbithill: can't write into %s\n", track.c_str());
    return 1;
  }
  if (!terrain_create_flat(&terrain, kSizeExponent, kSpacing)) return 1;
  Course course;
  build_course(&course, &terrain);
  // Saved once and read back, the heights are what the game will load (16-bit samples between
  // the header's printed limits); the shading is baked from those, so the game's own shading of
  // any vertex equals the stored one.
  int ok = write_text(track + "/tileinfo", tileinfo_text()) &&
           terrain_save_to(&terrain, track.c_str()) && terrain_load_grid(&terrain, track.c_str());
  if (ok) {
    int n = terrain.vertex_count;
    terrain_reshade_rect(&terrain, 0, 0, n - 1, n - 1);
    ok = terrain_save_to(&terrain, track.c_str());
  }
  ok = ok && write_gates(course, track);
  const int last_row_index = (kGridPlaces - 1) / kStartingGates;
  const float last_row = kGridFirstRow + kGridRowPitch * (float)last_row_index;
  ok = ok && write_track_objects(course, track, last_row);
  ok = ok && write_track_decals(course, track, kStartingGates, kGatePitch);
  ok = ok && write_png(track + "/map.png", track_map_picture(&terrain, kMapPixels).data(),
                       kMapPixels, kMapPixels, 4);
  ok = ok && write_text(track + "/desc", "Rabbit Hill\n");
  ok = ok && write_pictures(data, track);
  terrain_free(&terrain);
  if (!ok) {
    fprintf(stderr, "gen_rabbithill: writing %s failed\n", track.c_str());
    return 1;
  }
  printf("rabbithill: lap %.0f ft, %d gates\n", course.lap_length, (int)course.gate_s.size());
  return 0;
}
