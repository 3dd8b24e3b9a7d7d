// Demo files and the frame history: recording the race, playing a recorded one back and
// seeking in it, and the per-slot rings of received frames.
//
// A demo is a text header and then one block per race tick with one frame per recorded rider:
//   "ZR05 riders time_limit laps start_tick\n"   (version 04 has 26-byte frames)
//   "track folder\n"
//   per rider "model|riding gear|bike graphics|wheel graphics|helmet\n" and "number\n"
// Block k holds the riders at race tick k, in the order of the rider lines.
#include "race/demo.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "services/small.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "sim/bike_frame.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "sim/spray.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

static_assert(kBikeFrameBytes == 39, "the history and the demos hold 39-byte frames");
static_assert((int)kDemoMaxRiders == (int)kMaxBikes, "a demo has at most one rider per slot");

const char *demo_path;
int accurate_skip;
VfsFile *demo_record_file;
VfsFile *demo_play_file;
const char *demo_track;
int demo_version;
int demo_rider_count;
int demo_first_frame_offset;
DemoRider demo_riders[kDemoMaxRiders];
char demo_save_name[kDemoSaveNameMax + 1];
FrameHistory frame_history[kDemoMaxRiders];
// The rings start empty, not holding frames of tick 0.
static const int history_emptied = (frame_history_reset(), 1);

constexpr int kHeaderLineMax = 1024;  // bytes of one header line with its newline
constexpr int kDefaultStartTick = 1792;  // 14 s: the gate drop of a header that names none
constexpr int kOnlineDelay = 127;        // ticks an online recording runs behind the race

static const char kDefaultDemo[] = "@demos/default.zrdemo";

// The data name of the demo being recorded, for messages.
static char record_name[1100];

static int online() { return net_socket != -1; }

// A line to the log and to the message line.
static void report(const char *text) {
  log_printf("%s\n", text);
  message_log_print(text);
}

// ---- Frame history ------------------------------------------------------------------------------

void frame_history_reset() {
  for (FrameHistory &h : frame_history) {
    for (int &t : h.ticks) t = -1;
    h.head = 0;
  }
}

void frame_history_add(int slot, int tick, const uint8_t frame[39]) {
  if (slot < 0 || slot >= kDemoMaxRiders) return;
  FrameHistory &h = frame_history[slot];
  if (h.ticks[h.head] == tick) return;
  h.head = (h.head + 1) % kHistoryFrames;
  h.ticks[h.head] = tick;
  memcpy(h.frames[h.head], frame, 39);
}

static uint32_t get_le(const uint8_t *in, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)in[i] << (8 * i);
  return v;
}

static void put_le(uint8_t *out, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; i++) out[i] = (uint8_t)(v >> (8 * i));
}

static float clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// An unsigned fraction field of bytes bytes, interpolated and floored back.
static void lerp_fraction(uint8_t *out, const uint8_t *a, const uint8_t *b, int bytes, float t) {
  const float max = bytes == 1 ? 255.0f : (bytes == 2 ? 65535.0f : 16777215.0f);
  float fa = (float)get_le(a, bytes) / max, fb = (float)get_le(b, bytes) / max;
  put_le(out, bytes, (uint32_t)floorf(clamp01(fa + (fb - fa) * t) * max));
}

static void lerp_quaternion(uint8_t *out, const uint8_t *a, const uint8_t *b, float t) {
  float qa[4], qb[4], q[4], dot = 0, length = 0;
  for (int k = 0; k < 4; k++) {
    qa[k] = 2 * (float)get_le(a + 2 * k, 2) / 65535.0f - 1;
    qb[k] = 2 * (float)get_le(b + 2 * k, 2) / 65535.0f - 1;
    dot += qa[k] * qb[k];
  }
  // q and -q are the same turn: take the nearer one, so the bike never spins the long way.
  for (int k = 0; k < 4; k++) {
    if (dot < 0) qa[k] = -qa[k];
    q[k] = qa[k] + (qb[k] - qa[k]) * t;
    length += q[k] * q[k];
  }
  length = sqrtf(length);
  for (int k = 0; k < 4; k++) {
    float v = length > 0 ? q[k] / length : q[k];
    v = v < -1 ? -1 : (v > 1 ? 1 : v);
    put_le(out + 2 * k, 2, (uint32_t)floorf((v + 1) / 2 * 65535.0f));
  }
}

// A wheel angle, forward through the wrap when that is the short way.
static uint8_t lerp_wheel(uint8_t a, uint8_t b, float t) {
  float fa = a / 255.0f, fb = b / 255.0f;
  if (fb < fa - 0.125f)
    fa -= 1;
  else if (fb > fa + 0.875f)
    fb -= 1;
  float x = fa + (fb - fa) * t;
  if (x < 0) x += 1;
  return (uint8_t)floorf(clamp01(x) * 255.0f);
}

void interpolate_bike_frame(uint8_t out[39], const uint8_t a[39], const uint8_t b[39], float t) {
  if (t == 0) {
    memcpy(out, a, 39);
    return;
  }
  for (int at = kFramePosition; at < kFrameQuaternion; at += 3)
    lerp_fraction(out + at, a + at, b + at, 3, t);
  lerp_quaternion(out + kFrameQuaternion, a + kFrameQuaternion, b + kFrameQuaternion, t);
  for (int at = kFrameSteering; at <= kFrameFork; at++)
    lerp_fraction(out + at, a + at, b + at, 1, t);
  for (int at = kFrameRiderOffset; at < kFrameRiderQuaternion; at += 2)
    lerp_fraction(out + at, a + at, b + at, 2, t);
  lerp_quaternion(out + kFrameRiderQuaternion, a + kFrameRiderQuaternion,
                  b + kFrameRiderQuaternion, t);
  out[kFrameFrontWheel] = lerp_wheel(a[kFrameFrontWheel], b[kFrameFrontWheel], t);
  out[kFrameRearWheel] = lerp_wheel(a[kFrameRearWheel], b[kFrameRearWheel], t);
  int la = a[kFrameRiderByte] & 15, lb = b[kFrameRiderByte] & 15;
  out[kFrameRiderByte] = (uint8_t)((a[kFrameRiderByte] & 0xf0) | ((int)(la + (lb - la) * t) & 15));
  lerp_fraction(out + kFrameRpm, a + kFrameRpm, b + kFrameRpm, 2, t);
}

static void live_frame(int slot, uint8_t out[39]) {
  if (bike_table[slot])
    pack_bike_frame(bike_table[slot], out);
  else
    memset(out, 0, 39);
}

void frame_history_at(int slot, int tick, uint8_t out[39]) {
  if (slot < 0 || slot >= kDemoMaxRiders) {
    memset(out, 0, 39);
    return;
  }
  const FrameHistory &h = frame_history[slot];
  // An empty entry (-1) counts as older than any tick.
  auto at_or_after = [&](int i) { return h.ticks[i] != -1 && h.ticks[i] >= tick; };
  int a = h.head, steps = 0;
  while (steps < kHistoryFrames && at_or_after(a)) {
    a = (a + kHistoryFrames - 1) % kHistoryFrames;
    steps++;
  }
  int b = (a + 1) % kHistoryFrames;
  int ta = h.ticks[a], tb = h.ticks[b];
  if (steps == 0) {
    // Newer than everything stored: the newest frame, not extrapolated.
    if (ta == -1)
      live_frame(slot, out);
    else
      memcpy(out, h.frames[a], 39);
  } else if (steps == kHistoryFrames || (ta == -1 && tb == -1)) {
    live_frame(slot, out);
  } else if (ta == -1 || tick >= tb) {
    memcpy(out, h.frames[b], 39);
  } else if (tb <= ta || tick <= ta) {
    memcpy(out, h.frames[a], 39);
  } else {
    interpolate_bike_frame(out, h.frames[a], h.frames[b], (float)(tick - ta) / (float)(tb - ta));
  }
}

// ---- Names from demo files ----------------------------------------------------------------------

// An appearance as a demo may carry it: a data name "@name" (folders allowed) that stays inside
// the search folders, so that nothing a demo says can reach a file outside the data.
static int safe_data_name(const char *name) {
  return name[0] == '@' && vfs_name_stays_inside(name + 1);
}

// A track folder that stays inside the data and holds a height field.
static int installed_track(const char *folder) {
  if (!vfs_name_stays_inside(folder) || strchr(folder, ':')) return 0;
  char path[1100];
  snprintf(path, sizeof path, "@%.1000s/terrain.hf", folder);
  VfsFile *file = vfs_open(path, "rb");  // also finds "terrain.hf.gz"
  if (!file) return 0;
  vfs_close(file);
  return 1;
}

// ---- Recording ----------------------------------------------------------------------------------

// Which slots a demo records, the same rule for the header and every block: offline the local
// bike and the robots; online everyone while this client races, else all but the local bike.
static int recorded_slot(int slot) {
  if (!bike_table[slot]) return 0;
  if (!online()) return bike_kinds[slot] != BIKE_REMOTE;
  if (net_grid_position < 160) return 1;
  return bike_kinds[slot] != BIKE_LOCAL;
}

// A name for the header: empty for none and for anything that would not read back as a safe
// data name (a name from the server could hold a line break or a "|").
static const char *header_name(const char *name) {
  if (!name || strchr(name, '|') || strchr(name, '\n') || strchr(name, '\r')) return "";
  return safe_data_name(name) ? name : "";
}

static void write_rider_lines(int slot) {
  const Bike *bike = bike_table[slot];
  const char *gear, *graphics, *wheels, *helmet, *number;
  if (online()) {
    const NetRider &r = net_riders[slot];
    gear = r.riding_gear, graphics = r.bike_graphics, wheels = r.wheel_graphics;
    helmet = r.helmet;
  } else {
    gear = bike_riding_gear_name(bike), graphics = bike_graphics_name(bike);
    wheels = bike_wheel_graphics_name(bike), helmet = bike_helmet_name(bike);
  }
  number = bike_number_text(bike);
  char plate[8] = {};
  for (int i = 0, n = 0; number && number[i] && n < 7; i++) {
    if ((unsigned char)number[i] >= ' ' && number[i] != '|') plate[n++] = number[i];
  }
  vfs_printf(demo_record_file, "%s|%s|%s|%s|%s\n%s\n", bike_model_name(bike), header_name(gear),
             header_name(graphics), header_name(wheels), header_name(helmet), plate);
}

static void stop_recording(const char *why) {
  char line[1300];
  snprintf(line, sizeof line, "Demo %s: %s", record_name + 1, why);
  report(line);
  vfs_close(demo_record_file);
  demo_record_file = nullptr;
}

void demo_open_for_recording() {
  if (demo_record_file) vfs_close(demo_record_file);
  demo_record_file = nullptr;
  if (time_trial_mode) {
    if (!track_dir) return;
    snprintf(record_name, sizeof record_name, "@%.1000s/lastlap.zrdemo", track_dir);
  } else {
    snprintf(record_name, sizeof record_name, "%s", kDefaultDemo);
  }
  // Writing a data name makes the folders on the way, "demos" included.
  demo_record_file = vfs_open(record_name, "wb");
  if (!demo_record_file) {
    char line[1300];
    snprintf(line, sizeof line, "Can't record demo %s", record_name + 1);
    report(line);
    return;
  }
  int riders = 0;
  for (int slot = 0; slot < kMaxBikes; slot++) riders += recorded_slot(slot);
  int ok = vfs_printf(demo_record_file, "ZR05 %d %d %d %d\n%s\n", riders, race_clock.time_limit,
                      race_clock.laps, race_clock.start_tick, track_dir ? track_dir : "") > 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (recorded_slot(slot)) write_rider_lines(slot);
  }
  if (!vfs_flush(demo_record_file)) ok = 0;
  if (!ok) stop_recording("can't be written");
}

void demo_write_block(const uint8_t *frames, int count) {
  if (!demo_record_file) return;
  int bytes = count * kBikeFrameBytes;
  // A full disk often shows only when the block is flushed.
  if ((bytes > 0 && vfs_write(demo_record_file, frames, bytes) != bytes) ||
      !vfs_flush(demo_record_file))
    stop_recording("can't be written, recording stopped");
}

void demo_write_online_frames() {
  if (!demo_record_file) return;
  int tick = race_clock.tick, block = tick - kOnlineDelay;
  if (block < 0) return;
  static uint8_t frames[kMaxBikes][kBikeFrameBytes];
  int count = 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (!recorded_slot(slot)) continue;
    uint8_t *f = frames[count++];
    frame_history_at(slot, block, f);
    // A rider the server has not heard from for a second is written as gone.
    if (slot != net_own_slot && (tick - net_riders[slot].last_state_tick) * physics_step >= 1.0) {
      memset(f + kFramePosition, 0, 9);
      memset(f + kFrameRpm, 0, 2);
    }
  }
  demo_write_block(frames[0], count);
}

void demo_close_recording() {
  if (demo_record_file && !vfs_close_written(demo_record_file)) {
    char line[1300];
    snprintf(line, sizeof line, "Demo %s: can't be written, it ends early", record_name + 1);
    report(line);
  }
  demo_record_file = nullptr;
  if (!demo_save_name[0]) return;
  char to[sizeof demo_save_name + 8];
  snprintf(to, sizeof to, "@demos/%s", demo_save_name);
  if (!vfs_rename(kDefaultDemo, to)) {
    char line[1300];
    VfsFile *existing = vfs_open(to, "rb");
    if (existing)
      snprintf(line, sizeof line,
               "Demo %.1000s exists already: kept it, the new demo stays default", demo_save_name);
    else
      snprintf(line, sizeof line, "Can't name the demo %.1000s", demo_save_name);
    vfs_close(existing);
    report(line);
  }
  demo_save_name[0] = 0;
}

// ---- Playback -----------------------------------------------------------------------------------

static void clear_demo_riders() {
  memset(demo_riders, 0, sizeof demo_riders);
  demo_rider_count = 0;
  demo_track = nullptr;
}

// One header line of at most kHeaderLineMax bytes with its newline (dropped) into line; the
// bytes read are added to *offset. 0 when the data end first or the line is too long or holds
// a zero byte.
static int read_header_line(VfsFile *file, char line[kHeaderLineMax], int *offset) {
  for (int n = 0; n < kHeaderLineMax; n++) {
    int c = vfs_getc(file);
    if (c == -1 || c == 0) return 0;
    if (c == '\n') {
      line[n] = 0;
      *offset += n + 1;
      return 1;
    }
    line[n] = (char)c;
  }
  return 0;
}

// Splits a rider line at '|' into the model and up to four appearances (empty = none). An
// appearance that is not a safe data name is dropped, with a log line when speak is set: that
// rider wears its class default, and the demo plays.
static void parse_rider(char *line, const char *demo, int speak, DemoRider *rider) {
  const char *field[5] = {};
  char *p = line;
  for (int k = 0; k < 5 && p; k++) {
    field[k] = p;
    char *bar = strchr(p, '|');
    if (bar) *bar = 0;
    p = bar ? bar + 1 : nullptr;
  }
  for (int k = 1; k < 5; k++) {
    if (!field[k] || !field[k][0] || safe_data_name(field[k])) continue;
    if (speak)
      log_printf("Demo %.900s: rider texture '%.200s' is not a data name; the default is used\n",
                 demo, field[k]);
    field[k] = nullptr;
  }
  auto name = [](const char *text) { return text && text[0] ? intern_string(text) : nullptr; };
  rider->model = name(field[0]);
  rider->riding_gear = name(field[1]);
  rider->bike_graphics = name(field[2]);
  rider->wheel_graphics = name(field[3]);
  rider->helmet = name(field[4]);
}

// The log takes the name whole; the on-screen line names the file short, so the reason shows.
static int refuse(VfsFile *file, const char *name, int speak, const char *why) {
  if (speak) {
    char line[1300], shown[kMessageLogLineSize];
    snprintf(line, sizeof line, "Can't play demo %.900s: %s", name, why);
    snprintf(shown, sizeof shown, "Can't play demo %.60s: %s", message_file_name(name), why);
    message_log_print_apart(shown, line);
  }
  vfs_close(file);
  demo_play_file = nullptr;
  clear_demo_riders();
  return 0;
}

// demo_open_for_playback, saying what it refuses when speak is set.
static int open_for_playback(int speak) {
  clear_demo_riders();
  if (demo_play_file) vfs_close(demo_play_file);
  demo_play_file = nullptr;
  char name[1100];
  if (demo_path)
    snprintf(name, sizeof name, "%.1000s", demo_path);
  else if (time_trial_mode && track_dir)
    snprintf(name, sizeof name, "@%.1000s/fastlap.zrdemo", track_dir);
  else
    snprintf(name, sizeof name, "%s", kDefaultDemo);
  VfsFile *file = vfs_open(name, "rb");
  if (!file) {
    // No fast lap yet, or no race recorded: only a demo asked for by name is missed.
    if (demo_path) return refuse(nullptr, name, speak, "not found");
    return 0;
  }
  char line[kHeaderLineMax];
  int offset = 0;
  // Read wide, so that a number beyond an int is refused rather than wrapped into range.
  long long version = 0, riders = 0, time_limit = 0, laps = 0, start_tick = kDefaultStartTick;
  if (!read_header_line(file, line, &offset)) return refuse(file, name, speak, "bad header");
  int n = sscanf(line, "ZR%lld %lld %lld %lld %lld", &version, &riders, &time_limit, &laps,
                 &start_tick);
  if (n < 3 || (version != 4 && version != 5)) return refuse(file, name, speak, "not a demo");
  if (riders < 0) return refuse(file, name, speak, "its number of riders is negative");
  if (riders > kDemoMaxRiders) return refuse(file, name, speak, "too many riders");
  if (time_limit < 0 || time_limit > kRaceMaxTicks)
    return refuse(file, name, speak, "its time limit is out of range");
  if (n >= 4 && (laps < 0 || laps > kRaceMaxLaps))
    return refuse(file, name, speak, "its number of laps is out of range");
  if (start_tick < 0 || start_tick > kRaceMaxTicks)
    return refuse(file, name, speak, "its start tick is out of range");
  if (!read_header_line(file, line, &offset)) return refuse(file, name, speak, "bad header");
  if (!installed_track(line)) return refuse(file, name, speak, "its track is not installed");
  demo_track = intern_string(line);
  for (int i = 0; i < riders; i++) {
    if (!read_header_line(file, line, &offset)) return refuse(file, name, speak, "bad header");
    parse_rider(line, name, speak, &demo_riders[i]);
    if (!read_header_line(file, line, &offset)) return refuse(file, name, speak, "bad header");
    snprintf(demo_riders[i].number, sizeof demo_riders[i].number, "%.3s", line);
  }
  demo_play_file = file;
  demo_version = (int)version;
  demo_rider_count = (int)riders;
  demo_first_frame_offset = offset;
  race_clock.time_limit = (int)time_limit;
  if (n >= 4) race_clock.laps = (int)laps;
  race_clock.start_tick = (int)start_tick;
  return 1;
}

int demo_open_for_playback() { return open_for_playback(1); }

int demo_open_for_playback_quietly() { return open_for_playback(0); }

int demo_bike_frame_size(int version) { return version == 4 ? 26 : (version == 5 ? 39 : 0); }

// ---- Seeking ------------------------------------------------------------------------------------

static int seeking_allowed() {
  if (!demo_play_file || demo_record_file) return 0;
  for (int slot = 0; slot < kMaxBikes; slot++) {
    if (bike_table[slot] && bike_kinds[slot] != BIKE_REMOTE) return 0;
  }
  return 1;
}

// Takes back every gate pass after tick (and untimed ones at the end).
static void take_back_gate_passes(int tick) {
  for (int slot = 0; slot < kMaxBikes; slot++) {
    Bike *bike = bike_table[slot];
    if (!bike) continue;
    while (bike->gates_passed > 0) {
      int last = bike_gate_tick(bike, bike->gates_passed - 1);
      if (last >= 0 && last <= tick) break;
      bike_reset_progress(bike, bike->gates_passed - 1);
      results_final = 0;
    }
  }
  race_update_order_and_results();
}

void demo_seek_playback(float seconds) {
  if (!seeking_allowed()) return;
  const double h = physics_step;
  if (accurate_skip && seconds > 0) {
    int target = race_clock.tick + (int)(seconds / h);
    int roost = roost_frequency;
    roost_frequency = 0;
    while (race_clock.tick < target && demo_play_file) race_tick();
    roost_frequency = roost;
    return;
  }
  double at = race_clock.tick + seconds / h - 2;
  int s = at > 0 ? (int)at : 0;
  const int target = s + 2;
  // Blocks s + 1 and s + 2 are read, so that the clock and the last block applied agree, and
  // the velocities come from two frames a tick apart.
  long block = (long)demo_rider_count * demo_bike_frame_size(demo_version);
  long offset = demo_first_frame_offset + (long)(s + 1) * block;
  if (offset > 0x7fffffff || !vfs_seek(demo_play_file, (int)offset)) return;
  // A plain file seeks past its end: that is a failed seek too, and playback goes on from the
  // block after the one on show.
  uint8_t probe;
  if (block > 0 && vfs_read(demo_play_file, &probe, 1) != 1) {
    vfs_seek(demo_play_file, (int)(demo_first_frame_offset + (race_clock.tick + 1L) * block));
    return;
  }
  vfs_seek(demo_play_file, (int)offset);
  if (target < race_clock.tick) take_back_gate_passes(target);
  race_clock.tick = target;
  play_demo_block();
  play_demo_block();
}
