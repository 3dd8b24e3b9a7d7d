// Demo files and the frame history: recording the race, playing a recorded one back and
// seeking in it, and the per-slot rings of received frames.
#pragma once

#include <stdint.h>

struct VfsFile;

enum {
  kDemoMaxRiders = 160,
  kHistoryFrames = 128,  // frames kept per slot: one second of ticks
  kDemoSaveNameMax = 1023,
};

// The most recent frames received for one bike slot: a ring of kHistoryFrames 39-byte frames
// with their ticks (-1 = empty) and the index of the newest (head). Filled where frames arrive
// (the multiplayer client), read by frame_history_at.
struct FrameHistory {
  uint8_t frames[kHistoryFrames][39];
  int ticks[kHistoryFrames];
  int head;
};
extern FrameHistory frame_history[kDemoMaxRiders];

// Empties every ring (all ticks -1, heads 0).
void frame_history_reset();

// Adds the frame of slot at tick: nothing when the head holds that tick already, else the head
// moves on and takes it (ticks are not checked for order). Slots outside 0..159 are ignored.
void frame_history_add(int slot, int tick, const uint8_t frame[39]);

// The frame between frames a and b at t (0 = a, 1 = b), field by field: positions and joint
// values linearly, quaternions along the shorter way and normalised, wheel angles forward
// through the wrap, the rider byte's flags from a.
void interpolate_bike_frame(uint8_t out[39], const uint8_t a[39], const uint8_t b[39], float t);

// The name the default demo takes when its recording closes (set by the console; empty = keep
// "default.zrdemo"); cleared once used.
extern char demo_save_name[kDemoSaveNameMax + 1];

// The demo to play ("@" data name, from the command line or the Playback Race page), null = the
// default demo; "--accurate-skip" makes seeking replay every tick.
extern const char *demo_path;
extern int accurate_skip;

// The demo being recorded and the one being played (null = none), the played demo's track
// folder (interned, null = none), format version (4 or 5) and its riders.
extern VfsFile *demo_record_file;
extern VfsFile *demo_play_file;
extern const char *demo_track;
extern int demo_version;
extern int demo_rider_count;

// One rider of the played demo: model, appearance textures (interned, null = none) and number.
struct DemoRider {
  const char *model;
  const char *riding_gear, *bike_graphics, *wheel_graphics, *helmet;
  char number[4];
};
extern DemoRider demo_riders[kDemoMaxRiders];

// Byte offset of the played demo's first block, after its header lines.
extern int demo_first_frame_offset;

// Opens and parses demo_path (in a time trial the track's fast lap, else the default demo) for
// playback: 1 on success (demo_play_file open, demo_track and the riders set, the race clock's
// time limit, laps and start tick taken from the header), else 0 with the tables cleared. A
// demo may come from anyone: a header with a rider count outside 0..160, a track folder that is
// not installed, an appearance that is not a plain data name ("@name", no folders) or a line
// that does not end within 1024 bytes is refused, with the reason in the log and on the
// message line.
int demo_open_for_playback();

// demo_open_for_playback without a word to the log or the message line, for a look at a header
// that a race set-up reads again, and reports on, straight after.
int demo_open_for_playback_quietly();

// Writes one block of count frames of 39 bytes to the demo being recorded and flushes it; a
// failed write is reported and ends the recording.
void demo_write_block(const uint8_t *frames, int count);

// Opens the demo to record (the track's last lap in a time trial, else the default demo) and
// writes its header; nothing is recorded when it cannot be opened.
void demo_open_for_recording();

// Closes the demo being recorded, if any; then with demo_save_name set, the default demo takes
// that name in "demos" (an existing demo of that name is kept, and the message line says so).
void demo_close_recording();

// One tick of online recording (the block of 127 ticks back).
void demo_write_online_frames();

// Bytes of one bike frame in demo format version: 26 for 4, 39 for 5, 0 otherwise.
int demo_bike_frame_size(int version);

// Rewind (seconds < 0) or skip (seconds > 0) during playback, only while nothing is recorded
// and every bike is a demo rider: the clock moves to the new tick, the frames of that tick are
// applied and gate passes after it are taken back. With accurate_skip a skip runs the race
// ticks instead. A seek outside the file changes nothing.
void demo_seek_playback(float seconds);

// The frame of slot at tick from its history ring (interpolated), 39 bytes into out.
void frame_history_at(int slot, int tick, uint8_t out[39]);
