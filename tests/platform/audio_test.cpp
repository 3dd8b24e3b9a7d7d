// The sound front end and its drivers, headless: the readback mixer byte for byte, the wave
// output on SDL's dummy and disk drivers, the stream driver on OpenAL's wave-file backend.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_local.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/log_local.h"
#include "support/test_files.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Fresh settings (and a fresh log, to file when log_path is given) for one test.
void use_settings(const char *options, const std::string &log_path = std::string()) {
  setenv("ZEMT_OPTIONS", options, 1);
  if (log_path.empty())
    unsetenv("ZEMT_LOGFILE");
  else
    setenv("ZEMT_LOGFILE", log_path.c_str(), 1);
  log_reset();
}

// samples_per_cycle samples of a sine of amplitude 100 around 128, from sample index first.
Bytes tone(long long first, int count, double samples_per_cycle) {
  Bytes data((size_t)count);
  for (int i = 0; i < count; i++)
    data[(size_t)i] = (unsigned char)lround(128 + 100 * sin(2 * M_PI * (double)(first + i) / samples_per_cycle));
  return data;
}

// One figure of "sox <input> -n <effects> stat" on the left channel (the report goes to
// standard error), or -1. input: sox's options for the file, then the file, quoted.
double sox_stat(const std::string &input, const std::string &effects, const char *figure) {
  int status = 0;
  std::string report = run_command("sox " + input + " -n " + effects + " remix 1 stat 2>&1", &status);
  EXPECT_EQ(0, status) << report;
  size_t at = report.find(figure);
  if (at == std::string::npos) return -1;
  at = report.find(':', at);
  return at == std::string::npos ? -1 : atof(report.c_str() + at + 1);
}

TEST(Audio, DriversSwitchedOffGiveNoDevice) {
  use_settings("[dsnd:no][waveout:no]");
  EXPECT_EQ(nullptr, audio_open(nullptr));
  EXPECT_EQ(0, audio_update(nullptr));
  EXPECT_EQ(nullptr, sound_create(nullptr, 4, (const unsigned char *)"abcd", 0));
}

TEST(Audio, SecondOpenIsRefusedAndSoundsOutliveTheDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  use_settings("[dsnd:no]");
  AudioDevice *device = audio_open(nullptr);
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(&waveout_driver, device->driver);
  EXPECT_EQ(nullptr, audio_open(nullptr));
  EXPECT_EQ(nullptr, audio_open_readback(nullptr, 88320, 690));
  Bytes silence(32768, 128);
  Sound *sound = sound_create(device, 32768, silence.data(), 0);
  ASSERT_NE(nullptr, sound);
  Sound *copy = sound_duplicate(sound);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(1, sound_set_loop(sound, 1));
  EXPECT_EQ(1, sound_play(sound));
  EXPECT_EQ(1, audio_update(device));
  EXPECT_EQ(nullptr, audio_render_block(device));
  audio_close(device);
  // After the close the handles answer 0 and can still be freed.
  EXPECT_EQ(0, sound_play(copy));
  EXPECT_EQ(0, sound_write(copy, 4, silence.data(), 0));
  EXPECT_EQ(0, sound_get_position(sound));
  sound_free(sound);
  sound_free(copy);

  AudioDevice *readback = audio_open_readback(nullptr, 88320, 690);
  ASSERT_NE(nullptr, readback);
  EXPECT_EQ(nullptr, audio_open(nullptr));
  EXPECT_NE(nullptr, audio_render_block(readback));
  audio_close(readback);
  EXPECT_EQ(nullptr, audio_open_readback(nullptr, 0, 690));
  EXPECT_EQ(nullptr, audio_open_readback(nullptr, 88320, 0));
}

// Centred A (level 15 each side: 255 -> +59, 0 -> -59); B made at twice the rate (so every
// other sample: 200, +68 at level 31), fully left and not looping.
TEST(Audio, ReadbackBlocksByteForByte) {
  use_settings("");
  AudioDevice *device = audio_open_readback(nullptr, 8000, 4);
  ASSERT_NE(nullptr, device);
  const unsigned char a_samples[] = {255, 255, 0, 0};
  const unsigned char b_samples[] = {200, 56, 200, 56, 200, 56, 200, 56};
  Sound *a = sound_create(device, 4, a_samples, 0);
  Sound *b = sound_create(device, 8, b_samples, 16000);
  ASSERT_TRUE(a && b);
  sound_set_loop(a, 1);
  sound_set_pan(b, -0x8000);
  sound_play(a);
  sound_play(b);
  const unsigned char *block = audio_render_block(device);
  EXPECT_EQ((Bytes{255, 187, 255, 187, 137, 69, 137, 69}), Bytes(block, block + 8));
  EXPECT_EQ(0, sound_get_position(b));  // ended in that block
  block = audio_render_block(device);
  EXPECT_EQ((Bytes{187, 187, 187, 187, 69, 69, 69, 69}), Bytes(block, block + 8));
  EXPECT_EQ(0, sound_get_position(a));  // four samples on, back at the start
  sound_free(b);
  audio_close(device);
  sound_free(a);
}

TEST(Audio, MixaheadSettingGivesQueuedFragments) {
  struct Case {
    const char *options;
    const char *line;
  } cases[] = {
      {"[dsnd:no][sound-mixahead:0]", "Waveout mixahead: 15\n"},
      {"[dsnd:no][sound-mixahead:1000]", "Waveout mixahead: 500\n"},
      {"[dsnd:no]", "Waveout mixahead: 125\n"},
  };
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string folder = make_temp_folder("audio-mixahead");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    std::string log_path = folder + "/log.txt";
    use_settings(c.options, log_path);
    AudioDevice *device = audio_open(nullptr);
    ASSERT_NE(nullptr, device);
    audio_close(device);
    log_close();
    std::string log = read_file_bytes(log_path);
    EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    // The thread ends before the device closes, so its last line comes before the close's.
    size_t thread_end = log.find("Audio thread end\n");
    EXPECT_NE(std::string::npos, thread_end);
    EXPECT_LT(log.find("Closing audio\n"), thread_end);
  }
  use_settings("");
  EXPECT_EQ(1, waveout_queued_fragments(0));
  EXPECT_EQ(8, waveout_queued_fragments(125));
  EXPECT_EQ(32, waveout_queued_fragments(2000));
}

// A 441 Hz tone (50 samples a cycle at the default 22050 Hz) played through SDL's disk driver,
// which consumes in real time, until a second and a half of it is written. The rate is checked
// on the samples themselves (the tone's frequency), never on the wall clock, which a loaded
// machine stretches.
TEST(Audio, WaveOutputPlaysToneInRealTime) {
  std::string folder = make_temp_folder("audio-disk");
  std::string output = folder + "/out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  use_settings("[dsnd:no]");
  AudioDevice *device = audio_open(nullptr);
  ASSERT_NE(nullptr, device);
  Bytes samples = tone(0, 22050, 50.0);
  Sound *sound = sound_create(device, 22050, samples.data(), 0);
  ASSERT_NE(nullptr, sound);
  sound_set_loop(sound, 1);
  sound_play(sound);
  for (int waited = 0; waited < 3000 && read_file_bytes(output).size() < 22050 * 2 * 3 / 2;
       waited++)
    sleep_for(0, 10000, nullptr, nullptr);
  EXPECT_GT(sound_get_position(sound), 0);
  audio_close(device);
  sound_free(sound);
  unsetenv("SDL_DISKAUDIOFILE");

  Bytes written;
  {
    std::string bytes = read_file_bytes(output);
    written.assign(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(0u, written.size() % 2) << "whole stereo frames";
  // The tone, without the silence before the first fragment and after the last.
  size_t first = 0, last = written.size();
  while (first < last && written[first] == 128) first++;
  while (last > first && written[last - 1] == 128) last--;
  ASSERT_GT(last - first, (size_t)22050);
  std::string cut = folder + "/tone.raw";
  ASSERT_TRUE(write_file_bytes(cut, std::string(written.begin() + (long)first, written.begin() + (long)last)));
  std::string input = "-t raw -r 22050 -e unsigned-integer -b 8 -c 2 " + shell_quoted(cut);
  EXPECT_NEAR(441, sox_stat(input, "", "Rough   frequency"), 5);
  // Centred at full volume is level 15: a peak of 100 becomes 46.
  EXPECT_NEAR(46.0 / 128, sox_stat(input, "", "Maximum amplitude"), 0.01);
}

// The stream driver as the engine sound uses it: a looping ring of 32768 bytes at 44100 Hz,
// written 0.1 s ahead of the play cursor while it plays. OpenAL's wave backend plays it in real
// time into a file.
TEST(Audio, StreamDriverPlaysRingWrittenAheadOfCursor) {
  std::string folder = make_temp_folder("audio-openal");
  // The library's configuration names the output file: a name without spaces, to be safe.
  std::string wav = spaceless_alias(folder) + "/out.wav", conf = folder + "/alsoft.conf";
  ASSERT_TRUE(write_file_bytes(conf, "[general]\ndrivers = wave\n[wave]\nfile = " + wav + "\n"));
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  use_settings("[waveout:no]");
  AudioDevice *device = audio_open(nullptr);
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(&openal_driver, device->driver);
  const int kRing = 32768;
  Bytes silence(kRing, 128);
  Sound *sound = sound_create(device, kRing, silence.data(), 0);
  ASSERT_NE(nullptr, sound);
  sound_set_loop(sound, 1);
  EXPECT_EQ(1, sound_set_rate(sound, 44100));
  ASSERT_EQ(1, sound_play(sound));

  // A second of samples by the play cursor (with a generous bound on the waiting), not a second
  // of the wall clock.
  long long played = 0, written = 0;
  int last_position = 0, moves = 0;
  for (int waited = 0; waited < 3000 && played < 44100; waited++) {
    int position = sound_get_position(sound);
    if (position != last_position) moves++;
    played += (position - last_position + kRing) % kRing;
    last_position = position;
    long long target = played + 4410;
    if (target > written) {
      Bytes chunk = tone(written, (int)(target - written), 100.0);  // 441 Hz at 44100
      EXPECT_EQ(1, sound_write(sound, (int)chunk.size(), chunk.data(), (int)(written % kRing)));
      written = target;
    }
    sleep_for(0, 10000, nullptr, nullptr);
  }
  EXPECT_GT(moves, 10);
  // The cursor once more right before closing, so that a wait the machine stretched after the
  // last look is counted too.
  played += (sound_get_position(sound) - last_position + kRing) % kRing;
  audio_close(device);
  EXPECT_EQ(0, sound_set_volume(sound, 0));
  sound_free(sound);
  // The cursor moved as the device played: the samples it passed are the samples in the file,
  // give or take what was mixed ahead of the cursor when the device closed.
  double file_samples = sox_stat(shell_quoted(wav), "", "Length (seconds)") * 44100;
  EXPECT_GE(played, 44100);
  EXPECT_NEAR(file_samples, (double)played, 4410);

  EXPECT_NEAR(441, sox_stat(shell_quoted(wav), "trim 0.2 0.6", "Rough   frequency"), 5);
  EXPECT_GT(sox_stat(shell_quoted(wav), "trim 0.2 0.6", "RMS     amplitude"), 0.1);
}

// What the stream driver plays, from OpenAL's output file: each side's peak as a fraction of
// the tone's full level, and the largest difference between the sides. The tone is played at
// the output's rate, sample for sample; with wobble the rate changes all the while it plays.
struct Played {
  double left, right, difference;
};

Played play_through_openal(int volume, int pan, bool wobble) {
  std::string folder = make_temp_folder("audio-pan");
  // The library's configuration names the output file: a name without spaces, to be safe.
  std::string wav = spaceless_alias(folder) + "/out.wav", conf = folder + "/alsoft.conf";
  EXPECT_TRUE(write_file_bytes(conf, "[general]\ndrivers = wave\nchannels = stereo\n[wave]\nfile = " +
                                         wav + "\n"));
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  use_settings("[waveout:no]");
  AudioDevice *device = audio_open(nullptr);
  if (!device || device->driver != &openal_driver) {
    ADD_FAILURE() << "no OpenAL output";
    if (device) audio_close(device);
    return Played{-1, -1, -1};
  }
  Bytes samples = tone(0, 44100, 100.0);  // peaks of exactly 100 at 441 Hz
  Sound *sound = sound_create(device, 44100, samples.data(), 0);
  EXPECT_NE(nullptr, sound);
  sound_set_loop(sound, 1);
  sound_set_rate(sound, 44100);
  sound_set_volume(sound, volume);
  sound_set_pan(sound, pan);
  EXPECT_EQ(1, sound_play(sound));
  // Half a second by the play cursor, however long the machine takes.
  int played = 0, last = 0;
  for (int i = 0; i < 3000 && played < 22050; i++) {
    int position = sound_get_position(sound);
    played += (position - last + 44100) % 44100;
    last = position;
    if (wobble) sound_set_rate(sound, 44100 + 211 * (i % 9) - 800);
    sleep_for(0, 5000, nullptr, nullptr);
  }
  audio_close(device);
  sound_free(sound);
  const double kFull = 100.0 / 128;
  return Played{sox_stat(shell_quoted(wav), "", "Maximum amplitude") / kFull,
                sox_stat(shell_quoted(wav), "remix 2", "Maximum amplitude") / kFull,
                sox_stat(shell_quoted(wav), "remix 1,2v-1", "Maximum amplitude") / kFull};
}

// The pan law as heard: a centred sound at half amplitude on both sides, half left at 0.75 and
// 0.375, fully right on the right alone; and both sides stay sample for sample in step while the
// rate keeps changing.
TEST(Audio, StreamDriverPlaysThePanLaw) {
  struct Case {
    int volume, pan;
    double left, right;
  } cases[] = {
      {0x7fff, 0, 0.5, 0.5},
      {0x7fff, -0x4000, 0.75, 0.375},
      {0x7fff, 0x7fff, 0, 1},
      {0x4000, 0x4000, 0.1875, 0.375},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
    Played p = play_through_openal(c.volume, c.pan, false);
    EXPECT_NEAR(c.left, p.left, 0.01);
    EXPECT_NEAR(c.right, p.right, 0.01);
  }
  Played centred = play_through_openal(0x7fff, 0, true);
  EXPECT_NEAR(0.5, centred.left, 0.01);
  EXPECT_LT(centred.difference, 1e-4) << "the two sides drifted apart";
}

TEST(Audio, StreamDriverWithoutLibraryFallsBackToWaveOutput) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  use_settings("");
  const char *saved = openal_library_name;
  openal_library_name = "libkx-no-such-openal.so.1";
  AudioDevice *device = audio_open(nullptr);
  openal_library_name = saved;
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(&waveout_driver, device->driver);
  audio_close(device);
}

TEST(Audio, StreamPanLawInCentibels) {
  struct Level {
    int linear, centibels;
  } levels[] = {{0, -10000}, {1, -9876}, {32, -6020}, {48, -5719}, {0x4000, -602},
                {0x7fff, 0}, {0x8000, 0}, {-5, -10000}};
  for (const Level &l : levels) EXPECT_EQ(l.centibels, level_to_centibels(l.linear)) << l.linear;
  struct Pan {
    int volume, pan, centibels_volume, centibels_pan;
  } pans[] = {
      {0x7fff, -0x8000, 0, -10000},  // fully left: full level on the left, the right silent
      {0x7fff, 0, -603, 0},          // centred: half amplitude both sides
      {0x7fff, 0x7fff, 0, 10000},
      {0x4000, -0x4000, -851, -603},
      {0, 0, -10000, 0},
  };
  for (const Pan &p : pans) {
    SCOPED_TRACE(p.pan);
    int volume = 1, pan = 1;
    stream_levels(p.volume, p.pan, &volume, &pan);
    EXPECT_EQ(p.centibels_volume, volume);
    EXPECT_EQ(p.centibels_pan, pan);
  }
}

}  // namespace
