// The generated default track: it loads through the game's own readers, its course can be
// ridden gate to gate in a plausible lap time, its ground and pictures are what the readers and
// outside tools expect, and the generator writes the same bytes every time. Also writes a picture
// of the ground and the course for a person to look at.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <queue>
#include <string>
#include <vector>

#include "services/image.h"
#include "support/test_files.h"
#include "terrain/terrain.h"

namespace {

const std::string kStage = KX_DATA_STAGE_DIR;
const std::string kTrack = kStage + "/rabbithill";

Terrain terrain;
int sections_made = -1;

void remember_sections(void *, int sections) {
  if (sections > 0) sections_made = sections;
}

class Rabbithill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    line_database_reset = remember_sections;
    ASSERT_TRUE(terrain_load_grid(&terrain, kTrack.c_str()));
    ASSERT_TRUE(timing_gates_load((kTrack + "/timing_gates").c_str()));
    ASSERT_TRUE(lighting_read((kTrack + "/lighting").c_str()));
  }
  static void TearDownTestSuite() {
    timing_gates_free();
    terrain_free(&terrain);
    line_database_reset = nullptr;
  }
};

int grass_corners(int tile) {
  int materials[4];
  if (!tile_corner_materials(&terrain, tile, materials)) return -1;
  return (materials[0] == 1) + (materials[1] == 1) + (materials[2] == 1) + (materials[3] == 1);
}

// Shortest distances (ft) over tiles with at least one dirt corner, 8-connected, from the tile
// under (x, z); -1 where the dirt does not reach.
std::vector<float> dirt_distances(float x, float z) {
  int side = 1 << terrain.size_exponent;
  std::vector<float> distance((size_t)side * side, -1);
  std::vector<int> ride((size_t)side * side);
  for (int i = 0; i < side * side; i++) ride[i] = grass_corners(terrain.tile_map[i]) < 4;
  int start = (int)(z / terrain.tile_size) * side + (int)(x / terrain.tile_size);
  typedef std::pair<float, int> Entry;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  distance[start] = 0;
  open.push(Entry(0, start));
  while (!open.empty()) {
    Entry e = open.top();
    open.pop();
    if (e.first > distance[e.second]) continue;
    int tx = e.second % side, tz = e.second / side;
    for (int dz = -1; dz <= 1; dz++) {
      for (int dx = -1; dx <= 1; dx++) {
        int nx = tx + dx, nz = tz + dz;
        if ((!dx && !dz) || nx < 0 || nz < 0 || nx >= side || nz >= side) continue;
        int next = nz * side + nx;
        if (!ride[next]) continue;
        float d = e.first + terrain.tile_size * (dx && dz ? 1.41421356f : 1.0f);
        if (distance[next] < 0 || d < distance[next]) {
          distance[next] = d;
          open.push(Entry(d, next));
        }
      }
    }
  }
  return distance;
}

float distance_at(const std::vector<float> &distance, float x, float z) {
  int side = 1 << terrain.size_exponent;
  return distance[(size_t)(z / terrain.tile_size) * side + (int)(x / terrain.tile_size)];
}

TEST_F(Rabbithill, GroundIsAPlausibleField) {
  EXPECT_GE(terrain.size_exponent, 8);
  EXPECT_LE(terrain.size_exponent, 9);
  EXPECT_GE(terrain.min_height, -1.0f);
  EXPECT_LE(terrain.max_height, 80.0f);
  int n = terrain.vertex_count;
  // Heights stay inside the header's range, and no slope is a wall: the steepest ground of the
  // jumps and berm walls stays below 45 degrees, every vertex checked.
  float steepest = 0, where_x = 0, where_z = 0;
  for (int row = 0; row + 1 < n; row++) {
    for (int col = 0; col + 1 < n; col++) {
      float h = terrain.heights[row * n + col];
      ASSERT_GE(h, terrain.min_height - 0.01f);
      ASSERT_LE(h, terrain.max_height + 0.01f);
      float sx = fabsf(terrain.heights[row * n + col + 1] - h) / terrain.spacing;
      float sz = fabsf(terrain.heights[(row + 1) * n + col] - h) / terrain.spacing;
      if (fmaxf(sx, sz) > steepest) {
        steepest = fmaxf(sx, sz);
        where_x = (float)col * terrain.spacing;
        where_z = (float)row * terrain.spacing;
      }
    }
  }
  EXPECT_LT(atanf(steepest) * 57.29578f, 45.0f) << "at x " << where_x << " z " << where_z;
}

TEST_F(Rabbithill, TilesAreRealAndRideDifferently) {
  ASSERT_EQ(terrain.tile_count, 18);
  int side = 1 << terrain.size_exponent;
  int used[256] = {0};
  for (int i = 0; i < side * side; i++) used[terrain.tile_map[i]]++;
  for (int t = terrain.tile_count; t < 256; t++) EXPECT_EQ(used[t], 0) << "tile " << t;
  EXPECT_GT(used[0], 1000);  // dirt
  EXPECT_GT(used[1], used[0]);  // grass around it
  // The transitions are named for the corners they paint, and each picture exists.
  for (int mask = 0; mask < 16; mask++)
    EXPECT_EQ(terrain.tile_relations[2 + mask], (0 << 16) | (1 << 8) | mask);
  EXPECT_EQ(terrain.tile_relations[0], 0);
  EXPECT_EQ(terrain.tile_relations[1], (1 << 16) | (1 << 8));
  // Dirt grips better than grass at every slip speed; both curves are sorted and end properly.
  for (int i = 0; i < 4; i++) {
    EXPECT_GT(terrain.friction_value[0][i], terrain.friction_value[1][i]);
    if (i) {
      EXPECT_GT(terrain.friction_speed[0][i], terrain.friction_speed[0][i - 1]);
    }
  }
  EXPECT_EQ(terrain.friction_speed[0][4], 0.0f);
  EXPECT_EQ(terrain.roost_types[0][0].kind, 1);
  EXPECT_EQ(terrain.roost_types[0][1].kind, 1);
  EXPECT_EQ(terrain.roost_types[0][2].kind, 0);
}

TEST_F(Rabbithill, CourseIsRideableGateToGate) {
  ASSERT_GE(starting_gate_count, 20);
  ASSERT_GT(timing_gate_count, 5);
  ASSERT_GT(normal_lap_length, 5);
  EXPECT_EQ(sections_made, first_lap_timed + normal_lap_timed);
  EXPECT_GE(first_lap_timed, 1);
  // Every starting gate stands on dirt, side by side, facing the same way.
  for (int i = 0; i < starting_gate_count; i++) {
    EXPECT_EQ(terrain_tile_at(&terrain, starting_gate_pos[i][0], starting_gate_pos[i][2]), 0);
    EXPECT_FLOAT_EQ(starting_gate_yaw[i], starting_gate_yaw[0]);
  }
  // Gate to gate over dirt, in sequence order, starting from the gates; every gate's direction
  // points down the course (the next gate is nearer from in front of it than from behind).
  float x = starting_gate_pos[0][0], z = starting_gate_pos[0][2];
  float first_lap = 0, later_lap = 0;
  for (int p = 0; p < first_lap_length + normal_lap_length; p++) {
    const TimingGate &g = timing_gate_array[lap_sequence[p] % kUntimedGate];
    std::vector<float> from = dirt_distances(x, z);
    float d = distance_at(from, g.centre[0], g.centre[2]);
    ASSERT_GE(d, 0) << "gate at position " << p << " cannot be reached over dirt";
    (p < first_lap_length ? first_lap : later_lap) += d;
    int next = lap_sequence[(p + 1 < first_lap_length + normal_lap_length) ? p + 1 : first_lap_length];
    const TimingGate &h = timing_gate_array[next % kUntimedGate];
    std::vector<float> to_next = dirt_distances(h.centre[0], h.centre[2]);
    float len = hypotf(g.direction[0], g.direction[2]);
    float ahead = distance_at(to_next, g.centre[0] + 12 * g.direction[0] / len,
                              g.centre[2] + 12 * g.direction[2] / len);
    float behind = distance_at(to_next, g.centre[0] - 12 * g.direction[0] / len,
                               g.centre[2] - 12 * g.direction[2] / len);
    EXPECT_LT(ahead, behind) << "gate at position " << p << " faces backwards";
    EXPECT_EQ(grass_corners(terrain_tile_at(&terrain, g.centre[0], g.centre[2])), 0);
    x = g.centre[0];
    z = g.centre[2];
  }
  // The shortest line over the dirt is shorter than the ridden one; at 30 to 45 mph average a
  // lap of one to two minutes is 2640 to 7900 ft.
  EXPECT_GT(later_lap, 2400.0f);
  EXPECT_LT(later_lap, 7900.0f);
  printf("shortest lap over dirt %.0f ft, first lap %.0f ft\n", later_lap, first_lap);
}

TEST_F(Rabbithill, ShadingIsBakedFromTheTrackLighting) {
  int n = terrain.vertex_count;
  float len = sqrtf(track_lighting.sun_vector[0] * track_lighting.sun_vector[0] +
                    track_lighting.sun_vector[1] * track_lighting.sun_vector[1] +
                    track_lighting.sun_vector[2] * track_lighting.sun_vector[2]);
  EXPECT_NEAR(len, 1.0f, 1e-5f);
  int differ = 0;
  for (int row = 0; row < n; row++) {
    for (int col = 0; col < n; col++) {
      uint8_t rgb[3];
      terrain_shade_cell(&terrain, col, row, rgb);
      differ += memcmp(rgb, terrain.shading + ((size_t)row * n + col) * 3, 3) != 0;
    }
  }
  // Baked from the heights as the game reads them back, so nothing counts as painted shading.
  EXPECT_EQ(differ, 0);
}

TEST_F(Rabbithill, FilesAreWhatOutsideToolsSee) {
  const std::string track = shell_quoted(kTrack), stage = shell_quoted(kStage);
  int status = 0;
  std::string out = run_command("identify -format '%w %h %z %[colorspace]\\n' " + track +
                                "/terrain.png", &status);
  ASSERT_EQ(status, 0);
  char expect[64];
  snprintf(expect, sizeof(expect), "%d %d 16 Gray\n", terrain.vertex_count, terrain.vertex_count);
  EXPECT_EQ(out, expect);
  snprintf(expect, sizeof(expect), "%d %d 8\n", terrain.vertex_count, terrain.vertex_count);
  for (const char *name : {"shading.ppm", "shadingx2.ppm"})
    EXPECT_EQ(run_command("identify -format '%w %h %z\\n' " + track + "/" + name), expect);
  std::string tiles = run_command("identify -format '%w %h %z %[channels]\\n' " + track +
                                  "/dirt.png " + track + "/grass.png " + track +
                                  "/dirt-grass-*.png");
  int lines = 0;
  for (size_t at = 0; (at = tiles.find('\n', at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(lines, 18);
  EXPECT_EQ(tiles.find("128 128 8 srgb"), 0u) << tiles;
  for (const char *face : {"n", "e", "s", "w", "u", "env"})
    EXPECT_EQ(run_command(std::string("identify -format '%w %h %z\\n' ") + stage + "/sky-" + face +
                          ".ppm"),
              "256 256 8\n");
  EXPECT_EQ(run_command("identify -format '%w %h %[channels]\\n' " + stage + "/roost.png"),
            "64 64 srgba\n");
  // The HUD's map and the decals' pictures carry their transparency.
  EXPECT_EQ(run_command("identify -format '%w %h %[channels]\\n' " + track + "/map.png " + track +
                        "/tyre-marks.png " + track + "/stones.png " + track + "/start-box.png"),
            "256 256 srgba\n64 256 srgba\n64 64 srgba\n512 64 srgba\n");
  EXPECT_EQ(read_file_bytes(kTrack + "/desc"), "Rabbit Hill\n");
}

TEST_F(Rabbithill, GeneratorWritesTheSameBytesEveryRun) {
  const std::string track = shell_quoted(kTrack), stage = shell_quoted(kStage);
  std::string again = make_temp_folder("rabbithill");
  int status = 0;
  run_command(shell_quoted(KX_TOOLS_DIR "/gen_rabbithill") + " " + shell_quoted(again), &status);
  ASSERT_EQ(status, 0);
  // The robot lines beside the track come from their own recorder, after the track is made.
  std::string diff =
      run_command("diff -r -x 'lines_*' " + track + " " + shell_quoted(again + "/rabbithill") +
                      " && cmp " + stage + "/sky-u.ppm " + shell_quoted(again + "/sky-u.ppm") +
                      " && cmp " + stage + "/roost.png " + shell_quoted(again + "/roost.png") +
                      " && echo same",
                  &status);
  EXPECT_EQ(diff, "same\n");
}

// A picture for people: the ground lit by its own shading, dirt brown and grass green, each
// timing gate drawn as a red bar across the course and the starting gates as yellow dots; on the
// right the heights in gray with contour lines every 2 ft.
TEST_F(Rabbithill, DrawsAPictureOfTheCourse) {
  int n = terrain.vertex_count, side = n - 1;
  std::vector<uint8_t> image((size_t)side * 2 * side * 3);
  int width = side * 2;
  float range = terrain.max_height - terrain.min_height;
  for (int row = 0; row < side; row++) {
    for (int col = 0; col < side; col++) {
      int tile = terrain.tile_map[(row / 2) * (side / 2) + col / 2];
      float grass = grass_corners(tile) / 4.0f;
      const uint8_t *s = terrain.shading + ((size_t)row * n + col) * 3;
      float light = s[0] / 128.0f;
      uint8_t *p = &image[((size_t)row * width + col) * 3];
      float dirt_rgb[3] = {150, 110, 70}, grass_rgb[3] = {70, 120, 50};
      for (int k = 0; k < 3; k++)
        p[k] = (uint8_t)fminf(255, (dirt_rgb[k] + (grass_rgb[k] - dirt_rgb[k]) * grass) * light);
      float h = terrain.heights[(size_t)row * n + col];
      float v = (h - terrain.min_height) / range;
      int contour = (int)floorf(h / 2) != (int)floorf(terrain.heights[(size_t)row * n + col + 1] / 2) ||
                    (int)floorf(h / 2) != (int)floorf(terrain.heights[(size_t)(row + 1) * n + col] / 2);
      uint8_t *q = &image[((size_t)row * width + side + col) * 3];
      q[0] = q[1] = q[2] = contour ? 40 : (uint8_t)(60 + 190 * v);
    }
  }
  auto dot = [&](float x, float z, const uint8_t rgb[3]) {
    int col = (int)(x / terrain.spacing), row = (int)(z / terrain.spacing);
    if (col < 0 || row < 0 || col >= side || row >= side) return;
    memcpy(&image[((size_t)row * width + col) * 3], rgb, 3);
  };
  const uint8_t red[3] = {230, 20, 20}, yellow[3] = {255, 230, 0};
  for (int i = 0; i < timing_gate_count; i++) {
    const TimingGate &g = timing_gate_array[i];
    float len = hypotf(g.direction[0], g.direction[2]);
    for (float a = -g.radius; a <= g.radius; a += 0.5f)
      for (float b = 0; b < 3; b += 0.5f)
        dot(g.centre[0] - g.direction[2] / len * a + g.direction[0] / len * b,
            g.centre[2] + g.direction[0] / len * a + g.direction[2] / len * b, red);
  }
  for (int i = 0; i < starting_gate_count; i++)
    for (float a = -1; a <= 1; a += 0.5f)
      for (float b = -1; b <= 1; b += 0.5f)
        dot(starting_gate_pos[i][0] + a, starting_gate_pos[i][2] + b, yellow);
  std::vector<uint8_t> flipped(image.size());
  for (int row = 0; row < side; row++)
    memcpy(&flipped[(size_t)(side - 1 - row) * width * 3], &image[(size_t)row * width * 3],
           (size_t)width * 3);
  const char *root = getenv("KX_TEST_OUTPUT");
  std::string path = std::string(root && *root ? root : "/tmp") + "/rabbithill.png";
  ASSERT_TRUE(image_write_png_rgb_bottom_up(path.c_str(), flipped.data(), width, side));
  printf("picture: %s\n", path.c_str());
}

}  // namespace
