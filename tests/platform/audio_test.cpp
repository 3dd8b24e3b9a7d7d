// The sound front end and its drivers, headless: the readback mixer byte for byte, the wave
// output on SDL's dummy and disk drivers, the stream driver on OpenAL's wave-file backend.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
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

// Up to size bytes from the read end of a pipe that gives nothing, or the end, in 30 s only
// when the library writing it is broken: the count read, 0 at the end or on that wait.
size_t read_from_pipe(int fd, char *data, size_t size) {
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, 30000) <= 0) return 0;
  ssize_t n = read(fd, data, size);
  return n > 0 ? (size_t)n : 0;
}

// Exactly size bytes from the pipe onto the end of bytes; false when it ended first.
bool read_exactly(int fd, size_t size, std::string *bytes) {
  char buffer[4096];
  while (size > 0) {
    size_t n = read_from_pipe(fd, buffer, size < sizeof buffer ? size : sizeof buffer);
    if (n == 0) return false;
    bytes->append(buffer, n);
    size -= n;
  }
  return true;
}

unsigned little_endian_32(const std::string &bytes, size_t at) {
  unsigned value = 0;
  for (int i = 3; i >= 0; i--) value = value << 8 | (unsigned char)bytes[at + (size_t)i];
  return value;
}

void put_little_endian_32(std::string *bytes, size_t at, unsigned value) {
  for (int i = 0; i < 4; i++) (*bytes)[at + (size_t)i] = (char)(value >> (8 * i) & 0xff);
}

// A wave file's header read from a pipe up to its samples: the bytes of a frame (the "fmt "
// chunk's block size), or 0 when no such header comes.
int read_wave_header(int fd, std::string *header) {
  if (!read_exactly(fd, 12, header) || header->compare(8, 4, "WAVE") != 0) return 0;
  int frame_bytes = 0;
  for (;;) {
    size_t at = header->size();
    if (!read_exactly(fd, 8, header)) return 0;
    if (header->compare(at, 4, "data") == 0) return frame_bytes;
    unsigned size = little_endian_32(*header, at + 4);
    if (size < 16 || size > 256 || !read_exactly(fd, size, header)) return 0;
    if (header->compare(at, 4, "fmt ") == 0)
      frame_bytes = (unsigned char)(*header)[at + 20] | (unsigned char)(*header)[at + 21] << 8;
  }
}

// The output device and the read end of the pipe its mixer writes into. Closing the device
// drains the pipe meanwhile, since the mixer waits on a full pipe and the close on the mixer.
struct PipedOutput {
  AudioDevice *device = nullptr;
  int pipe_end = -1;
  void close_all() {
    if (device) {
      std::thread drain([this] {
        char buffer[4096];
        while (read_from_pipe(pipe_end, buffer, sizeof buffer) > 0) {
        }
      });
      audio_close(device);
      drain.join();
      device = nullptr;
    }
    if (pipe_end >= 0) close(pipe_end);
    pipe_end = -1;
  }
  ~PipedOutput() { close_all(); }
};

// The samples of the left side of stereo float frames, from the sound's first one on, that
// are not the tone at the pan law's centred level to within half a step of its 8 bits.
size_t samples_unlike_tone(const std::string &frames_bytes, double samples_per_cycle) {
  size_t frames = frames_bytes.size() / 8, first = 0;
  std::vector<float> left(frames);
  for (size_t i = 0; i < frames; i++) memcpy(&left[i], frames_bytes.data() + 8 * i, sizeof(float));
  while (first < frames && left[first] == 0) first++;
  if (first == 0 || first == frames) return frames;  // no silence before the sound, or no sound
  first--;  // the tone's first sample is 128, silent
  int centibels = 0, pan = 0;
  stream_levels(0x7fff, 0, &centibels, &pan);
  const double level = pow(10.0, centibels / 2000.0) / 128;
  Bytes expected = tone(0, (int)(frames - first), samples_per_cycle);
  size_t unlike = 0;
  for (size_t i = first; i < frames; i++)
    if (fabs(left[i] - level * (expected[i - first] - 128)) > level / 2) unlike++;
  return unlike;
}

// The stream driver as the engine sound uses it: a looping ring of 32768 bytes at 44100 Hz,
// written 0.1 s ahead of the play cursor while it plays. OpenAL's wave backend mixes in real
// time into a pipe the test reads, and a mixer that finds the pipe full waits: it runs ahead of
// what the test has read by no more than the pipe, the library's file buffer and the update it
// mixes. Each look drains less than the lead minus that, so however long the machine stalls
// the writer or the mixer, the mixer never reaches the part of the ring not yet written, and
// every sample it plays is the one written for it.
TEST(Audio, StreamDriverPlaysRingWrittenAheadOfCursor) {
  std::string folder = make_temp_folder("audio-openal");
  // The library's configuration names the output file: a name without spaces, to be safe.
  std::string wav = spaceless_alias(folder) + "/out.wav", conf = folder + "/alsoft.conf";
  ASSERT_EQ(0, mkfifo(wav.c_str(), 0600));
  PipedOutput output;
  output.pipe_end = open(wav.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(output.pipe_end, 0);
  fcntl(output.pipe_end, F_SETPIPE_SZ, 4096);
  // How far the mixer can run ahead of what was drained, in frames of two floats: the pipe, the
  // library's file buffer (taken at 8 KiB), the update it mixes before it writes, and the
  // resampler's few samples beyond it.
  const int kFrameBytes = 8, kPeriod = 1024, kLead = 4410, kStep = 512;
  const int slack = (fcntl(output.pipe_end, F_GETPIPE_SZ) + 8192) / kFrameBytes + kPeriod + 64;
  ASSERT_LT(kStep + slack, kLead) << "the mixer could run past the written part of the ring";
  ASSERT_TRUE(write_file_bytes(conf, "[general]\ndrivers = wave\nchannels = stereo\n"
                                     "frequency = 44100\nsample-type = float32\nperiod_size = " +
                                         std::to_string(kPeriod) + "\n[wave]\nfile = " + wav +
                                         "\n"));
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  use_settings("[waveout:no]");
  output.device = audio_open(nullptr);
  ASSERT_NE(nullptr, output.device);
  EXPECT_EQ(&openal_driver, output.device->driver);
  std::string header;
  ASSERT_EQ(kFrameBytes, read_wave_header(output.pipe_end, &header));
  const int kRing = 32768;
  Bytes silence(kRing, 128);
  Sound *sound = sound_create(output.device, kRing, silence.data(), 0);
  ASSERT_NE(nullptr, sound);
  sound_set_loop(sound, 1);
  EXPECT_EQ(1, sound_set_rate(sound, 44100));
  ASSERT_EQ(1, sound_play(sound));

  // A second of samples by the play cursor, which moves less than a lap between looks, as
  // little is drained in between. What is drained bounds the looks, not the clock.
  long long played = 0, written = 0;
  int last_position = 0, moves = 0;
  std::string samples;
  bool drained = true;
  while (played < 44100 && drained && samples.size() < (size_t)kFrameBytes * 44100 * 4) {
    int position = sound_get_position(sound);
    if (position != last_position) moves++;
    played += (position - last_position + kRing) % kRing;
    last_position = position;
    long long target = played + kLead;
    if (target > written) {
      Bytes chunk = tone(written, (int)(target - written), 100.0);  // 441 Hz at 44100
      EXPECT_EQ(1, sound_write(sound, (int)chunk.size(), chunk.data(), (int)(written % kRing)));
      written = target;
    }
    drained = read_exactly(output.pipe_end, (size_t)(kStep * kFrameBytes), &samples);
  }
  EXPECT_TRUE(drained) << "the library stopped writing";
  EXPECT_GT(moves, 10);
  played += (sound_get_position(sound) - last_position + kRing) % kRing;
  output.close_all();
  EXPECT_EQ(0, sound_set_volume(sound, 0));
  sound_free(sound);
  // The cursor moved as the device played: the samples it passed are the samples drained, give
  // or take what the mixer held ahead and the silence before the sound started.
  EXPECT_GE(played, 44100);
  EXPECT_NEAR((double)(samples.size() / kFrameBytes), (double)played, 4410);
  EXPECT_EQ(0u, samples_unlike_tone(samples, 100.0)) << "of " << samples.size() / kFrameBytes;

  std::string file = header + samples;
  put_little_endian_32(&file, 4, (unsigned)file.size() - 8);
  put_little_endian_32(&file, header.size() - 4, (unsigned)samples.size());
  std::string played_wav = folder + "/played.wav";
  ASSERT_TRUE(write_file_bytes(played_wav, file));
  EXPECT_NEAR(441, sox_stat(shell_quoted(played_wav), "trim 0.2 0.6", "Rough   frequency"), 5);
  EXPECT_GT(sox_stat(shell_quoted(played_wav), "trim 0.2 0.6", "RMS     amplitude"), 0.1);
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
