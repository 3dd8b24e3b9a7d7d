// The mode list and the mode a fullscreen request gets, from made-up system mode lists.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/log_local.h"
#include "platform/window.h"
#include "platform/window_local.h"
#include "support/test_files.h"

namespace {

// Runs the mode code on fixed inputs, so the results do not depend on a monitor.
// display_modes_build turns raw system modes into a list that ends with an entry whose width,
// height and bits are all zero; this helper copies the entries before that end into a vector, and
// the caller still has to free the list. display_mode_choose reads a list of the same form. The
// log is checked as well, through a file whose path each ModeList test sets before the list is
// built.
std::vector<DisplayMode> entries(const DisplayMode *list) {
  std::vector<DisplayMode> out;
  for (; list->width || list->height || list->bits; list++) out.push_back(*list);
  return out;
}

TEST(DisplayModes, FullscreenRequestTakesTheSmallestModeThatFits) {
  // The rows fit a measure of width plus height: for 801x600, 1100x600 and 1050x650 both add up to
  // 1700, 1024x768 to 1792, and the earlier of the two equals is taken.
  const DisplayMode list[] = {{800, 600, 32}, {1024, 768, 32}, {1280, 1024, 32},
                              {1100, 600, 32}, {1050, 650, 32}, {0, 0, 0}};
  struct {
    int width, height;
    int chosen_width, chosen_height;
  } cases[] = {
      {1000, 700, 1024, 768},   {2000, 2000, 1920, 1080}, {0, 0, 1920, 1080},
      {0, 700, 1920, 1080},     {800, 600, 800, 600},     {801, 600, 1100, 600},
      {1000, 500, 1100, 600},   // ties with 1050 x 650: the first listed wins
      {1280, 1024, 1280, 1024},
  };
  for (const auto &c : cases) {
    // Starting at -1 makes an output that was left unwritten fail the comparison.
    int width = -1, height = -1;
    // 1920x1080 is missing from the list on purpose: it can come back only as the fallback, for a
    // zero width or height or a request larger than each listed mode.
    display_mode_choose(list, c.width, c.height, 1920, 1080, &width, &height);
    EXPECT_EQ(c.chosen_width, width) << c.width << "x" << c.height;
    EXPECT_EQ(c.chosen_height, height) << c.width << "x" << c.height;
  }
}

class ModeList : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path = make_temp_folder("modes") + "/log.txt";
    // The path is in place before log_reset, so the log starts afresh with it.
    setenv("ZEMT_LOGFILE", log_path.c_str(), 1);
    log_reset();
  }
  void TearDown() override {
    log_reset();
    unsetenv("ZEMT_LOGFILE");
  }
  std::string log_path;
};

TEST_F(ModeList, DesktopFirstEachModeOnceOddDepthsIgnored) {
  const SystemMode desktop = {1920, 1080, 24, 60};
  // Refresh rate does not make a mode distinct but depth does: 1280x720 stays once at 24 bits and
  // once at 32, while its 75 Hz row is a repeat.
  const SystemMode modes[] = {
      {1920, 1080, 24, 60}, {1920, 1080, 24, 50}, {1280, 720, 24, 60}, {640, 480, 4, 60},
      {1280, 720, 32, 60},  {1280, 720, 24, 75},  {800, 600, 16, 60}, {640, 480, 4, 75},
  };
  DisplayMode *list = display_modes_build(&desktop, modes, 8);
  ASSERT_NE(nullptr, list);
  std::vector<DisplayMode> got = entries(list);
  const DisplayMode expected[] = {
      {1920, 1080, 24}, {1280, 720, 24}, {1280, 720, 32}, {800, 600, 16}};
  // An assertion, because the loop below indexes four entries.
  ASSERT_EQ(4u, got.size());
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(expected[i].width, got[i].width) << i;
    EXPECT_EQ(expected[i].height, got[i].height) << i;
    EXPECT_EQ(expected[i].bits, got[i].bits) << i;
  }
  free(list);
  std::string log = read_file_bytes(log_path);
  EXPECT_NE(std::string::npos, log.find("Registry mode is 1920x1080x24@60hz\n"));
  EXPECT_NE(std::string::npos, log.find("Found mode 640x480x4@60hz (ignored)\n"));
  EXPECT_EQ(std::string::npos, log.find("Found mode 1920x1080x24@50hz"));
  // A repeat of an ignored depth is not named again either.
  EXPECT_EQ(std::string::npos, log.find("640x480x4@75hz"));
}

TEST_F(ModeList, UnknownOrOddDesktopIsNotListed) {
  const SystemMode odd = {1024, 768, 4, 60};
  const SystemMode modes[] = {{800, 600, 32, 60}};
  // The null desktop and the 4-bit one both leave just the 800x600 mode; the log line checked
  // after the loop comes from the second pass.
  for (const SystemMode *desktop : {static_cast<const SystemMode *>(nullptr), &odd}) {
    DisplayMode *list = display_modes_build(desktop, modes, 1);
    std::vector<DisplayMode> got = entries(list);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(800, got[0].width);
    free(list);
  }
  EXPECT_NE(std::string::npos, read_file_bytes(log_path).find("Registry mode is 1024x768x4@60hz (ignored)\n"));
}

}  // namespace
