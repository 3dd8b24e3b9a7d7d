// The "lighting" file: defaults, partial and broken lines, flares and fog, and a sun that is
// always a unit vector.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "terrain/terrain.h"
#include "terrain_fixtures.h"

namespace {

// Writes the text to a file in a temporary folder and passes back what lighting_read returns. The
// parsed values land in globals (track_lighting, fog_density, fog_colour, light_flare_list), so
// each call replaces what the tests look at next.
int read_lighting(const std::string &text) {
  std::string path = make_temp_folder("lighting") + "/lighting";
  write_file_bytes(path, text);
  return lighting_read(path.c_str());
}

// Takes a direction of any length and scales it to length 1 before comparing: (3, 4, 0) has length
// 5, so 0.6, 0.8, 0 is expected. It must not be all zero, which would divide by zero.
void expect_sun(float x, float y, float z) {
  float len = sqrtf(x * x + y * y + z * z);
  EXPECT_NEAR(track_lighting.sun_vector[0], x / len, 1e-6f);
  EXPECT_NEAR(track_lighting.sun_vector[1], y / len, 1e-6f);
  EXPECT_NEAR(track_lighting.sun_vector[2], z / len, 1e-6f);
}

TEST(Lighting, FogAloneKeepsTheDefaults) {
  ASSERT_TRUE(read_lighting("fog [0.5 0.6 0.7] 0.002\n"));
  expect_sun(1, 1, 1);
  EXPECT_FLOAT_EQ(track_lighting.ambient[1], 0.5f);
  EXPECT_FLOAT_EQ(track_lighting.global_ambient[2], 0.2f);
  EXPECT_FLOAT_EQ(fog_density, 0.002f);
  EXPECT_FLOAT_EQ(fog_colour[2], 0.7f);
  // The list has to exist after a read without flares, since its count is read through the
  // pointer.
  EXPECT_EQ(light_flare_list->count, 0);
  // The next track without fog has none, but keeps the colour.
  ASSERT_TRUE(read_lighting("ambient [0.3 0.3 0.3]\n"));
  // Density starts again from 0 on each read, while the colour survives: 0.5 is the red of the
  // earlier fog line.
  EXPECT_EQ(fog_density, 0.0f);
  EXPECT_FLOAT_EQ(fog_colour[0], 0.5f);
}

TEST(Lighting, MissingOrZeroSunStillGivesAUnitSun) {
  EXPECT_FALSE(lighting_read("/nonexistent/lighting"));
  expect_sun(1, 1, 1);
  // A zero vector has no direction to scale, so the default (1, 1, 1) takes its place.
  ASSERT_TRUE(read_lighting("sun_vector [0 0 0]\n"));
  expect_sun(1, 1, 1);
  // A partial vector keeps the values it did not reach.
  ASSERT_TRUE(read_lighting("sun_vector [0 2\n"));
  // Only x and y were given; z stays at its default 1.
  expect_sun(0, 2, 1);
  ASSERT_TRUE(read_lighting("  \tsun_vector\t [ 3 4 0 ]\r\n"));
  expect_sun(3, 4, 0);
}

TEST(Lighting, AnUnknownKeywordEndsTheFile) {
  clear_messages();
  // The line before the misspelt keyword counts, and nothing after it does: neither the fog nor
  // the flare may show up below.
  ASSERT_TRUE(read_lighting("sun_color [0.9 0.8 0.7]\n\nsun_vectr [1 0 0]\n"
                            "fog [1 1 1] 0.5\nflare_element [1 2] [1 1 1] 1 @f.png\n"
                            "flare_point [0 0 0]\n"));
  EXPECT_FLOAT_EQ(track_lighting.sun_colour[2], 0.7f);
  EXPECT_TRUE(message_seen("Error reading lighting: Unknown identifier 'sun_vectr'"));
  EXPECT_EQ(fog_density, 0.0f);
  EXPECT_EQ(light_flare_list->count, 0);
}

TEST(Lighting, FlaresCollectAtMostEightElements) {
  std::string text;
  // One more than a flare holds, so the element numbered 8 is dropped and slot 7 keeps the 7.
  for (int i = 0; i < 9; i++)
    text += "flare_element [" + std::to_string(i) + " 0.5] [0.2 0.3 0.4] 2.5 @flare.png\n";
  text += "flare_point [10 20 30]\n";
  text += "flare_element [1 1] [1 1 1]\n";  // too few values: ignored
  text += "flare_vector [0 1 0]\n";
  text += "flare_element [1 1] [1 1 1] 1 @lost.png\n";  // no flare after it: dropped
  ASSERT_TRUE(read_lighting(text));
  ASSERT_EQ(light_flare_list->count, 2);
  const LightFlare &point = grow_array_get<LightFlare>(light_flare_list, 0);
  EXPECT_EQ(point.kind, 0);
  EXPECT_EQ(point.element_count, 8);
  EXPECT_FLOAT_EQ(point.position[1], 20.0f);
  EXPECT_FLOAT_EQ(point.element_pair[7][0], 7.0f);
  EXPECT_FLOAT_EQ(point.element_colour[3][2], 0.4f);
  EXPECT_FLOAT_EQ(point.element_size[0], 2.5f);
  const LightFlare &sun = grow_array_get<LightFlare>(light_flare_list, 1);
  EXPECT_EQ(sun.kind, 1);
  // Elements belong to the flare line that follows them and the collection then starts empty, so
  // the point's eight do not carry over. Slots never filled hold size 1 and white.
  EXPECT_EQ(sun.element_count, 0);
  EXPECT_FLOAT_EQ(sun.element_size[0], 1.0f);
  EXPECT_FLOAT_EQ(sun.element_colour[0][1], 1.0f);
}

TEST(Lighting, HostileNumbersAndNamesChangeNothing) {
  clear_messages();
  ASSERT_TRUE(read_lighting("sun_color [0.9 0.8 0.7]\n"
                            "sun_color [nan 1 1]\n"         // line 2
                            "ambient [0.1 inf 0.1]\n"       // line 3
                            "sun_vector [1e999 0 0]\n"      // line 4: inf for sscanf
                            "fog [0.1 0.2 0.3] 0.01\n"
                            "fog [nan 0 0] 0.5\n"           // line 6
                            "fog [0 0 0] -0.5\n"            // line 7
                            "fog [0 0 0] inf\n"             // line 8
                            "flare_element [nan 0] [1 1 1] 1 @f.png\n"
                            "flare_element [0 0] [1 1 1] 2 @f.png\n"
                            "flare_point [inf 0 0]\n"       // line 11: the flare goes
                            "flare_element [0 0] [1 1 1] 3 @f.png\n"
                            "flare_vector [0 1 0]\n"
                            "sky_n ../../etc/passwd\n"
                            "sky_env /etc/passwd\n"
                            "flare_element [0 0] [1 1 1] 3 ../x.png\n"));
  // Walks twelve floats in a row from sun_vector on, so it relies on the order of the fields in
  // track_lighting.
  const float *all = &track_lighting.sun_vector[0];
  for (int i = 0; i < 12; i++) EXPECT_TRUE(isfinite(all[i])) << i;
  expect_sun(1, 1, 1);
  // A refused line leaves the value set by the earlier good line, not the default.
  EXPECT_FLOAT_EQ(track_lighting.sun_colour[0], 0.9f);
  EXPECT_FLOAT_EQ(track_lighting.ambient[1], 0.5f);
  EXPECT_FLOAT_EQ(fog_density, 0.01f);
  EXPECT_FLOAT_EQ(fog_colour[0], 0.1f);
  // The refused flare_point takes its waiting element of size 2 with it; only the size 3 one
  // reaches the flare_vector.
  ASSERT_EQ(light_flare_list->count, 1);
  const LightFlare &flare = grow_array_get<LightFlare>(light_flare_list, 0);
  EXPECT_EQ(flare.kind, 1);
  ASSERT_EQ(flare.element_count, 1);
  EXPECT_FLOAT_EQ(flare.element_size[0], 3.0f);
  // Numbers count from 1 within the text above.
  for (int line : {2, 3, 4, 6, 7, 8, 9, 11}) {
    std::string text = "lighting line " + std::to_string(line) + ": ignoring ";
    EXPECT_TRUE(message_seen(text.c_str())) << text;
  }
  // A refused name only costs its own line: reading goes on, or the last name would never be
  // reported.
  for (const char *name : {"../../etc/passwd", "/etc/passwd", "../x.png"}) {
    std::string text = std::string("Warning: ignoring file name '") + name + "'";
    EXPECT_TRUE(message_seen(text.c_str())) << text;
  }
}

}  // namespace
