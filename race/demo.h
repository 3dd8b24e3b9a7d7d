// Demo files and the frame history: recording the race, playing a recorded one back and
// seeking in it, and the per-slot rings of received frames.
#pragma once

#include <stdint.h>

struct VfsFile;

enum { kDemoMaxRiders = 160 };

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

// Opens and parses demo_path (in a time trial the track's fast lap, else the default demo) for
// playback: 1 on success (demo_play_file open, demo_track and the riders set), else 0.
int demo_open_for_playback();

// Opens the demo to record (the track's last lap in a time trial, else the default demo) and
// writes its header; nothing is recorded when it cannot be opened.
void demo_open_for_recording();

// Closes the demo being recorded, if any, and gives it its saved name.
void demo_close_recording();

// One tick of online recording (the block of 127 ticks back).
void demo_write_online_frames();

// Bytes of one bike frame in demo format version: 26 for 4, 39 for 5, 0 otherwise.
int demo_bike_frame_size(int version);

// Rewind (seconds < 0) or skip (seconds > 0) during playback.
void demo_seek_playback(float seconds);

// The frame of slot at tick from its history ring (interpolated), 39 bytes into out.
void frame_history_at(int slot, int tick, uint8_t out[39]);

// Empties every ring (all ticks -1, heads 0).
void frame_history_reset();

// Adds the frame of slot at tick: nothing when the head holds that tick already, else the head
// moves on and takes it (ticks are not checked for order). Slots outside 0..159 are ignored.
void frame_history_add(int slot, int tick, const uint8_t frame[39]);
