// The engine sound: definition files and tables as a track maker writes them, the pipe taps, and
// bikes heard through the offline readback mixer, measured by their spectrum and levels.
#include "render/engine_sound.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/fatal.h"
#include "render/sound_analysis.h"
#include "services/small.h"
#include "services/vfs.h"
#include "services/view_camera.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "support/test_files.h"

namespace {

class SoundEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string home = make_temp_folder("sound-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    ASSERT_EQ(1, physics_world_create());
  }
  void TearDown() override { physics_world_destroy(); }
};
::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

// A data file of the private home folder ("@" + name finds it first).
void write_home_file(const std::string &name, const std::string &bytes) {
  std::string path = std::string(search_folder(0)) + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(write_file_bytes(path, bytes)) << path;
}

// Raw signed 16-bit little-endian samples.
std::string raw16(const std::vector<int> &values) {
  std::string bytes;
  for (int v : values) {
    bytes.push_back((char)(v & 0xff));
    bytes.push_back((char)((v >> 8) & 0xff));
  }
  return bytes;
}

constexpr int kOutputRate = 88320, kBlock = 690;  // the game's recording format

struct Heard {
  std::vector<double> left, right, mono;
};

// Plays bike's engine for seconds after a second of settling, one synthesis per two blocks as
// the game does at 64 frames a second.
Heard listen(Bike *bike, EngineSound *sound, double seconds) {
  Heard heard;
  int frames = (int)((seconds + 1.0) * 64);
  for (int f = 0; f < frames; f++) {
    engine_sound_synthesize(bike, sound, 1.0f);
    audio_update(audio_device);
    for (int b = 0; b < 2; b++) {
      const unsigned char *block = audio_render_block(audio_device);
      if (f < 64) continue;
      for (int i = 0; i < kBlock; i++) {
        heard.left.push_back(block[2 * i]);
        heard.right.push_back(block[2 * i + 1]);
        heard.mono.push_back((double)block[2 * i] + block[2 * i + 1]);
      }
    }
  }
  return heard;
}

class HeardBike : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_device = audio_open_readback(nullptr, kOutputRate, kBlock);
    ASSERT_NE(nullptr, audio_device);
    view_camera = ViewCamera{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    sound = std::make_unique<EngineSound>();
    memset(sound.get(), 0, sizeof(EngineSound));
  }
  void TearDown() override {
    sound_free(sound->sound);
    destroy_bike(bike);
    audio_close(audio_device);
    audio_device = nullptr;
  }
  // A bike of model whose frame body stands at (x, y, z), its engine held at rpm, full throttle.
  void make_bike(const char *model, float rpm, float x, float y, float z) {
    bike = create_bike(model, 0, "7", nullptr, nullptr, nullptr, nullptr);
    const dReal *at = dBodyGetPosition(bike_frame_body(bike));
    translate_bike(bike, x - (float)at[0], y - (float)at[1], z - (float)at[2]);
    disable_bike_bodies(bike);
    engine_sound_load(sound.get(), bike, nullptr);
    ASSERT_NE(nullptr, sound->sound);
    bike->throttle = 1;
    bike->engine_speed = rpm * (float)M_PI / 30;
  }
  void set_frame_velocity(float vx, float vy, float vz) {
    dBodySetLinearVel(bike_frame_body(bike), vx, vy, vz);
  }
  Bike *bike = nullptr;
  std::unique_ptr<EngineSound> sound;
};

TEST_F(HeardBike, EachClassFiresAtItsRpm) {
  struct Case {
    const char *model;
    float rpm;
    double firings_per_revolution;
  };
  const Case cases[] = {{"crf450(2011)", 9000, 0.5},
                        {"crf250(2009)", 12000, 0.5},
                        {"cr125", 9000, 1},
                        {"rs50yz", 6000, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    make_bike(c.model, c.rpm, 10, 0, 0);
    Heard heard = listen(bike, sound.get(), 1.5);
    double expected = c.rpm * c.firings_per_revolution / 60;
    double found = fundamental_frequency(heard.mono, kOutputRate, 20, 400);
    EXPECT_NEAR(found, expected, 0.03 * expected);
    EXPECT_GT(rms_level(heard.mono), 4.0);  // plainly audible, not the quiet fallback only
    sound_free(sound->sound);
    sound->sound = nullptr;
    destroy_bike(bike);
    bike = nullptr;
  }
}

TEST_F(HeardBike, PassingBikeIsShiftedByDoppler) {
  // The camera sits on the x axis 40 ft from the bike, which rides along x at 100 ft/s:
  // towards the camera, then away from it.
  make_bike("cr125", 9000, 0, 0, 0);
  view_camera.position[0] = 40;
  set_frame_velocity(100, 0, 0);
  double approaching =
      fundamental_frequency(listen(bike, sound.get(), 1.5).mono, kOutputRate, 60, 400);
  set_frame_velocity(-100, 0, 0);
  double receding =
      fundamental_frequency(listen(bike, sound.get(), 1.5).mono, kOutputRate, 60, 400);
  double c = speed_of_sound;
  EXPECT_NEAR(approaching / receding, (1 + 100 / c) / (1 - 100 / c), 0.01);
  EXPECT_NEAR(approaching, 150 / (1 - 100 / c), 0.03 * 150);
}

TEST_F(HeardBike, DistanceAndDirection) {
  make_bike("crf450(2011)", 7000, 0, 0, 0);
  // To the camera's right (its x axis), 1 ft and 49 ft away: the far one at half the level.
  view_camera.position[0] = -1;
  Heard near = listen(bike, sound.get(), 1);
  view_camera.position[0] = -49;
  Heard far = listen(bike, sound.get(), 1);
  EXPECT_NEAR(rms_level(far.right) / rms_level(near.right), 0.5, 0.04);
  EXPECT_LT(rms_level(near.left), 0.05 * rms_level(near.right));
  // Turned round, the camera has the bike on its left.
  const float turned[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  memcpy(view_camera.rotation, turned, sizeof turned);
  view_camera.position[0] = -1;
  Heard left = listen(bike, sound.get(), 1);
  EXPECT_LT(rms_level(left.right), 0.05 * rms_level(left.left));
}

TEST(EngineSoundMix, RateVolumeAndPan) {
  ViewCamera camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
  const float still[3] = {0, 0, 0};
  struct Case {
    float position[3], velocity[3];
    int rate, volume, pan;
  };
  const float c = speed_of_sound;
  const Case cases[] = {
      {{0, 0, 0.01f}, {0, 0, 500}, 44100, 32767, 0},  // at the camera: no shift, centred
      {{1, 0, 0}, {0, 0, 0}, 44100, 32767, 32767},    // 1 ft to the right: full volume
      {{0, 0, -49}, {0, 0, 0}, 44100, 16383, 0},      // 49 ft ahead: half the volume
      {{-10, 0, 0}, {100, 0, 0}, (int)(44100 / (1 - 100 / c)), 27593, -32767},
      {{-10, 0, 0}, {-100, 0, 0}, (int)(44100 / (1 + 100 / c)), 27593, -32767},
      // Faster than sound towards the camera: the pitch drops to an eighth, never up by 8.
      {{-10, 0, 0}, {1100, 0, 0}, 5512, 27593, -32767},
  };
  for (const Case &k : cases) {
    EngineMix mix = engine_sound_mix(k.position, k.velocity, &camera, 1, 1);
    EXPECT_NEAR(mix.rate, k.rate, 2) << k.position[0] << " " << k.velocity[0];
    EXPECT_NEAR(mix.volume, k.volume, 1);
    EXPECT_EQ(mix.pan, k.pan);
  }
  (void)still;
  // Volume and the audible factor scale together; a silent demo rider is silent.
  EXPECT_EQ(0, engine_sound_mix(cases[1].position, still, &camera, 1, 0).volume);
  EXPECT_NEAR(8191, engine_sound_mix(cases[1].position, still, &camera, 0.5f, 0.5f).volume, 1);
}

TEST(PipeTaps, DelaysAndGains) {
  EngineSoundDef d = {};
  // The built-in four-stroke pipe: 5 ft down to 4.08 ft over 16 taps, the gain shared.
  engine_sound_set_pipe_taps(&d, 5.0f, 0.9182071685791016f, -0.85f, 0, 15);
  EXPECT_EQ(kEngineRingSize - 386, d.tap_delays[0]);
  EXPECT_EQ(kEngineRingSize - 315, d.tap_delays[15]);
  for (int i = 1; i < 16; i++) EXPECT_LE(d.tap_delays[i - 1], d.tap_delays[i]);
  EXPECT_FLOAT_EQ(-0.053125f, d.tap_gains[7]);
  // One tap takes the whole gain; the others keep theirs.
  EngineSoundDef one = {};
  engine_sound_set_pipe_taps(&one, 2.0f, 4.0f, -0.5f, 0, 0);
  EXPECT_EQ(kEngineRingSize - 154, one.tap_delays[0]);
  EXPECT_FLOAT_EQ(-0.5f, one.tap_gains[0]);
  EXPECT_FLOAT_EQ(0.0f, one.tap_gains[1]);
  // Taps beyond the ring, a reversed range and a length that is not a number stay in bounds.
  EngineSoundDef odd = {};
  engine_sound_set_pipe_taps(&odd, 5000.0f, 1.0f, 0.5f, 20, -3);
  EXPECT_EQ(0, odd.tap_delays[15]);
  engine_sound_set_pipe_taps(&odd, NAN, 1.0f, 0.5f, 3, 3);
  EXPECT_EQ(kEngineRingSize, odd.tap_delays[3]);
}

// A sound of one engine with no audio device: the ring holds what would be played.
class Definition : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nullptr, audio_device);
    sound = std::make_unique<EngineSound>();
    memset(sound.get(), 0, sizeof(EngineSound));
  }
  void load(const char *texture) { engine_sound_load(sound.get(), nullptr, texture); }
  // n samples at rpm and load 1, from a fresh state.
  std::vector<double> generate(float rpm, int n) {
    sound->write_index = 0;
    std::vector<double> out;
    for (int done = 0; done < n; done += 1000) {
      engine_sound_generate(sound.get(), rpm, 1000, 1000);
      int start = (sound->write_index - 1000) & (kEngineRingSize - 1);
      for (int k = 0; k < 1000; k++)
        out.push_back(sound->ring[(start + k) & (kEngineRingSize - 1)]);
    }
    return out;
  }
  std::unique_ptr<EngineSound> sound;
};

TEST_F(Definition, NameSearchFromTextureToClassDefault) {
  write_home_file("bikes/red.braap", "minrpm 1234\n");
  write_home_file("bikes/red-yz.braap", "minrpm 2345   # a comment\nlowtorque -7\n");
  load("@bikes/red-yz-blue.png");
  EXPECT_FLOAT_EQ(2345, sound->definition.min_rpm);
  EXPECT_FLOAT_EQ(-7, sound->definition.low_torque);
  load("@bikes/red-mx.png");
  EXPECT_FLOAT_EQ(1234, sound->definition.min_rpm);
  // Names from outside that would leave the data are not followed, and a name is searched as it
  // is given ("!" is a texture request, not a way to another file); without a bike the built-in
  // four-stroke stays.
  write_home_file("x.braap", "minrpm 999\n");
  for (const char *name : {"@bikes/../x.png", "/tmp/x.png", "x.png", "@/x.png", "!@bikes/red-mx.png"}) {
    load(name);
    EXPECT_FLOAT_EQ(1000, sound->definition.min_rpm) << name;
    EXPECT_FLOAT_EQ(0.5f, sound->definition.firings_per_revolution) << name;
  }
}

TEST_F(Definition, LinesOfADefinitionFile) {
  write_home_file("p1.braap", "# no pipe line\nscale 1 1.05\nbias\n");
  load("@p1.png");
  for (int i = 0; i < kEngineTaps; i++) EXPECT_EQ(0, sound->definition.tap_gains[i]);
  EXPECT_EQ(2, sound->definition.scale_count);
  EXPECT_FLOAT_EQ(1.05f, sound->definition.scale[1]);
  EXPECT_EQ(1, sound->definition.bias_count);  // an empty list is one bias of 0
  EXPECT_EQ(0, sound->definition.bias[0]);

  write_home_file("p2.braap", "pipe 3\n  bias 10 -10 x 5\nhightorque 9\nsoundtables x\n");
  load("@p2.png");
  EngineSoundDef expected = {};
  engine_sound_set_pipe_taps(&expected, 3, 0.9182071685791016f, -0.85f, 0, 15);
  EXPECT_EQ(0,
            memcmp(expected.tap_delays, sound->definition.tap_delays, sizeof expected.tap_delays));
  EXPECT_EQ(2, sound->definition.bias_count);
  EXPECT_FLOAT_EQ(9, sound->definition.high_torque);

  write_home_file("p3.braap", "pipe 2 4 -0.5 0 0\n");
  load("@p3.png");
  EXPECT_FLOAT_EQ(-0.5f, sound->definition.tap_gains[0]);
  EXPECT_EQ(kEngineRingSize - 154, sound->definition.tap_delays[0]);
  EXPECT_EQ(0, sound->definition.tap_gains[1]);
}

TEST_F(Definition, NumbersThatAreNotFiniteAreRefused) {
  // "nan", "inf" and numbers beyond a float: fields keep their values, lists and pipe lines end
  // at the first such number, and five seconds later the sound is still sound.
  write_home_file("nan.braap",
                  "pipe nan inf nan\nminrpm nan\nlowtorque inf\nhightorque -1e39\n"
                  "bias 7 nan 5\nscale 1e39\npipe 2 inf -0.5 3 4\n");
  load("@nan.png");
  const EngineSoundDef &d = sound->definition;
  EngineSoundDef expected = {};
  engine_sound_set_pipe_taps(&expected, 1, 1, 0, 0, 15);
  engine_sound_set_pipe_taps(&expected, 2, 0.9182071685791016f, -0.85f, 0, 15);
  EXPECT_EQ(0, memcmp(expected.tap_delays, d.tap_delays, sizeof expected.tap_delays));
  EXPECT_EQ(0, memcmp(expected.tap_gains, d.tap_gains, sizeof expected.tap_gains));
  EXPECT_FLOAT_EQ(1000, d.min_rpm);
  EXPECT_FLOAT_EQ(-2.5f, d.low_torque);
  EXPECT_FLOAT_EQ(2.5f, d.high_torque);
  ASSERT_EQ(1, d.bias_count);
  EXPECT_FLOAT_EQ(7, d.bias[0]);
  ASSERT_EQ(1, d.scale_count);  // an empty list is one scale of 1
  EXPECT_FLOAT_EQ(1, d.scale[0]);
  std::vector<double> out = generate(6000, 5 * 44100);
  double loudest = 0;
  for (double y : out) {
    ASSERT_TRUE(std::isfinite(y));
    loudest = std::max(loudest, fabs(y));
  }
  EXPECT_GT(loudest, 0.01);
}

TEST_F(Definition, OneRecordingPlaysAtTheFiringRate) {
  // A 1 x 1 table of one 441-sample cycle of a dying 300 Hz ring: whatever the rpm,
  // each firing plays the whole cycle, so the output repeats at the firing rate.
  std::vector<int> sine;
  for (int i = 0; i < 441; i++)
    sine.push_back((int)lround(20000 * exp(-i / 60.0) * sin(2 * M_PI * 3 * i / 441.0)));
  write_home_file("one.raw", raw16(sine));
  write_home_file("one.table", "SOUNDTABLE 1 1\n5000\n1\n-1 1 @one.raw\n");
  write_home_file("one.braap", "soundtable @one.table\n");
  load("@one.png");
  ASSERT_NE(nullptr, sound->definition.table);
  EXPECT_STREQ("@one.table", sound->definition.table->name);
  for (float rpm : {6000.0f, 9000.0f}) {
    double found = fundamental_frequency(generate(rpm, 40000), 44100, 20, 400);
    EXPECT_NEAR(found, rpm * 0.5 / 60, 0.02 * rpm * 0.5 / 60) << rpm;
  }
  // The built-in four-stroke the same way.
  load(nullptr);
  double found = fundamental_frequency(generate(12000, 40000), 44100, 20, 400);
  EXPECT_NEAR(found, 100, 2);
}

TEST_F(Definition, BrokenTablesKeepThePreviousOne) {
  write_home_file("ok.raw", raw16({0, 1000, 2000, 1000, 0, -1000}));
  struct Case {
    const char *table;
    const char *message;
  };
  const Case cases[] = {
      {"SOUNDTABLE 100000 100000\n", "Error reading '@bad.table'"},
      {"SOUNDTABLE -1 2\n", "Error reading '@bad.table'"},
      {"SOUNDTABLE 2 1\n1000\n", "Error reading '@bad.table'"},
      {"SOUNDTABLE 1 1\nnan\n1\n-1 2 @ok.raw\n", "Error reading '@bad.table'"},
      {"SOUNDTABLE 1 1\n1000\n1e39\n-1 2 @ok.raw\n", "Error reading '@bad.table'"},
      {"SOUNDTABLE 1 1\n1000\n1\n3 x -1 2 @ok.raw\n", "(0, 0) Bad remap entry"},
      {"SOUNDTABLE 1 1\n1000\n1\n-1 2 @missing.raw\n", "(0, 0) Error reading '@missing.raw'"},
      {"SOUNDTABLE 1 2\n1000\n0 1\n-1 2 @ok.raw\n-1 1 @../ok.raw\n",
       "(0, 1) Error reading '@../ok.raw'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.table);
    write_home_file("bad.table", c.table);
    write_home_file("bad.braap", "soundtable @bad.table\n");
    sound_tables_free();
    load("@bad.png");
    EXPECT_STREQ("default_four_stroke", sound->definition.table->name);
    bool seen = false;
    for (const char *line : message_log_lines) seen = seen || strcmp(line, c.message) == 0;
    EXPECT_TRUE(seen) << c.message;
  }
}

TEST_F(Definition, OddTablesPlayWithinTheirRecordings) {
  // Equal row rpms, cycle counts below one, remaps past the cycles, a recording shorter than
  // its cycles, rpm factors out of all measure and a pipe longer than the ring: sound comes
  // out, finite and within range, with no read outside a recording (the sanitizer build
  // watches).
  write_home_file("short.raw", raw16({20000, 30000, -30000}));
  write_home_file("odd.table",
                  "SOUNDTABLE 2 2\n4000 4000\n0.5 0.5\n"
                  "7 9 -1 0 @short.raw\n-5 -1 0.5 @short.raw\n"
                  "-1 2 @short.raw\n-1 1000000 @short.raw\n");
  write_home_file(
      "odd.braap",
      "soundtable @odd.table\npipe 900 1 0.5\nlowtorque 1\nhightorque 1\nscale 1 1e30 nan\n");
  load("@odd.png");
  ASSERT_STREQ("@odd.table", sound->definition.table->name);
  double energy = 0;
  for (float rpm : {500.0f, 4000.0f, 20000.0f}) {
    for (double v : generate(rpm, 20000)) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_LE(fabs(v), 16.0);
      energy += v * v;
    }
  }
  EXPECT_GT(energy, 0);
}

}  // namespace
