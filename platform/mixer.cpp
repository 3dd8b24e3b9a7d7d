// The software mixer: adds the playing voices into one block of 8-bit output with table lookups
// and fixed-point stepping only, so the wave output's thread can afford it every 1/64 s.
#include "platform/mixer.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"

// Rows for levels 1..31 (level 0 is silence), indexed by the unsigned sample.
static signed char level_table[kMixerLevels - 1][256];
static int level_table_built;

static void build_level_table() {
  if (level_table_built) return;
  // Row level - 1 holds the signed value each sample adds, scaled by level / 32. At level 16
  // sample 192 has s = 64 and gives 63 * 16 / 32 = 31, and sample 64 gives -31. At level 1 samples
  // within 32 of the centre round to 0.
  for (int level = 1; level < kMixerLevels; level++) {
    for (int u = 0; u < 256; u++) {
      int s = u - 128;
      int j = s < 0 ? -s : s;
      // (j - 1) keeps the table symmetric around 128 and -128 in range: the loudest value is
      // 122, so two full voices clip only a little.
      int value = s == 0 ? 0 : (j - 1) * level / 32;
      level_table[level - 1][u] = (signed char)(s < 0 ? -value : value);
    }
  }
  level_table_built = 1;
}

// Builds the table on demand, so it also answers before the first mixer_init. Arguments out of
// range give 0, as silence does.
int mixer_level_value(int level, int u) {
  build_level_table();
  if (level < 1 || level >= kMixerLevels || u < 0 || u > 255) return 0;
  return level_table[level - 1][u];
}

int mixer_init(Mixer *mixer, int output_rate, int samples_per_block, int stereo,
               int voice_limit, int *left, int *right, unsigned char *output,
               const AudioDriver *driver, void *owner) {
  // output_rate divides in mixer_mix_voice, so 0 must not get past this point. A refused call
  // leaves the mixer untouched.
  if (output_rate < 1 || samples_per_block < 1 || voice_limit < 1) {
    log_printf("Mixer: bad format (rate %d, block %d, voices %d)\n", output_rate,
               samples_per_block, voice_limit);
    return 0;
  }
  // Empties the voice list and the buckets, so a mixer that still has voices must go through
  // mixer_detach_voices first.
  memset(mixer, 0, sizeof *mixer);
  mixer->output = output;
  mixer->left_accumulator = left;
  mixer->right_accumulator = right;
  mixer->voice_limit = voice_limit;
  mixer->stereo = stereo ? 1 : 0;
  mixer->output_rate = output_rate;
  mixer->samples_per_block = samples_per_block;
  mixer->driver = driver;
  mixer->owner = owner;
  build_level_table();
  return 1;
}

// The bucket is picked by target_level, which must therefore be computed before linking and stay
// unchanged until bucket_unlink.
static void bucket_link(Mixer *mixer, int side, VoiceChannel *channel) {
  VoiceChannel **head = &mixer->buckets[side][channel->target_level];
  channel->previous = nullptr;
  channel->next = *head;
  if (*head) (*head)->previous = channel;
  *head = channel;
}

// A channel without a previous one is taken for the head of its bucket. With a target_level
// changed since linking, this would overwrite the head of a different bucket.
static void bucket_unlink(Mixer *mixer, int side, VoiceChannel *channel) {
  if (channel->previous)
    channel->previous->next = channel->next;
  else
    mixer->buckets[side][channel->target_level] = channel->next;
  if (channel->next) channel->next->previous = channel->previous;
  channel->next = channel->previous = nullptr;
}

// The left side is linked even at level 0, so the left buckets together hold every playing voice.
// The end of mixer_mix_block relies on that.
static void link_voice(MixerVoice *voice) {
  bucket_link(voice->mixer, 0, &voice->left);
  if (voice->stereo) bucket_link(voice->mixer, 1, &voice->right);
}

static void unlink_voice(MixerVoice *voice) {
  bucket_unlink(voice->mixer, 0, &voice->left);
  if (voice->stereo) bucket_unlink(voice->mixer, 1, &voice->right);
}

// Mono output hears everything on the left, at the full level.
static void compute_levels(MixerVoice *voice) {
  // Full volume panned hard left gives 65535 * 32767 >> 26 = 31 on the left and 0 on the right.
  // Centred (pan 0), each side gets 15. The largest product, 2147385345, still fits an int.
  int pan = voice->stereo ? voice->pan : -0x8000;
  voice->left.target_level = ((0x7fff - pan) * voice->volume) >> 26;
  voice->right.target_level = (voice->volume * (pan + 0x8000)) >> 26;
}

// This list holds stopped voices too, unlike the buckets, so that mixer_detach_voices can reach
// them all.
static void add_to_list(Mixer *mixer, MixerVoice *voice) {
  voice->mixer = mixer;
  voice->prev_voice = nullptr;
  voice->next_voice = mixer->voices;
  if (mixer->voices) mixer->voices->prev_voice = voice;
  mixer->voices = voice;
}

static void remove_from_list(MixerVoice *voice) {
  Mixer *mixer = voice->mixer;
  if (voice->prev_voice)
    voice->prev_voice->next_voice = voice->next_voice;
  else
    mixer->voices = voice->next_voice;
  if (voice->next_voice) voice->next_voice->prev_voice = voice->prev_voice;
  voice->next_voice = voice->prev_voice = nullptr;
}

void mixer_detach_voices(Mixer *mixer) {
  MixerVoice *next;
  for (MixerVoice *voice = mixer->voices; voice; voice = next) {
    // Taken first, since the links are cleared below. The voice and its samples stay allocated
    // until mixer_sound_free.
    next = voice->next_voice;
    voice->playing = 0;
    voice->mixer = nullptr;
    voice->next_voice = voice->prev_voice = nullptr;
    voice->left.next = voice->left.previous = nullptr;
    voice->right.next = voice->right.previous = nullptr;
  }
  mixer->voices = nullptr;
  memset(mixer->buckets, 0, sizeof mixer->buckets);
}

// Nearest-sample resampling from length to stored bytes: source index floor(i x length / stored)
// by an integer step with the remainder carried.
static void resample(unsigned char *out, long long stored, const unsigned char *in, long long length) {
  // With length 5 and stored 3, step is 1 and remainder 2, so the source indices are 0, 1, 3. With
  // length 3 and stored 6, step is 0 and each sample is taken twice.
  long long step = length / stored, remainder = length % stored;
  long long index = 0, carry = 0;
  for (long long i = 0; i < stored; i++) {
    out[i] = in[index];
    index += step;
    carry += remainder;
    if (carry >= stored) {
      carry -= stored;
      index++;
    }
  }
}

MixerVoice *mixer_sound_create(Mixer *mixer, int length, const unsigned char *data, int rate) {
  if (!mixer || length <= 0 || !data || rate < 0) {
    log_printf("Mixer: bad sound (length %d, rate %d)\n", length, rate);
    return nullptr;
  }
  // 64-bit: 32768 bytes at the readback's 88320 Hz is already past 2^31.
  long long stored = rate == 0 ? length : (long long)length * mixer->output_rate / rate;
  // A very short sound at a high rate can round down to 0 bytes. resample divides by stored, and
  // mixing needs at least one sample to read.
  if (stored < 1) stored = 1;
  if (stored > INT_MAX - (long long)sizeof(SampleData)) {
    log_printf("Mixer: sound too long (%lld bytes)\n", stored);
    return nullptr;
  }
  // Header and samples share one block, so a single free releases both.
  SampleData *samples = (SampleData *)malloc(sizeof(SampleData) + (size_t)stored);
  // The zeroed voice starts stopped, unlooped, centred and with both current levels at 0.
  MixerVoice *voice = (MixerVoice *)calloc(1, sizeof(MixerVoice));
  if (!samples || !voice) {
    free(samples);
    free(voice);
    log_printf("Mixer: out of memory for a sound\n");
    return nullptr;
  }
  samples->references = 1;
  samples->length = (int)stored;
  samples->samples = (unsigned char *)(samples + 1);
  if (stored == length)
    memcpy(samples->samples, data, (size_t)length);
  else
    resample(samples->samples, stored, data, length);

  voice->head.driver = mixer->driver;
  voice->left.owner = voice->right.owner = voice;
  // The stored samples are already at the output rate, so normal speed is that rate and not the
  // caller's. A sound given at 11025 Hz for a 44100 Hz output plays at half speed after
  // mixer_sound_set_rate(voice, 22050).
  voice->output_rate = voice->rate = mixer->output_rate;
  voice->volume = 0x7fff;
  voice->stereo = mixer->stereo;
  voice->data = samples;
  compute_levels(voice);
  add_to_list(mixer, voice);
  return voice;
}

MixerVoice *mixer_sound_duplicate(MixerVoice *voice) {
  if (!voice || !voice->mixer) return nullptr;
  MixerVoice *copy = (MixerVoice *)malloc(sizeof(MixerVoice));
  if (!copy) {
    log_printf("Mixer: out of memory for a sound\n");
    return nullptr;
  }
  *copy = *voice;
  // The struct copy also brought over the original's play state and bucket links. They are reset
  // because the copy is in no bucket yet; add_to_list then replaces the voice list links.
  copy->playing = copy->restart = copy->finished = 0;
  copy->left.owner = copy->right.owner = copy;
  copy->left.next = copy->left.previous = nullptr;
  copy->right.next = copy->right.previous = nullptr;
  copy->left.current_level = copy->right.current_level = 0;
  // Both voices now use the same bytes, so a mixer_sound_write through either one changes what
  // both play.
  copy->data->references++;
  add_to_list(voice->mixer, copy);
  return copy;
}

void mixer_sound_free(MixerVoice *voice) {
  if (!voice) return;
  if (voice->mixer) {
    // Only a playing voice is in the buckets. Unlinking a stopped one would set its bucket's head
    // to null and drop the voices linked there.
    if (voice->playing) unlink_voice(voice);
    remove_from_list(voice);
  }
  if (--voice->data->references == 0) free(voice->data);
  free(voice);
}

int mixer_sound_play(MixerVoice *voice) {
  if (!voice->mixer) return 0;
  // Cancels a stop that has not been mixed yet. The read position is left alone here:
  // mixer_mix_voice rewinds it once the old waveform has reached its crossing.
  voice->finished = 0;
  voice->restart = 1;
  if (!voice->playing) {
    voice->playing = 1;
    link_voice(voice);
  }
  return 1;
}

int mixer_sound_stop(MixerVoice *voice) {
  if (!voice->mixer) return 0;
  // The voice stays linked, because mixer_mix_voice still has to play it out to the crossing.
  // mixer_mix_block then unlinks it.
  voice->finished = 1;
  return 1;
}

int mixer_sound_set_rate(MixerVoice *voice, int hz) {
  // A negative rate would step the read position backwards out of the samples.
  if (!voice->mixer || hz < 0) return 0;
  voice->rate = hz;
  return 1;
}

// Re-buckets a playing voice around a change of its levels.
static int change_levels(MixerVoice *voice, int volume, int pan) {
  if (!voice->mixer) return 0;
  // The voice must leave its buckets while target_level still names them, and join the new ones
  // only after compute_levels.
  if (voice->playing) unlink_voice(voice);
  voice->volume = volume;
  voice->pan = pan;
  compute_levels(voice);
  if (voice->playing) link_voice(voice);
  return 1;
}

int mixer_sound_set_volume(MixerVoice *voice, int volume) {
  // The clamp keeps the product in compute_levels within an int and the level within the 32
  // buckets.
  volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
  return change_levels(voice, volume, voice->pan);
}

int mixer_sound_set_pan(MixerVoice *voice, int pan) {
  if (!voice->stereo)
    pan = -0x8000;
  else
    pan = pan < -0x8000 ? -0x8000 : pan > 0x7fff ? 0x7fff : pan;
  return change_levels(voice, voice->volume, pan);
}

int mixer_sound_set_loop(MixerVoice *voice, int loop) {
  if (!voice->mixer) return 0;
  voice->loop = loop ? 1 : 0;
  return 1;
}

int mixer_sound_get_position(MixerVoice *voice) {
  // A pending restart is about to discard the old position, so 0 is already the answer.
  if (!voice->mixer || !voice->playing || voice->restart) return 0;
  return (int)voice->left.position;
}

int mixer_sound_write(MixerVoice *voice, int length, const unsigned char *data, int offset) {
  if (!voice->mixer) return 0;
  return sample_ring_write(voice->data->samples, voice->data->length, length, data, offset);
}

// Advances one output sample. Returns 1 when the position passed the end of the samples: a
// looping voice wraps there, the others go back to the start.
static int step_position(VoiceChannel *channel, uint32_t whole, uint32_t part, uint32_t length,
                         int loop) {
  // The carry out of the 32-bit fraction is one whole sample: a half step of 0x80000000 added to a
  // fraction of 0x80000000 leaves 0 and moves the position on by 1.
  uint64_t fraction = (uint64_t)channel->fraction + part;
  channel->fraction = (uint32_t)fraction;
  uint64_t position = (uint64_t)channel->position + whole + (fraction >> 32);
  if (position < length) {
    channel->position = (uint32_t)position;
    return 0;
  }
  // The remainder also covers a step longer than the whole sound. Either way position stays below
  // length, which the sample reads depend on.
  channel->position = loop ? (uint32_t)(position % length) : 0;
  return 1;
}

// A silent voice moves on by exactly the steps it would have taken, so it stays in time with
// the ones that are heard.
static void skip_ahead(VoiceChannel *channel, uint64_t count, uint32_t whole, uint32_t part,
                       uint32_t length) {
  MixerVoice *voice = channel->owner;
  // The 64-bit products cannot overflow, as count and whole are below 2^31 and part below 2^32.
  // For 100 steps of 1.5 samples, whole adds 100 and the carried halves add 50.
  uint64_t fraction = (uint64_t)channel->fraction + count * part;
  channel->fraction = (uint32_t)fraction;
  uint64_t position = channel->position + count * whole + (fraction >> 32);
  if (position < length) {
    channel->position = (uint32_t)position;
  } else if (voice->loop) {
    channel->position = (uint32_t)(position % length);
  } else {
    channel->position = 0;
    voice->finished = 1;
  }
}

// Works in two phases: first the old level up to the zero crossing, then the rest of the block at
// the new one. Both sides of a voice share its restart and finished flags, so restart is not
// cleared here but in mixer_mix_block, once both sides have seen it.
void mixer_mix_voice(VoiceChannel *channel, int *accumulator, int n, int audible) {
  MixerVoice *voice = channel->owner;
  const unsigned char *samples = voice->data->samples;
  uint32_t length = (uint32_t)voice->data->length;
  uint32_t rate = (uint32_t)voice->rate, output_rate = (uint32_t)voice->output_rate;
  // The step per output sample is rate / output_rate in 32.32 fixed point: 33075 Hz on a 22050 Hz
  // output gives whole 1 and part 0x80000000.
  uint32_t whole = rate / output_rate;
  uint32_t part = (uint32_t)(((uint64_t)(rate % output_rate) << 32) / output_rate);
  // A voice beyond the budget is faded to level 0 like a stopped one, but it keeps its place and
  // can come back in a later block.
  int target = audible && !voice->finished ? channel->target_level : 0;
  int old = channel->current_level;
  int i = 0;

  // A level change or a restart waits for the waveform to cross 128, so it does not click.
  if (old != 0 && (target != old || voice->restart)) {
    const signed char *table = level_table[old - 1];
    // Bit 0x80 tells which side of the centre value 128 a sample lies on, so a change in it marks
    // the crossing.
    int sign = samples[channel->position] & 0x80;
    while (i < n && (samples[channel->position] & 0x80) == sign) {
      accumulator[i++] += table[samples[channel->position]];
      if (step_position(channel, whole, part, length, voice->loop)) {
        if (!voice->loop) voice->finished = 1;
        break;
      }
    }
  }
  // The wait lasts one block at most: without a crossing the loop above runs to n, and the next
  // block starts at the new level.
  channel->current_level = target;
  if (voice->restart) {
    channel->position = 0;
    channel->fraction = 0;
  }
  if (voice->finished || i >= n) return;

  if (target == 0) {
    skip_ahead(channel, (uint64_t)(n - i), whole, part, length);
    return;
  }
  const signed char *table = level_table[target - 1];
  if (whole == 1 && part == 0) {
    // Equal rates: a plain copy, in runs up to the end of the samples.
    while (i < n) {
      // With length 1000, position 900 and 256 samples to fill, the first run is 100; a looping
      // voice then takes 156 from the start.
      uint32_t run = length - channel->position;
      if (run > (uint32_t)(n - i)) run = (uint32_t)(n - i);
      const unsigned char *from = samples + channel->position;
      for (uint32_t k = 0; k < run; k++) accumulator[i + (int)k] += table[from[k]];
      i += (int)run;
      channel->position += run;
      if (channel->position >= length) {
        channel->position = 0;
        if (!voice->loop) {
          voice->finished = 1;
          return;
        }
      }
    }
    return;
  }
  while (i < n) {
    accumulator[i++] += table[samples[channel->position]];
    // step_position stands first in the condition because it must advance looping voices as well.
    if (step_position(channel, whole, part, length, voice->loop) && !voice->loop) {
      voice->finished = 1;
      return;
    }
  }
}

// Each side's list of one level, a voice of each in turn, while the budget lasts.
static void mix_level(Mixer *mixer, int level, int *budget) {
  VoiceChannel *left = mixer->buckets[0][level];
  VoiceChannel *right = mixer->stereo ? mixer->buckets[1][level] : nullptr;
  int n = mixer->samples_per_block;
  while (left || right) {
    if (left) {
      // The budget is spent per side, so a stereo voice heard on both sides costs two. Channels
      // without budget, or at level 0, are still mixed as inaudible to keep their positions
      // moving.
      int audible = *budget > 0 && level >= 1;
      if (audible) (*budget)--;
      mixer_mix_voice(left, mixer->left_accumulator, n, audible);
      left = left->next;
    }
    if (right) {
      int audible = *budget > 0 && level >= 1;
      if (audible) (*budget)--;
      mixer_mix_voice(right, mixer->right_accumulator, n, audible);
      right = right->next;
    }
  }
}

static unsigned char to_unsigned(int a) {
  // Sums from -127 to 126 map to 1 to 254; anything beyond saturates at 0 or 255 instead of
  // wrapping round.
  if (a < -127) return 0;
  if (a > 126) return 255;
  return (unsigned char)(a + 128);
}

void mixer_mix_block(Mixer *mixer) {
  int n = mixer->samples_per_block;
  memset(mixer->left_accumulator, 0, sizeof(int) * (size_t)n);
  if (mixer->stereo) memset(mixer->right_accumulator, 0, sizeof(int) * (size_t)n);

  int budget = mixer->voice_limit;
  // Going from the loudest level down gives the budget to the loudest channels first; level 0
  // comes last and spends none.
  for (int level = kMixerLevels - 1; level >= 0; level--) mix_level(mixer, level, &budget);

  // The right side follows the left's position; finished voices leave their buckets, silent.
  for (int level = 0; level < kMixerLevels; level++) {
    VoiceChannel *next;
    for (VoiceChannel *channel = mixer->buckets[0][level]; channel; channel = next) {
      // Saved before unlink_voice clears the channel's links.
      next = channel->next;
      MixerVoice *voice = channel->owner;
      voice->restart = 0;
      // The sides may have met their crossings at different samples, so after a restart their
      // positions can differ. Copying the left's brings them back together for the next block;
      // current_level stays separate for each side.
      voice->right.position = channel->position;
      voice->right.fraction = channel->fraction;
      if (voice->finished) {
        voice->finished = 0;
        voice->playing = 0;
        unlink_voice(voice);
      }
    }
  }

  if (mixer->stereo) {
    for (int i = 0; i < n; i++) {
      mixer->output[2 * i] = to_unsigned(mixer->left_accumulator[i]);
      mixer->output[2 * i + 1] = to_unsigned(mixer->right_accumulator[i]);
    }
  } else {
    for (int i = 0; i < n; i++) mixer->output[i] = to_unsigned(mixer->left_accumulator[i]);
  }
}
