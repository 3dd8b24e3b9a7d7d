// The software mixer on fixed sample arrays: stepping, levels at zero crossings, the voice
// budget, clipping and the ring writes behind sound_write.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/mixer.h"

namespace {

// A mixer over its own buffers, as a driver would set it up.
struct TestMixer {
  Mixer mixer;
  std::vector<int> left, right;
  std::vector<unsigned char> output;

  TestMixer(int rate, int block, int stereo, int voices)
      : left((size_t)block), right((size_t)block), output((size_t)block * 2) {
    EXPECT_EQ(1, mixer_init(&mixer, rate, block, stereo, voices, left.data(), right.data(),
                            output.data(), &readback_driver, nullptr));
  }
  ~TestMixer() {
    MixerVoice *voice;
    while ((voice = mixer.voices) != nullptr) mixer_sound_free(voice);
  }
  MixerVoice *sound(const std::vector<unsigned char> &data, int rate = 0) {
    MixerVoice *voice = mixer_sound_create(&mixer, (int)data.size(), data.data(), rate);
    EXPECT_NE(nullptr, voice);
    return voice;
  }
  std::vector<unsigned char> block() {
    mixer_mix_block(&mixer);
    size_t bytes = (size_t)mixer.samples_per_block * (mixer.stereo ? 2 : 1);
    return std::vector<unsigned char>(output.begin(), output.begin() + (long)bytes);
  }
};

typedef std::vector<unsigned char> Bytes;

// Values of the level table worked out by hand from floor((j - 1) x L / 32):
// level 31: 140 -> +10, 160 -> +30, 200 -> +68, 255 -> +122, 0 -> -123, 100 -> -26, 60 and
// 56 -> -64 and -68, 90 -> -35; level 15: 200 -> +33; level 20, 10 and 5 at 160: +19, +9, +4.
TEST(Mixer, LevelTableEndsAndSymmetry) {
  EXPECT_EQ(0, mixer_level_value(31, 128));
  EXPECT_EQ(0, mixer_level_value(31, 129));
  EXPECT_EQ(0, mixer_level_value(31, 127));
  EXPECT_EQ(122, mixer_level_value(31, 255));
  EXPECT_EQ(-123, mixer_level_value(31, 0));
  EXPECT_EQ(3, mixer_level_value(1, 255));
  EXPECT_EQ(-3, mixer_level_value(1, 0));
  EXPECT_EQ(68, mixer_level_value(31, 200));
  EXPECT_EQ(-68, mixer_level_value(31, 56));
}

TEST(Mixer, EqualRateCopiesAndEndUnlinks) {
  TestMixer m(8000, 8, 0, 16);
  MixerVoice *voice = m.sound({140, 160, 200, 255, 0, 100, 60, 90});
  mixer_sound_play(voice);
  EXPECT_EQ((Bytes{138, 158, 196, 250, 5, 102, 64, 93}), m.block());
  // The end of a non-looping sound unlinks it in that block; its position reads 0.
  EXPECT_EQ(0, voice->playing);
  EXPECT_EQ(0, mixer_sound_get_position(voice));
  EXPECT_EQ((Bytes(8, 128)), m.block());
  // Played again, it keeps the level it ended at: like any restart it goes on at that level to
  // the first crossing of 128 (the first four samples) and then begins at the start.
  mixer_sound_play(voice);
  EXPECT_EQ((Bytes{138, 158, 196, 250, 138, 158, 196, 250}), m.block());
}

TEST(Mixer, RatesStepThroughTheSamples) {
  struct Case {
    int rate;
    Bytes expected;
  } cases[] = {
      {16000, {138, 196, 5, 64, 128, 128, 128, 128}},    // two samples per output sample
      {12000, {138, 158, 250, 5, 64, 93, 128, 128}},     // 1.5: indices 0 1 3 4 6 7, then 9
      {4000, {138, 138, 158, 158, 196, 196, 250, 250}},  // half: each sample twice
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rate);
    TestMixer m(8000, 8, 0, 16);
    MixerVoice *voice = m.sound({140, 160, 200, 255, 0, 100, 60, 90});
    mixer_sound_set_rate(voice, c.rate);
    mixer_sound_play(voice);
    EXPECT_EQ(c.expected, m.block());
  }
}

TEST(Mixer, LoopingWrapsAndVolumeChangeWaitsForZeroCrossing) {
  TestMixer m(8000, 6, 0, 16);
  MixerVoice *voice = m.sound({200, 200, 200, 200, 56, 56, 56, 56});
  mixer_sound_set_loop(voice, 1);
  mixer_sound_play(voice);
  EXPECT_EQ((Bytes{196, 196, 196, 196, 60, 60}), m.block());
  // Half volume (level 15) only from the next crossing of 128: positions 6 and 7 still at 31.
  mixer_sound_set_volume(voice, 0x3fff);
  EXPECT_EQ((Bytes{60, 60, 161, 161, 161, 161}), m.block());
  EXPECT_EQ(4, mixer_sound_get_position(voice));
}

TEST(Mixer, RestartAndStopWaitForZeroCrossing) {
  TestMixer m(8000, 4, 0, 16);
  MixerVoice *voice = m.sound({200, 200, 200, 56, 56, 56});
  mixer_sound_set_loop(voice, 1);
  mixer_sound_play(voice);
  EXPECT_EQ((Bytes{196, 196, 196, 60}), m.block());
  // A restart from the middle of the low half plays it out, then begins at the start.
  mixer_sound_play(voice);
  EXPECT_EQ((Bytes{60, 60, 196, 196}), m.block());
  mixer_sound_stop(voice);
  EXPECT_EQ((Bytes{196, 128, 128, 128}), m.block());
  EXPECT_EQ(0, voice->playing);
}

// Levels 20, 10 and 5 in mono on constant samples of 160 (+19, +9, +4).
TEST(Mixer, VoiceBudgetHearsTheLoudest) {
  TestMixer m(8000, 4, 0, 2);
  Bytes constant(16, 160);
  MixerVoice *loud = m.sound(constant), *middle = m.sound(constant), *quiet = m.sound(constant);
  const int volumes[] = {20481, 10241, 5121};  // the smallest volumes for levels 20, 10, 5
  MixerVoice *voices[] = {loud, middle, quiet};
  for (int i = 0; i < 3; i++) {
    mixer_sound_set_loop(voices[i], 1);
    mixer_sound_set_volume(voices[i], volumes[i]);
    mixer_sound_play(voices[i]);
  }
  EXPECT_EQ(20, loud->left.target_level);
  EXPECT_EQ(5, quiet->left.target_level);
  EXPECT_EQ((Bytes(4, 128 + 19 + 9)), m.block());
  EXPECT_EQ(4, mixer_sound_get_position(quiet));  // kept in time while silent
  // A stopped voice fades at the next crossing; these samples never cross, so it sounds to the
  // end of the block and the quiet one comes in after it leaves.
  mixer_sound_stop(loud);
  EXPECT_EQ((Bytes(4, 128 + 19 + 9)), m.block());
  EXPECT_EQ((Bytes(4, 128 + 9 + 4)), m.block());
  EXPECT_EQ(12, mixer_sound_get_position(quiet));
}

TEST(Mixer, PanLevelsMonoAndStereo) {
  struct Case {
    int stereo, pan, left, right;
  } cases[] = {
      {1, 0, 15, 15},      {1, -0x8000, 31, 0}, {1, 0x7fff, 0, 31},
      {1, -40000, 31, 0},  {0, 0x7fff, 31, 0},  {0, 0, 31, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pan);
    TestMixer m(8000, 4, c.stereo, 16);
    MixerVoice *voice = m.sound({128});
    mixer_sound_set_pan(voice, c.pan);
    EXPECT_EQ(c.left, voice->left.target_level);
    if (c.stereo) {
      EXPECT_EQ(c.right, voice->right.target_level);
    }
  }
}

TEST(Mixer, TwoFullVoicesClip) {
  TestMixer m(8000, 2, 0, 16);
  MixerVoice *a = m.sound({255, 0}), *b = m.sound({255, 0});
  mixer_sound_play(a);
  mixer_sound_play(b);
  EXPECT_EQ((Bytes{255, 0}), m.block());  // 244 and -246 past the ends
}

// 32768 bytes at 22050 Hz into an 88320 Hz mixer: the stored length needs 64 bits.
TEST(Mixer, CreateResamplesWithoutOverflow) {
  TestMixer m(88320, 690, 1, 16);
  Bytes ramp(32768);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = (unsigned char)(i / 128);
  MixerVoice *voice = m.sound(ramp, 22050);
  EXPECT_EQ(131250, voice->data->length);
  EXPECT_EQ(ramp[32767], voice->data->samples[131249]);
  EXPECT_EQ(ramp[16384], voice->data->samples[65625]);
  // Too short to keep a sample at the new rate: one sample, never a zero length.
  MixerVoice *tiny = m.sound({200}, 200000);
  EXPECT_EQ(1, tiny->data->length);
  mixer_sound_play(tiny);
  m.block();
  EXPECT_EQ(nullptr, mixer_sound_create(&m.mixer, 0, ramp.data(), 0));
  EXPECT_EQ(nullptr, mixer_sound_create(&m.mixer, 8, ramp.data(), -1));
  Mixer bad;
  EXPECT_EQ(0, mixer_init(&bad, 0, 8, 0, 16, nullptr, nullptr, nullptr, &readback_driver, nullptr));
}

TEST(Mixer, DuplicateSharesSamplesAndDetachLeavesFreeableVoices) {
  TestMixer m(8000, 4, 0, 16);
  MixerVoice *voice = m.sound({10, 20, 30, 40});
  mixer_sound_set_loop(voice, 1);
  mixer_sound_play(voice);
  MixerVoice *copy = mixer_sound_duplicate(voice);
  EXPECT_EQ(voice->data, copy->data);
  EXPECT_EQ(2, voice->data->references);
  EXPECT_EQ(0, copy->playing);
  EXPECT_EQ(1, copy->loop);
  const unsigned char more[] = {99};
  mixer_sound_write(copy, 1, more, 2);
  EXPECT_EQ(99, voice->data->samples[2]);
  mixer_detach_voices(&m.mixer);
  EXPECT_EQ(0, mixer_sound_play(voice));
  EXPECT_EQ(0, mixer_sound_write(voice, 1, more, 0));
  EXPECT_EQ(0, mixer_sound_get_position(voice));
  mixer_sound_free(voice);
  mixer_sound_free(copy);
}

TEST(SampleRing, WritesWrapAndKeepTheLastBytes) {
  struct Case {
    int length, offset, result;
    const char *expected;  // the 8-byte ring after writing "abcdefghijkl"[0..length) into "........"
  } cases[] = {
      {3, 2, 1, "..abc..."},  {4, 6, 1, "cd....ab"},   {3, 8, 1, "abc....."},
      {3, 13, 1, ".....abc"}, {3, -1, 1, "bc.....a"},  {10, 1, 1, "hijcdefg"},
      {0, 3, 1, "........"},  {-1, 0, 0, "........"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " at " << c.offset);
    unsigned char ring[9] = "........";
    EXPECT_EQ(c.result, sample_ring_write(ring, 8, c.length, (const unsigned char *)"abcdefghijkl",
                                          c.offset));
    EXPECT_EQ(std::string(c.expected), std::string((const char *)ring, 8));
  }
  // 40000 bytes at offset 100 of a 32768-byte ring: the last 32768 from (100 + 7232).
  std::vector<unsigned char> big(32768, 0), data(40000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (unsigned char)(i * 7 + i / 256);
  EXPECT_EQ(1, sample_ring_write(big.data(), 32768, 40000, data.data(), 100));
  EXPECT_EQ(data[7232], big[7332]);
  EXPECT_EQ(data[39999], big[7331]);
  EXPECT_EQ(data[7232 + 32768 - 7332], big[0]);
}

}  // namespace
