// Screenshots, the "--record-video" stream and the video-mode list.
#pragma once

// One {width, height} per item of setting_video_mode (0 x 0 for "Default Fullscreen" and
// "Windowed"), and the item in use (1 = windowed), set at start-up and by a mode switch.
struct VideoModeSize {
  int width;
  int height;
};
enum { kMaxVideoModes = 64 };
extern VideoModeSize video_mode_sizes[kMaxVideoModes];
extern int current_video_mode;

// The number of the next screenshot; 0 until the first screenshot of the run.
extern int screenshot_counter;

// Fills setting_video_mode from the display modes; once at start-up, before the config file.
void build_video_mode_list();

// Saves the current view as the next "@screenshot%03d.png" in the home folder and says so on the
// message line ("Saved ..." or, when it could not be written, "Can't save ...").
void save_screenshot();

// Writes the drawn frame as one PPM image to standard output ("--record-video"). Every frame of
// the stream has the size of the first; a stream that cannot be written stops.
void record_video_frame();
