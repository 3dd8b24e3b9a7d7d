// Pictures out of the game: numbered screenshots read back by real image tools, the video stream
// decoded by netpbm (also across a window resize), and the video-mode list from the display.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "frontend/capture.h"
#include "frontend/frame_loop.h"
#include "platform/window.h"
#include "services/small.h"
#include "services/vfs.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "ui/settings.h"

namespace {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
    window = open_test_window("Kestrax capture", 64, 48, &frame);
    ASSERT_NE(nullptr, window);
    screen_width = 64;
    screen_height = 48;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glViewport(0, 0, 64, 48);
  }
  void TearDown() override {
    if (!window) return;
    if (frame) frame_end(window);
    window_close_gl(window);
  }
  // Top half red, bottom half blue, so an upside-down picture shows.
  static void draw_two_halves() {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 24, 64, 24);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, 64, 24);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }
  static std::string last_message() {
    return message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines];
  }
  static std::string pixel(const std::string &file, int x, int y) {
    return run_command("convert '" + file + "' -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' -crop 1x1+" +
                       std::to_string(x) + "+" + std::to_string(y) + " info:");
  }
  Window *window = nullptr;
  FrameInfo *frame = nullptr;
};

TEST_F(CaptureTest, ScreenshotsFollowTheHighestNumberAlreadyThereAndAreUpright) {
  // A home folder of this case alone, holding an earlier run's seventh screenshot before the
  // index is built, and files of the player's own whose names read like a save's leftovers.
  std::string fresh = make_temp_folder("shots");
  setenv("XDG_DATA_HOME", fresh.c_str(), 1);
  std::string home = search_folder(0);
  ASSERT_EQ(fresh + "/Kestrax/", home);
  run_command("mkdir -p '" + home + "'");
  ASSERT_TRUE(write_file_bytes(home + "screenshot007.png", "old"));
  for (const char *own : {"notes.2023-12.new", "photo.31999-06.new"})
    ASSERT_TRUE(write_file_bytes(home + own, own));
  draw_two_halves();
  save_screenshot();
  EXPECT_EQ("Saved \"screenshot008.png\"", last_message());
  save_screenshot();
  EXPECT_EQ("Saved \"screenshot009.png\"", last_message());
  EXPECT_EQ("old", read_file_bytes(home + "screenshot007.png"));

  int status = -1;
  run_command("pngcheck -q '" + home + "screenshot008.png'", &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("255,0,0", pixel(home + "screenshot008.png", 10, 2));   // top row: red
  EXPECT_EQ("0,0,255", pixel(home + "screenshot008.png", 10, 45));  // bottom: blue

  // The same picture under a limit on file sizes three bytes short of it: its end fails only when
  // the file is closed. Nothing is saved, and nothing cut short is left.
  struct rlimit saved, small;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  small = saved;
  small.rlim_cur = read_file_bytes(home + "screenshot008.png").size() - 3;
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  save_screenshot();
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ("Can't save \"screenshot010.png\"", last_message());
  EXPECT_EQ("notes.2023-12.new\nphoto.31999-06.new\nscreenshot007.png\nscreenshot008.png\n"
            "screenshot009.png\n",
            folder_names(home));
  for (const char *own : {"notes.2023-12.new", "photo.31999-06.new"})
    EXPECT_EQ(own, read_file_bytes(home + own));
}

TEST_F(CaptureTest, AScreenshotThatCannotBeWrittenSaysSo) {
  // Both search folders lie under a plain file, so no folder can be made and nothing written.
  std::string blocker = make_temp_folder("blocked") + "/file";
  ASSERT_TRUE(write_file_bytes(blocker, "not a folder"));
  setenv("XDG_DATA_HOME", (blocker + "/home").c_str(), 1);
  setenv("ZR_HOME", (blocker + "/data").c_str(), 1);
  ASSERT_EQ(blocker + "/home/Kestrax/", search_folder(0));
  draw_two_halves();
  save_screenshot();
  EXPECT_EQ("Can't save \"screenshot001.png\"", last_message());
}

TEST_F(CaptureTest, VideoFramesDecodeAndKeepTheirSizeWhenTheWindowChanges) {
  std::string folder = make_temp_folder("video");
  std::string stream = folder + "/stream.ppm";
  fflush(stdout);
  int saved = dup(1);
  ASSERT_TRUE(freopen(stream.c_str(), "wb", stdout));
  draw_two_halves();
  record_video_frame();
  // The window shrinks: the stream keeps 64 x 48 and pads with black.
  screen_width = 32;
  screen_height = 16;
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  record_video_frame();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);

  std::string bytes = read_file_bytes(stream);
  ASSERT_EQ(2u * (13 + 64 * 48 * 3), bytes.size());
  EXPECT_EQ("P6\n64 48\n255\n", bytes.substr(0, 13));
  int status = -1;
  std::string sizes = run_command("pnmfile -allimages '" + stream + "'", &status);
  EXPECT_EQ(0, status) << sizes;
  EXPECT_EQ(2, (int)std::count(sizes.begin(), sizes.end(), '\n')) << sizes;
  EXPECT_NE(std::string::npos, sizes.find("64 by 48")) << sizes;
  run_command("cd '" + folder + "' && pnmsplit stream.ppm frame%d.ppm", &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ("255,0,0", pixel(folder + "/frame0.ppm", 5, 5));
  EXPECT_EQ("0,0,255", pixel(folder + "/frame0.ppm", 5, 40));
  // The second frame holds the smaller window (green) and black beyond it.
  EXPECT_EQ("0,255,0", pixel(folder + "/frame1.ppm", 5, 5));
  EXPECT_EQ("0,0,0", pixel(folder + "/frame1.ppm", 50, 5));
  EXPECT_EQ("0,0,0", pixel(folder + "/frame1.ppm", 5, 40));
}

TEST_F(CaptureTest, TheModeListHoldsTheDesktopDepthOnly) {
  build_video_mode_list();
  const DisplayMode *modes = display_modes_list();
  ASSERT_GE(setting_video_mode.count, 2);
  EXPECT_STREQ("Default Fullscreen", setting_video_mode.items[0]);
  EXPECT_STREQ("Windowed", setting_video_mode.items[1]);
  int item = 2;
  for (const DisplayMode *m = modes; m->width; m++) {
    if (m->bits != modes[0].bits) continue;
    ASSERT_LT(item, setting_video_mode.count);
    EXPECT_EQ(std::to_string(m->width) + "x" + std::to_string(m->height),
              setting_video_mode.items[item]);
    EXPECT_EQ(m->width, video_mode_sizes[item].width);
    EXPECT_EQ(m->height, video_mode_sizes[item].height);
    item++;
  }
  EXPECT_EQ(item, setting_video_mode.count);
  build_video_mode_list();  // a second build replaces the first
  EXPECT_EQ(item, setting_video_mode.count);
}

}  // namespace
