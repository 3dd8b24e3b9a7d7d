// The "rabbithill" track generator: the course and its ground (rabbithill_course.cpp), the
// pictures of tiles, sky and roost (rabbithill_pictures.cpp), the trackside statues and
// billboards (rabbithill_objects.cpp), the decals and the map (rabbithill_marks.cpp) and the
// files (gen_rabbithill.cpp).
// Everything is computed from fixed numbers and integer hashes, so every run writes the same
// bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Terrain;

// Value noise from an integer hash: lattice values in 0..1, quintic interpolation.
float hash_unit(uint32_t a, uint32_t b, uint32_t seed);
float value_noise(float x, float y, uint32_t seed);
// Noise that repeats every period lattice cells in both directions.
float periodic_noise(float x, float y, int period, uint32_t seed);
// Octaves of value_noise: frequency doubling, amplitude halving; result about 0..1.
float fractal_noise(float x, float y, int octaves, uint32_t seed);

// Writes an 8-bit RGB (channels 3) or RGBA (channels 4) PNG, rows top-down. 1 on success.
int write_png(const std::string &path, const uint8_t *pixels, int w, int h, int channels);
// Writes a binary PPM, rows top-down. 1 on success.
int write_ppm(const std::string &path, const uint8_t *pixels, int w, int h);

// Ground materials of the tile corners.
enum { kDirt = 0, kGrass = 1 };

// Tile pictures: the plain dirt and grass tiles and the transition tile whose corners (mask bit
// 8 at -x -z, 4 at +x -z, 2 at -x +z, 1 at +x +z) are grass where set. side x side RGB pixels;
// the central 7/8 is the tile, the 1/16 border its wrapped continuation.
std::vector<uint8_t> tile_picture(int side, int mask);

// The sky seen along a unit direction (y up) with the sun toward sun: RGB 0..255.
void sky_colour(const float dir[3], const float sun[3], uint8_t rgb[3]);

// The five sky box faces ("n", "e", "s", "w", "u" in that order) and the angular environment
// map, side x side RGB each.
std::vector<uint8_t> sky_face(int face, int side, const float sun[3]);
std::vector<uint8_t> sky_environment(int side, const float sun[3]);

// The dirt clod of the spray: side x side RGBA, light so the tile's roost colour tints it.
std::vector<uint8_t> roost_picture(int side);

// One sample of a course's centre line.
struct CourseSample {
  float x, z;         // ft
  float dx, dz;       // unit travel direction
  float s;            // ft along the path
  float half_width;   // ft
  float height;       // ft, the graded surface on the centre line (features included)
  float bank;         // ft the outside edge stands above the inside edge in a turn
  float curvature;    // 1/ft, > 0 turning right
};

// The generated course: the lap loop and the start chute, both as 1 ft samples.
struct Course {
  std::vector<CourseSample> loop;   // closed
  std::vector<CourseSample> chute;  // from behind the starting gates to the merge with the loop
  float lap_length;                 // ft
  float chute_gate_s;               // where the riders stand on the chute
  std::vector<float> gate_s;        // timing gates along the loop, in lap order; last = finish
  float chute_check_s;              // the first lap's extra gate near the end of the chute
};

// Lays the course out, shapes the ground of terrain (already created flat with the track's k and
// spacing) and paints its tile map (dirt 0, grass 1, transitions 2 + mask).
void build_course(Course *course, Terrain *terrain);

// Writes the track's "statues" and "billboards" files into the folder track (a plain path): the
// trackside statues and the tree and spectator billboards placed from the course, clear of the
// starting grid, whose last row stands last_row ft behind the gate line. 1 on success.
int write_track_objects(const Course &course, const std::string &track, float last_row);

// Writes the track's "decals" file and the pictures it names into the folder track: tyre marks
// in the banked turns, stones past the edges and the start box behind the line of gates
// starting gates pitch ft apart. 1 on success.
int write_track_decals(const Course &course, const std::string &track, int gates, float pitch);

// The map of the HUD: side x side RGBA, the whole field from above (x to the right, z down the
// rows), the dirt of the course light with a dark edge, transparent elsewhere.
std::vector<uint8_t> track_map_picture(const Terrain *terrain, int side);
