// The engine sound: each bike's buffer and state, the search for its definition file, the
// per-sample synthesis (four grains of the table around the engine's rpm and load through the
// exhaust comb) and the Doppler shift, distance drop and pan of the listener.
#include "render/engine_sound.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/audio.h"
#include "platform/fatal.h"
#include "render/engine_sound_local.h"
#include "services/small.h"
#include "services/vector.h"
#include "services/vfs.h"
#include "services/view_camera.h"
#include "sim/bike.h"

EngineSound engine_sounds[kMaxBikes];

constexpr float kPhaseOne = 16777216.0f;  // 2^24: one cycle of the phase
constexpr int kRingMask = kEngineRingSize - 1;

VfsFile *engine_sound_open_default(Bike *bike) {
  static const char *const kDefaults[4][2] = {{"50", "@default50.braap"},
                                              {"125", "@default125.braap"},
                                              {"250f", "@default250f.braap"},
                                              {"450f", "@default450f.braap"}};
  const char *tag = bike ? bike_model_class(bike) : nullptr;
  for (const auto &d : kDefaults)
    if (tag && strcmp(tag, d[0]) == 0) return vfs_open(d[1], "rb");
  return nullptr;
}

// The definition file beside texture name: its last part from the last '.' replaced by ".braap",
// then from each last '-' in turn, else the class default. Names that are not plain data names
// (they may come from a peer or a demo) go straight to the class default.
static VfsFile *open_definition(Bike *bike, const char *name) {
  if (!engine_data_name_ok(name)) return engine_sound_open_default(bike);
  size_t size = strlen(name) + 8;
  char *path = (char *)checked_alloc(size);
  memcpy(path, name, strlen(name) + 1);
  char *part = strrchr(path, '/');
  part = part ? part + 1 : path;
  char *cut = strrchr(part, '.');
  VfsFile *file = nullptr;
  while (cut && !file) {
    strcpy(cut, ".braap");
    file = vfs_open(path, "rb");
    *cut = 0;
    cut = strrchr(part, '-');
  }
  free(path);
  return file ? file : engine_sound_open_default(bike);
}

static void start_voices(EngineSound *s) {
  const SoundTableCell &first = s->definition.table->cells[0];
  for (EngineVoice &v : s->voices) v = EngineVoice{first.samples, first.sample_count, 0, 0, 0};
}

void engine_sound_load(EngineSound *s, Bike *bike, const char *texture_name) {
  const EngineSoundDef *builtin = builtin_engine_definition(kBuiltinFourStroke);
  if (s->sound) sound_free(s->sound);
  s->sound = nullptr;
  if (audio_device) {
    static unsigned char silence[kEngineRingSize];
    memset(silence, 128, sizeof silence);
    s->sound = sound_create(audio_device, kEngineRingSize, silence, 0);
    if (s->sound) {
      sound_set_loop(s->sound, 1);
      sound_set_volume(s->sound, 0);
      sound_play(s->sound);
    }
  }
  memset(s->ring, 0, sizeof s->ring);
  s->cycle_frequency = 10;
  s->audible = 1;
  s->previous_rpm = 1000;
  s->write_index = 11025;
  s->phase = 0;
  s->cycle_counter = 0;

  if (bike) {
    const char *tag = bike_model_class(bike);
    size_t n = tag ? strlen(tag) : 0;
    if (tag && strcmp(tag, "50") == 0)
      builtin = builtin_engine_definition(kBuiltinClass50);
    else if (n == 0 || tag[n - 1] != 'f')
      builtin = builtin_engine_definition(kBuiltinTwoStroke);
  }
  s->definition = *builtin;
  const char *name = texture_name ? texture_name : (bike ? bike_graphics_name(bike) : nullptr);
  if (VfsFile *file = open_definition(bike, name)) {
    read_engine_definition(file, &s->definition);
    vfs_close(file);
  }
  start_voices(s);
}

// Where value lies among count ascending grid values: the two neighbours lo and hi and the
// weight of hi. Equal neighbours give the weight 1.
static void grid_position(const float *values, int count, float value, int *lo, int *hi,
                          float *weight) {
  int i = 0;
  while (i < count && !(values[i] > value)) i++;
  *lo = i - 1 < 0 ? 0 : (i - 1 > count - 1 ? count - 1 : i - 1);
  *hi = i > count - 1 ? count - 1 : i;
  float a = values[*lo], b = values[*hi];
  float u = *lo == *hi || !(b > a) ? 1.0f : (value - a) / (b - a);
  *weight = u < 0 ? 0 : (u > 1 ? 1 : u);
}

// A new engine cycle at sample k of n: its rpm, the four grains around rpm and load.
static void begin_cycle(EngineSound *s, float rpm, float load, int k, int n, unsigned *step) {
  const EngineSoundDef &d = s->definition;
  const SoundTable *table = d.table;
  unsigned c = s->cycle_counter;
  float r = (s->previous_rpm + ((float)k / (float)n) * (rpm - s->previous_rpm) +
             d.bias[c % (unsigned)d.bias_count]) *
            d.scale[c % (unsigned)d.scale_count];
  if (!(r >= d.min_rpm)) r = d.min_rpm;
  int lo, hi, left, right;
  float u, t;
  float rpms[kSoundTableMaxSide], loads[kSoundTableMaxSide];
  for (int i = 0; i < table->rows; i++) rpms[i] = table->cells[i * table->columns].rpm;
  for (int i = 0; i < table->columns; i++) loads[i] = table->cells[i].load;
  grid_position(rpms, table->rows, r, &lo, &hi, &u);
  grid_position(loads, table->columns, load, &left, &right, &t);
  s->cycle_counter = c + 1;
  float f = r * d.firings_per_revolution / 60.0f;
  if (!(f >= 5)) f = 5;
  // Rpm offsets and factors come from files: no firing rate beyond what the samples can carry.
  if (f > kEngineRate / 2) f = kEngineRate / 2;
  s->cycle_frequency = f;
  *step = (unsigned)lrintf(f * kPhaseOne / kEngineRate);
  const int cells[kEngineVoices][2] = {{lo, left}, {hi, left}, {lo, right}, {hi, right}};
  const float gains[kEngineVoices] = {(1 - u) * (1 - t), u * (1 - t), (1 - u) * t, u * t};
  for (int v = 0; v < kEngineVoices; v++) {
    const SoundTableCell &cell = table->cells[cells[v][0] * table->columns + cells[v][1]];
    unsigned e = c + 1;
    if (cell.remap) e = cell.remap[e % (unsigned)cell.remap_count];
    float len = (float)cell.sample_count / (float)cell.cycles;
    EngineVoice &voice = s->voices[v];
    voice.samples = cell.samples;
    voice.sample_count = cell.sample_count;
    voice.gain = gains[v];
    voice.position = (unsigned)((float)(e % (unsigned)cell.cycles) * len) << 10;
    voice.step = (unsigned)(len * f / kEngineRate * 1024.0f);
  }
}

void engine_sound_generate(EngineSound *s, float rpm, float torque, int n) {
  const EngineSoundDef &d = s->definition;
  float load = (torque - d.low_torque) / (d.high_torque - d.low_torque);
  load = load > 0 ? (load < 1 ? load : 1) : 0;  // NaN (equal torques) counts as 0
  unsigned step = (unsigned)lrintf(s->cycle_frequency * kPhaseOne / kEngineRate);
  for (int k = 0; k < n; k++) {
    int w = s->write_index;
    float y = 0;
    for (int i = 0; i < kEngineTaps; i++)
      y += d.tap_gains[i] * s->ring[(unsigned)(w + d.tap_delays[i]) & kRingMask];
    for (EngineVoice &v : s->voices) {
      unsigned at = v.position >> 10;
      // Truncated positions and steps can run a grain past its recording's end: silence there.
      if (at < (unsigned)v.sample_count) y += v.gain * v.samples[at];
      v.position += v.step;
    }
    y = y < -16 ? -16 : (y > 16 ? 16 : y);
    s->ring[w] = y;
    s->phase += step;
    if (s->phase > 0xFFFFFFu) {
      s->phase -= 0x1000000u;
      begin_cycle(s, rpm, load, k, n, &step);
    }
    s->write_index = (w + 1) & kRingMask;
  }
  s->previous_rpm = rpm;
}

EngineMix engine_sound_mix(const float position[3], const float velocity[3],
                           const ViewCamera *camera, float volume, float audible) {
  float to_camera[3];
  vec3_sub(to_camera, camera->position, position);
  float d2 = vec3_dot(to_camera, to_camera), d = sqrtf(d2);
  float factor = 1;
  int pan = 0;
  if (d2 >= 1.0f / 1024) {
    float u[3];
    vec3_scale(u, to_camera, 1.0f / d);
    float a = 1 - vec3_dot(velocity, u) / speed_of_sound;
    float b = 1 - vec3_dot(camera->velocity, u) / speed_of_sound;
    factor = 8 * a >= b ? b / a : 0.125f;
    const float x_axis[3] = {camera->rotation[0], camera->rotation[3], camera->rotation[6]};
    pan = (int)(-32767.0f * vec3_dot(u, x_axis));
  }
  float attenuation = 1 + (d - 1) / 48;
  if (!(attenuation >= 1)) attenuation = 1;
  float rate = 44100.0f * factor;
  rate = rate > 100 ? (rate < 1000000 ? rate : 1000000) : 100;
  float level = 32767.0f * volume * audible / attenuation;
  level = level > 0 ? (level < 32767 ? level : 32767) : 0;
  return EngineMix{(int)rate, (int)level, pan};
}

void engine_sound_synthesize(Bike *bike, EngineSound *s, float volume) {
  if (!s->sound) return;
  float rpm = bike_engine_rpm(bike);
  int n =
      (sound_get_position(s->sound) + kEngineRingSize + kEngineLead - s->write_index) & kRingMask;
  if (n > kEngineMaxBurst) n = kEngineMaxBurst;
  if (n > 0) {
    engine_sound_generate(s, rpm, engine_torque(bike), n);
    unsigned char bytes[kEngineMaxBurst];
    int start = (s->write_index - n) & kRingMask;
    for (int k = 0; k < n; k++) {
      long b = lrintf(s->ring[(start + k) & kRingMask] * 127 + 127);
      bytes[k] = (unsigned char)(b < 0 ? 0 : (b > 255 ? 255 : b));
    }
    sound_write(s->sound, n, bytes, start);
  }
  dBodyID frame = bike_frame_body(bike);
  const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
  const float position[3] = {(float)p[0], (float)p[1], (float)p[2]};
  const float velocity[3] = {(float)v[0], (float)v[1], (float)v[2]};
  EngineMix mix = engine_sound_mix(position, velocity, &view_camera, volume, s->audible);
  sound_set_rate(s->sound, mix.rate);
  sound_set_volume(s->sound, mix.volume);
  sound_set_pan(s->sound, mix.pan);
}
