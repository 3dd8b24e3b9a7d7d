// The real game with "--editor" on the default track, played with keys and the mouse button as
// a track maker plays it: an edit saved with 's' is there when the game starts again, and an
// "edinfo" holding a gradient thousands of fields long is refused when the editor opens instead
// of freezing Gradient Edit.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "frontend/game_process.h"
#include "support/test_files.h"

namespace {

const std::string kData = KX_BIN_DIR;

// The file at path once it is there (the game writes it whole and renames it into place);
// empty when it did not come within ten seconds.
std::string file_when_written(const std::string &path) {
  for (int i = 0; i < 500; i++) {
    std::string bytes = read_file_bytes(path);
    if (!bytes.empty()) return bytes;
    usleep(20000);
  }
  return std::string();
}

struct EditorRun {
  GameProcess game;
  unsigned long window = 0;
  int width = 0, height = 0;

  // Starts the game on rabbithill with the home folder home and goes to the editor's view.
  bool start(const std::string &home) {
    game = start_game({"--nosound", "--lock-fps", "30", "--editor", "--track", "rabbithill"}, kData,
                      "", home);
    window = find_game_window(game.pid, 20);
    if (!window || !log_shows(game, "MB texture memory used")) return false;
    if (!window_size(window, &width, &height)) return false;
    usleep(500000);
    return key("Escape") && key("Tab");  // from the main menu to the race, then the editor
  }
  bool key(const char *name) {
    bool ok = send_key(window, name);
    usleep(300000);
    return ok;
  }
  // 's', and the ground and "edinfo" of the track as it saved them (the last file it writes).
  bool save(const std::string &track, std::string *ground, std::string *edinfo) {
    remove((track + "/terrain.png").c_str());
    remove((track + "/edinfo").c_str());
    if (!key("s")) return false;
    *edinfo = file_when_written(track + "/edinfo");
    *ground = read_file_bytes(track + "/terrain.png");
    return !edinfo->empty() && !ground->empty();
  }
  int stop() {
    kill(game.pid, SIGTERM);
    return wait_game(game, 20);
  }
  ~EditorRun() {
    if (game.pid > 0) wait_game(game, 0);
  }
};

// The second gradient of the test's "edinfo" once Flatten has made its profile flat.
const char kFlattened[] =
    "add_gradient 700.000000 768.000000 750.000000 768.000000\n"
    "add_point 0 0.000000 0.000000\n"
    "add_point 0 50.000000 0.000000\n";

TEST(EditorRun, AnEditSavedInOneRunIsThereInTheNext) {
  ASSERT_TRUE(x_display_available()) << "no display: the suites run under xvfb-run";
  std::string home = make_temp_folder("editor-run-home");
  std::string track = home + "/Kestrax/rabbithill";
  run_command("mkdir -p '" + track + "'");
  ASSERT_TRUE(write_file_bytes(track + "/edinfo",
                               "add_gradient 700 768 750 768\nadd_point 0 0 0\nadd_point 1 50 2\n"));
  std::string ground;
  {
    EditorRun run;
    ASSERT_TRUE(run.start(home)) << game_log(run.game);
    std::string before, edinfo;
    ASSERT_TRUE(run.save(track, &before, &edinfo)) << game_log(run.game);
    // Flatten its profile, and paint it onto the ground under the pointer (the window's
    // centre) with Gradient Linear Paint.
    ASSERT_TRUE(run.key("f"));
    ASSERT_TRUE(run.key("3"));
    ASSERT_TRUE(send_button(run.window, run.width / 2, run.height / 2, 1));
    usleep(1000000);
    ASSERT_TRUE(send_button(run.window, run.width / 2, run.height / 2, 0));
    usleep(300000);
    ASSERT_TRUE(run.save(track, &ground, &edinfo)) << game_log(run.game);
    EXPECT_TRUE(before != ground) << "nothing painted";
    EXPECT_EQ(kFlattened, edinfo);
    EXPECT_EQ(0, run.stop()) << game_stderr(run.game);
  }

  // The next run starts from the saved ground and gradient: saving again changes neither. A
  // gradient thousands of fields long added to "edinfo" is refused as the editor opens, so
  // Gradient Edit does not walk its profile for ever, and the save leaves it out.
  ASSERT_TRUE(write_file_bytes(track + "/edinfo", std::string(kFlattened) +
                                                      "add_gradient 768 768 5000768 768\n"
                                                      "add_point 0 0 0\nadd_point 0 5000000 0\n"));
  EditorRun again;
  ASSERT_TRUE(again.start(home)) << game_log(again.game);
  ASSERT_TRUE(again.key("8"));
  std::string ground_again, edinfo_again;
  ASSERT_TRUE(again.save(track, &ground_again, &edinfo_again)) << game_log(again.game);
  EXPECT_EQ(0, again.stop()) << game_stderr(again.game);
  EXPECT_TRUE(ground == ground_again) << "the painted ground was lost";
  EXPECT_EQ(kFlattened, edinfo_again);
}

}  // namespace
