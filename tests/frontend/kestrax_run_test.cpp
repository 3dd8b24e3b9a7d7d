// The real kestrax program: exit codes and messages of its command line, the home folder
// shown without a window, and the three ways out of a running game (the quit page, SIGTERM,
// the window's close button), each going through the shutdown order, and the capture streams
// (their readers going away, files that cannot be made). The game runs with the data the build
// made; the cases that open a window need a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "game_process.h"
#include "support/png_bytes.h"
#include "support/test_files.h"

extern char **environ;

namespace {

const std::string kData = KX_BIN_DIR;

TEST(KestraxCommandLine, BadArgumentsSayWhatAndExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"--bogus"}, "bad option '--bogus'\n"},
      {{"--warp=1"}, "bad option '--warp=1'\n"},
      {{"-x"}, "bad option '-x'\n"},
      {{"--texture-detail", "many"}, "Bad arg for --texture-detail\n"},
      {{"--texture-detail=abc"}, "Bad arg for --texture-detail\n"},
      {{"--erode", "nan"}, "Bad arg for --erode\n"},
      {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
      {{"--fake-loss", "x"}, "Bad arg for --fake-loss\n"},
      {{"--lock-fps"}, "Bad arg for --lock-fps\n"},
      {{"--nosound", "--track"}, "Bad arg for --track\n"},
      {{"--nosound", "--"}, "bad option '--'\n"},
      {{"one.zrdemo", "two.zrdemo"}, "Too many files!\n"},
      {{"--", "-a.zrdemo", "-b.zrdemo"}, "Too many files!\n"},
      // Notices and unchecked values do not stop the line: the error after them shows.
      {{"--bikes", "3", "--width", "wide", "--bogus"}, "--bikes doesn't do anything anymore\n"},
  };
  for (const Case &c : cases) {
    GameProcess game = start_game(c.args, kData);
    int code = wait_game(game, 30);
    std::string errors = game_stderr(game);
    EXPECT_EQ(1, code) << c.args[0] << ": " << errors;
    EXPECT_NE(std::string::npos, errors.find(c.message)) << c.args[0] << ": " << errors;
  }
  GameProcess game = start_game({"--bikes", "3", "--width", "wide", "--bogus"}, kData);
  EXPECT_EQ(1, wait_game(game, 30));
  EXPECT_NE(std::string::npos, game_stderr(game).find("bad option '--bogus'\n"));
}

TEST(KestraxCommandLine, OpenHomeShowsTheFolderAndReadsNoFurther) {
  // A stand-in for the desktop's opener that only notes what it was asked to open.
  std::string bin = make_temp_folder("kestrax-opener");
  std::string marker = bin + "/opened.txt";
  ASSERT_TRUE(write_file_bytes(bin + "/xdg-open",
                               "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker + "'\n"));
  chmod((bin + "/xdg-open").c_str(), 0755);
  GameProcess game = start_game({"--open-home", "--bogus"}, kData, bin);
  EXPECT_EQ(0, wait_game(game, 30)) << game_stderr(game);
  EXPECT_EQ(std::string::npos, game_stderr(game).find("bad option"));
  std::string opened;
  for (int i = 0; i < 250 && opened.empty(); i++) {
    usleep(20000);
    opened = read_file_bytes(marker);
  }
  EXPECT_EQ(game.home + "/Kestrax", opened);
  struct stat info;
  EXPECT_EQ(0, stat((game.home + "/Kestrax").c_str(), &info));
}

// The cases with a window: one game at a time on the display, found by its process id.
class KestraxRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_display_available()) << "no display: the suites run under xvfb-run";
  }
  void TearDown() override {
    if (game.pid > 0) wait_game(game, 0);
  }
  // Starts the game (with more arguments when given, in the home folder of an earlier run when
  // home is given) and waits until its window is there and its frames run.
  unsigned long start(const std::vector<std::string> &more = {}, const std::string &home = "",
                      int stdout_fd = -1) {
    std::vector<std::string> args = {"--nosound", "--lock-fps", "30"};
    args.insert(args.end(), more.begin(), more.end());
    game = start_game(args, kData, "", home, stdout_fd);
    unsigned long window = find_game_window(game.pid, 20);
    // The window shows while start-up is still loading; keys sent now would wait for it and
    // land in one step together. The window's size is logged once the frame loop runs.
    for (int i = 0; i < 1000 && game_log(game).find("WM_SIZE message") == std::string::npos; i++)
      usleep(20000);
    usleep(300000);
    shown_window = window;
    int width = 0, height = 0;
    picture_rows = window && window_size(window, &width, &height) ? height - height / 10 : 0;
    shown.clear();
    return window;
  }

  // Keys that land in the step of a page change are dropped with it, so that the key that
  // chose a page does not act on it too; and a machine that holds the game up a while puts the
  // keys sent meanwhile into one step. So a key that changes the page is followed by the next
  // only once the window shows it taken.

  // The window's picture above its bottom tenth, where the notice under the main menu fades
  // out ten seconds into the game: above it, the pages over the title stand still until a key
  // changes them. Empty when the window cannot be read.
  std::string picture() { return window_picture(shown_window, picture_rows); }
  // The picture once two a twentieth of a second apart are alike, or empty after 20 s.
  std::string steady_picture() {
    std::string last = picture();
    for (int i = 0; i < 400 && !last.empty(); i++) {
      usleep(50000);
      std::string now = picture();
      if (now == last) return now;
      last = now;
    }
    return std::string();
  }
  // The first page the frame loop draws, once it is there: start-up's own frame is cleared to
  // one colour (four bytes a pixel at the suite's screen depth).
  std::string first_page() {
    for (int i = 0; i < 100; i++) {
      std::string page = steady_picture();
      if (page.size() <= 4) return std::string();
      if (page.compare(0, page.size() - 4, page, 4, page.size() - 4) != 0) return page;
      usleep(200000);
    }
    return std::string();
  }
  // Sends the key named name and waits, up to 20 s, until the window shows a steady picture
  // other than the one it showed before (at first the first page); that is then the one shown.
  // 1 once it does.
  int key_shown(const char *name) {
    if (shown.empty()) shown = first_page();
    if (shown.empty() || !send_key(shown_window, name)) return 0;
    for (int i = 0; i < 1000; i++) {
      std::string now = picture();
      if (now.empty()) return 0;
      if (now != shown) {
        now = steady_picture();
        if (now.empty()) return 0;
        if (now != shown) {
          shown = now;
          return 1;
        }
      }
      usleep(20000);
    }
    return 0;
  }
  // Main menu: New Race; its Start is the item below Back to Main Menu. 1 once the race is set
  // up.
  int start_new_race(unsigned long window) {
    return key_shown("Return") && key_shown("Down") && send_key(window, "Return") &&
           log_shows(game, "MB texture memory used");
  }
  // The picture once it differs from before, or after about seconds the picture as it is.
  std::string picture_after(const std::string &before, double seconds) {
    std::string now = picture();
    for (int i = 0; i < seconds * 50 && now == before; i++) {
      usleep(20000);
      now = picture();
    }
    return now;
  }
  // Esc over the player's own race: the race stands still behind the main menu, so the menu
  // is known open once Down and Up bring back the picture from before them, which the running
  // race never shows twice. Those that land in the step of Esc are dropped with it, so they go
  // on in turns until they do. 1 then, with the cursor at the top.
  int main_menu_over_the_race() {
    if (!send_key(shown_window, "Escape")) return 0;
    std::string before = picture();
    for (int round = 0; round < 100 && !before.empty(); round++) {
      if (!send_key(shown_window, "Down")) return 0;
      std::string down = picture_after(before, 1);
      if (!send_key(shown_window, "Up")) return 0;
      std::string up = picture_after(down, 1);
      if (down != before && up == before) return 1;
      before = up;
    }
    return 0;
  }
  // Any key on the quit page ends the game; one in the step that opened it is dropped, and
  // 'q' on the main menu's Quit changes nothing. So 'q' goes until the game ends, at most 20 s:
  // 1 then, with its exit code in *code.
  int q_until_the_game_ends(int *code) {
    for (int i = 0; i < 100; i++) {
      send_key(shown_window, "q");
      if (game_exited(game, 0.2, code)) return 1;
    }
    return 0;
  }
  void expect_orderly_shutdown(int code) {
    EXPECT_EQ(0, code) << game_stderr(game);
    std::string log = game_log(game);
    size_t first = log.find("Deallocating bikes\n");
    EXPECT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find("Finished deallocating bikes\n", first)) << log;
  }
  GameProcess game;
  unsigned long shown_window = 0;
  int picture_rows = 0;
  std::string shown;  // what the window showed after the last key taken; empty before the first
};

TEST_F(KestraxRunning, TheQuitPageEndsTheGame) {
  ASSERT_NE(0u, start());
  for (int i = 0; i < 8; i++) ASSERT_TRUE(key_shown("Down")) << i;
  ASSERT_TRUE(key_shown("Return"));
  ASSERT_TRUE(send_key(shown_window, "space"));
  expect_orderly_shutdown(wait_game(game, 20));
}

TEST_F(KestraxRunning, EscapeOnTheQuitPageKeepsPlaying) {
  ASSERT_NE(0u, start());
  // To the quit page and back with Esc: a key after it must not end the game, as it would on
  // the quit page if the Esc were lost.
  shown = first_page();
  ASSERT_FALSE(shown.empty());
  std::string main_menu[9] = {shown};
  for (int i = 1; i < 9; i++) {
    ASSERT_TRUE(key_shown("Down")) << i;
    main_menu[i] = shown;
  }
  ASSERT_TRUE(key_shown("Return"));
  std::string quit_page = shown;
  ASSERT_TRUE(key_shown("Escape"));
  ASSERT_TRUE(send_key(shown_window, "space"));
  // Esc opens the main menu again with its cursor at the top, after the space: the game still
  // runs. The way to the quit page from there ends the game.
  ASSERT_TRUE(key_shown("Escape"));
  EXPECT_EQ(0, kill(game.pid, 0)) << "the game ended";
  EXPECT_TRUE(shown == main_menu[0]) << "not the main menu with its cursor at the top";
  for (int i = 1; i < 9; i++) {
    ASSERT_TRUE(key_shown("Down")) << i;
    EXPECT_TRUE(shown == main_menu[i]) << "not the main menu with item " << i << " selected";
  }
  ASSERT_TRUE(key_shown("Return"));
  EXPECT_TRUE(shown == quit_page) << "not the quit page";
  ASSERT_TRUE(send_key(shown_window, "space"));
  expect_orderly_shutdown(wait_game(game, 20));
}

TEST_F(KestraxRunning, SigtermEndsTheGameInOrder) {
  ASSERT_NE(0u, start());
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
}

// Starts the game as a service or "env -i" starts it: no HOME and no XDG_DATA_HOME, so it has no
// home folder and logs its first line only once it has connected to the display, with the log
// named logfile. Its descriptor 3 leads to the file at descriptor_3 (closed when empty), its
// standard output to the folder's "stdout.bin" (closed with stdout_closed).
GameProcess start_homeless_game(const std::string &logfile, const std::string &descriptor_3,
                                bool stdout_closed) {
  GameProcess game;
  game.home = make_temp_folder("kestrax-homeless");
  game.stderr_path = game.home + "/stderr.txt";
  game.stdout_path = game.home + "/stdout.bin";
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    static const char *const kDropped[] = {"HOME=", "XDG_DATA_HOME=", "ZR_HOME=", "ZEMT_OPTIONS=",
                                           "ZEMT_LOGFILE="};
    bool dropped = false;
    for (const char *name : kDropped) dropped |= strncmp(*e, name, strlen(name)) == 0;
    if (!dropped) env.push_back(*e);
  }
  env.push_back("ZR_HOME=" + kData);
  env.push_back("ZEMT_OPTIONS=[messagebox:no]");
  env.push_back("ZEMT_LOGFILE=" + logfile);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string program = kData + "/kestrax";
  std::vector<std::string> args = {program, "--nosound", "--lock-fps", "30"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_closed)
    posix_spawn_file_actions_addclose(&actions, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, game.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, game.stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor_3.empty())
    posix_spawn_file_actions_addclose(&actions, 3);
  else
    posix_spawn_file_actions_addopen(&actions, 3, descriptor_3.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, game.home.c_str());
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
    game.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return game;
}

// A log named by a descriptor ("/dev/fd/3", "/dev/stdout") writes the one the game was started
// with. Started without it, the game's own descriptor under that number by the first line (its
// display connection) gets no log line: the game runs, and ends in order on SIGTERM. Started
// with it, the log is there, to the end of the shutdown.
TEST_F(KestraxRunning, ALogNamedByADescriptorWritesOnlyOneTheGameWasStartedWith) {
  const struct {
    const char *logfile;
    bool handed;  // descriptor 3 leads to a file at the start
    bool stdout_closed;
  } cases[] = {
      {"/dev/fd/3", false, false},
      {"/dev/stdout", false, true},
      {"/dev/fd/3", true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.logfile) + (c.handed ? " handed" : " not handed"));
    std::string folder = make_temp_folder("kestrax-descriptor");
    std::string handed = c.handed ? folder + "/log.txt" : "";
    game = start_homeless_game(c.logfile, handed, c.stdout_closed);
    EXPECT_NE(0u, find_game_window(game.pid, 20)) << game_stderr(game);
    usleep(1000000);  // into its frames, past the lines it logs on opening the window
    ASSERT_EQ(0, kill(game.pid, SIGTERM));
    EXPECT_EQ(0, wait_game(game, 20)) << game_stderr(game);
    std::string elsewhere = game_stderr(game) + read_file_bytes(game.stdout_path);
    EXPECT_EQ(std::string::npos, elsewhere.find("ZEMT 0.31")) << elsewhere;
    if (c.handed) {
      std::string log = read_file_bytes(handed);
      EXPECT_NE(std::string::npos, log.find("] Logfile \"/dev/fd/3\" opened\n")) << log;
      EXPECT_NE(std::string::npos, log.find("Finished deallocating bikes\n")) << log;
    }
  }
}

// Tracks whose objects name, hundreds of times, a picture that does not load and took long to
// find so: the decals a 1 x 1 picture that carries 64 MiB of image data and no end chunk (each
// reading took a fifth of a second), the statues and the billboards a compressed PPM of 8192 x
// 8192 cut short. SIGTERM while one loads ends the game in order, well within the minute given,
// where the load alone took minutes, and the reads it stopped leave no word of a fault.
TEST_F(KestraxRunning, SigtermWhileAHostileTrackLoadsEndsTheGameInOrder) {
  const struct {
    const char *file;
    const char *entry;
    int count;
  } cases[] = {
      {"decals", "[ 100 200 ] 0 8 1 @cut.png\n", 1000},
      {"statues", "[100 0 200] 0 @haybale.qm @cut.ppm null\n", 400},
      {"billboards", "[100 0 200] 6 2 @cut.ppm\n", 400},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string home = make_temp_folder("kestrax-hostile");
    std::string folder = home + "/Kestrax/rabbithill";
    ASSERT_EQ("", run_command("mkdir -p '" + folder + "'"));
    ASSERT_TRUE(
        write_file_bytes(home + "/Kestrax/cut.png", png_with_rows(1, 1, 1, 64 << 20, false)));
    std::string ppm = home + "/Kestrax/cut.ppm";
    ASSERT_TRUE(write_file_bytes(ppm, "P6\n8192 8192\n255\n" + std::string(150 << 20, '\0')));
    ASSERT_EQ("", run_command("gzip -1 -n '" + ppm + "'"));
    std::string entries;
    for (int i = 0; i < c.count; i++) entries += c.entry;
    ASSERT_TRUE(write_file_bytes(folder + "/" + c.file, entries));
    game = start_game({"--nosound", "--lock-fps", "30", "--debug", "--track", "rabbithill"}, kData,
                      "", home);
    ASSERT_NE(0u, find_game_window(game.pid, 20));
    ASSERT_TRUE(log_shows(game, "Loading '@rabbithill'")) << game_log(game);
    ASSERT_EQ(0, kill(game.pid, SIGTERM));
    expect_orderly_shutdown(wait_game(game, 60));
    // What the quit cut short is no fault of a file: the game's own models are sound.
    std::string log = game_log(game);
    EXPECT_EQ(std::string::npos, log.find("Warning: Can't load")) << log;
    EXPECT_EQ(std::string::npos, log.find(": no part")) << log;
  }
}

TEST_F(KestraxRunning, TheCloseButtonEndsTheGameInOrder) {
  unsigned long window = start();
  ASSERT_NE(0u, window);
  ASSERT_TRUE(send_close_request(window));
  expect_orderly_shutdown(wait_game(game, 20));
}

TEST_F(KestraxRunning, SettingsSavedAtExitAreInForceAtTheNextStart) {
  ASSERT_NE(0u, start());
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
  std::string config_path = game.home + "/Kestrax/config";
  std::string config = read_file_bytes(config_path);
  for (const char *line : {"xres=640\n", "video_mode=Default Fullscreen\n", "laps=5.000000\n",
                           "bike=450sxf(2011)\n", "throttle_key=(k)x\n", "screenshot_key=(k)s\n"})
    EXPECT_NE(std::string::npos, config.find(line)) << line << " in\n" << config;

  // A windowed size set in the file is the window of the next run, and is saved again.
  std::string edited;
  for (size_t at = 0; at < config.size();) {
    size_t end = config.find('\n', at);
    std::string line = config.substr(at, end - at);
    at = end == std::string::npos ? config.size() : end + 1;
    if (line.rfind("xres=", 0) == 0) line = "xres=720";
    if (line.rfind("yres=", 0) == 0) line = "yres=540";
    if (line.rfind("video_mode=", 0) == 0) line = "video_mode=Windowed";
    if (line.rfind("laps=", 0) == 0) line = "laps=12";
    edited += line + "\n";
  }
  ASSERT_TRUE(write_file_bytes(config_path, edited));
  std::string home = game.home;
  unsigned long window = start({}, home);
  ASSERT_NE(0u, window);
  int width = 0, height = 0;
  EXPECT_TRUE(window_size(window, &width, &height));
  EXPECT_EQ(720, width);
  EXPECT_EQ(540, height);
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
  config = read_file_bytes(config_path);
  for (const char *line : {"xres=720\n", "video_mode=Windowed\n", "laps=12.000000\n"})
    EXPECT_NE(std::string::npos, config.find(line)) << line << " in\n" << config;
}

// A demo of one rider standing on the generated track for two seconds, or naming another track
// (or giving the rider other looks).
std::string write_demo(const std::string &track, const std::string &rider = "crf450(2011)||||") {
  std::string demo = "ZR05 1 0 1000 1792\n" + track + "\n" + rider + "\n7\n";
  std::string frame(39, '\x80');
  frame[9] = frame[10] = '\xff';   // upright: w = 1
  frame[26] = frame[27] = '\xff';  // the rider too
  frame[36] = 0;                   // first gear, no throttle
  for (int k = 0; k < 256; k++) demo += frame;
  std::string path = make_temp_folder("kestrax-demo") + "/race.zrdemo";
  EXPECT_TRUE(write_file_bytes(path, demo));
  return path;
}

TEST_F(KestraxRunning, ADemoNamedOnTheCommandLinePlaysOnItsTrack) {
  ASSERT_NE(0u, start({write_demo("rabbithill")}));
  // The race is set up on the demo's track (no track was named) with the demo's rider.
  EXPECT_TRUE(log_shows(game, "MB texture memory used")) << game_log(game);
  EXPECT_EQ(std::string::npos, game_log(game).find("Can't play demo"));
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
}

TEST_F(KestraxRunning, ARefusedDemoSaysWhyAndTheGameStaysInTheMenu) {
  ASSERT_NE(0u, start({write_demo("../elsewhere")}));
  EXPECT_TRUE(log_shows(game, "Can't play demo")) << game_log(game);
  std::string log = game_log(game);
  EXPECT_NE(std::string::npos, log.find("its track is not installed")) << log;
  EXPECT_EQ(std::string::npos, log.find("MB texture memory used")) << log;
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
}

// The header of a demo named on the command line is read at start-up for its track and again
// by the race set-up: what it warns of or refuses is still said once.
TEST_F(KestraxRunning, ADemoWarningOrRefusalIsSaidOnce) {
  struct Case {
    const char *what;
    std::string demo;
    std::vector<std::string> more;
    const char *line;
    bool raced;
  } cases[] = {
      {"a rider texture refused", write_demo("rabbithill", "crf450(2011)|plain.png|||"), {},
       "rider texture 'plain.png' is not a data name", true},
      {"a refused demo with a track named", write_demo("../elsewhere"), {"--track", "rabbithill"},
       "its track is not installed", true},
      {"a refused demo alone", write_demo("../elsewhere"), {}, "its track is not installed",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.more;
    args.push_back(c.demo);
    ASSERT_NE(0u, start(args));
    EXPECT_TRUE(log_shows(game, c.raced ? "MB texture memory used" : c.line)) << game_log(game);
    ASSERT_EQ(0, kill(game.pid, SIGTERM));
    expect_orderly_shutdown(wait_game(game, 20));
    std::string log = game_log(game);
    int count = 0;
    for (size_t at = log.find(c.line); at != std::string::npos; at = log.find(c.line, at + 1))
      count++;
    EXPECT_EQ(1, count) << log;
  }
}

// The files of the game's home folder whose names begin with prefix.
std::vector<std::string> home_files(const GameProcess &game, const std::string &prefix) {
  std::string list = run_command("ls '" + game.home + "/Kestrax' 2>/dev/null");
  std::vector<std::string> found;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\n', at);
    std::string name = list.substr(at, end - at);
    at = end == std::string::npos ? list.size() : end + 1;
    if (name.rfind(prefix, 0) == 0) found.push_back(game.home + "/Kestrax/" + name);
  }
  return found;
}

TEST_F(KestraxRunning, ARaceStartedFromTheMenusIsPhotographedAndQuitEndsTheGame) {
  unsigned long window = start();
  ASSERT_NE(0u, window);
  EXPECT_EQ(std::string::npos, game_log(game).find("MB texture memory used"));
  ASSERT_TRUE(start_new_race(window)) << game_log(game);
  // The screenshot key does nothing before the first frame of the race: the game keeps to its
  // title until then. The set-up's last loading screen may reach the screen after the set-up
  // says it is done; the picture after it is the race.
  std::string before = picture();
  for (int change = 0; change < 2; change++) {
    std::string after = picture_after(before, 20);
    ASSERT_TRUE(!after.empty() && after != before) << "the race does not show";
    before = after;
  }
  ASSERT_TRUE(send_key(window, "s"));
  // The picture is written beside its name and appears under it only once whole.
  std::vector<std::string> shots;
  for (int i = 0; i < 1000 && shots.empty(); i++) {
    usleep(20000);
    for (const std::string &file : home_files(game, "screenshot"))
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0) shots.push_back(file);
  }
  ASSERT_EQ(1u, shots.size()) << game_log(game);
  // By then the game says it is saved.
  ASSERT_TRUE(log_shows(game, "Saved \"screenshot001.png\"")) << game_log(game);
  int status = -1;
  std::string checked = run_command("pngcheck -q '" + shots[0] + "' 2>&1", &status);
  EXPECT_EQ(0, status) << shots[0] << ": " << checked;
  // Esc opens the main menu over the race; Quit and any key end the game.
  ASSERT_TRUE(main_menu_over_the_race());
  for (int i = 0; i < 8; i++) ASSERT_TRUE(send_key(window, "Down"));
  ASSERT_TRUE(send_key(window, "Return"));
  int code = -1;
  ASSERT_TRUE(q_until_the_game_ends(&code));
  expect_orderly_shutdown(code);
}

TEST_F(KestraxRunning, TheVideoStreamOfARaceDecodesFrameByFrame) {
  ASSERT_NE(0u, start({"--track", "rabbithill", "--record-video"}));
  ASSERT_TRUE(log_shows(game, "MB texture memory used"));
  usleep(1500000);
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
  int status = -1;
  std::string sizes = run_command("pnmfile -allimages '" + game.stdout_path + "'", &status);
  ASSERT_EQ(0, status) << sizes;
  // Every frame the size of the window, none cut short.
  int frames = 0;
  for (size_t at = sizes.find("PPM raw"); at != std::string::npos;
       at = sizes.find("PPM raw", at + 1))
    frames++;
  EXPECT_GT(frames, 3) << sizes;
  size_t first = sizes.find("PPM raw");
  std::string size = sizes.substr(first, sizes.find('\n', first) - first);
  size_t same = 0;
  for (size_t at = sizes.find(size); at != std::string::npos; at = sizes.find(size, at + 1)) same++;
  EXPECT_EQ((size_t)frames, same) << sizes;
  run_command("pamtopnm '" + game.stdout_path + "' > /dev/null", &status);
  EXPECT_EQ(0, status);
}

TEST_F(KestraxRunning, AVideoReaderThatStopsEndsTheStreamNotTheGame) {
  // As "kestrax --record-video | head -c 5000000" does: the reader takes some frames and goes.
  int fds[2];
  ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
  ASSERT_NE(0u, start({"--track", "rabbithill", "--record-video"}, "", fds[1]));
  close(fds[1]);
  std::vector<char> buffer(1 << 16);
  size_t taken = 0;
  // Up to 20 s of waits for the frames, which come in pieces of the game's output buffer.
  for (int waits = 0; waits < 400 && taken < 5000000;) {
    pollfd ready = {fds[0], POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) {
      waits++;
      continue;
    }
    ssize_t n = read(fds[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    taken += (size_t)n;
  }
  close(fds[0]);
  EXPECT_GE(taken, 5000000u);
  ASSERT_TRUE(log_shows(game, "recording stops")) << game_log(game);
  usleep(500000);
  EXPECT_EQ(0, kill(game.pid, 0)) << "the game ended";
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
  EXPECT_NE(std::string::npos, read_file_bytes(game.home + "/Kestrax/config").find("xres="));
}

TEST_F(KestraxRunning, AnAudioFileThatCannotBeOpenedIsSaidAndTheGameGoesOn) {
  // A folder that is a file: no file can be made in it.
  ASSERT_NE(0u, start({"--track", "rabbithill", "--record-audio", "stderr.txt/race.raw"}));
  ASSERT_TRUE(log_shows(game, "MB texture memory used"));
  EXPECT_NE(std::string::npos,
            game_log(game).find("Can't record audio: \"stderr.txt/race.raw\" (Not a directory)"))
      << game_log(game);
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
}

TEST_F(KestraxRunning, TheAudioGoesIntoANamedPipeUntilItsReaderStops) {
  std::string home = make_temp_folder("kestrax-home");
  std::string fifo = home + "/audio.fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::atomic<size_t> taken{0};
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buffer[4096];
    ssize_t n;
    while (taken < 200000 && (n = read(fd, buffer, sizeof buffer)) > 0) taken += (size_t)n;
    close(fd);
  });
  unsigned long window = start({"--track", "rabbithill", "--record-audio", "audio.fifo"}, home);
  bool stopped = log_shows(game, "Audio recording stopped");
  // A reader still waiting (the game never opened the pipe) is let go.
  int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  reader.join();
  ASSERT_NE(0u, window);
  EXPECT_GE(taken.load(), 200000u);
  EXPECT_TRUE(stopped) << game_log(game);
  EXPECT_EQ(0, kill(game.pid, 0)) << "the game ended";
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
}

TEST_F(KestraxRunning, TheAudioFileHoldsOneBlockPerRaceStep) {
  // A New Race recorded as a demo, which holds one block per race tick after the first; the
  // race paused for a while, and a menu open over it for a while, both of which stop the ticks.
  std::string home = make_temp_folder("kestrax-home");
  ASSERT_EQ(0, mkdir((home + "/Kestrax").c_str(), 0755));
  ASSERT_TRUE(write_file_bytes(home + "/Kestrax/config", "record=Yes\n"));
  unsigned long window = start({"--record-audio", "race.raw"}, home);
  ASSERT_NE(0u, window);
  auto keys = [&](std::initializer_list<const char *> names, int pause_us) {
    for (const char *name : names) {
      ASSERT_TRUE(send_key(window, name)) << name;
      usleep(100000);
    }
    usleep(pause_us);
  };
  ASSERT_TRUE(start_new_race(window)) << game_log(game);
  usleep(800000);
  keys({"Pause"}, 700000);
  keys({"Pause"}, 500000);
  keys({"Escape"}, 700000);
  keys({"Escape"}, 500000);
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));

  std::string demo = read_file_bytes(game.home + "/Kestrax/demos/default.zrdemo");
  int riders = 0;
  ASSERT_EQ(1, sscanf(demo.c_str(), "ZR05 %d", &riders)) << demo.substr(0, 40);
  ASSERT_GT(riders, 0);
  size_t at = 0;
  for (int line = 0; line < 2 + 2 * riders; line++) {
    at = demo.find('\n', at);
    ASSERT_NE(std::string::npos, at);
    at++;
  }
  const size_t block = 39 * (size_t)riders;
  ASSERT_EQ(0u, (demo.size() - at) % block);
  const size_t ticks = (demo.size() - at) / block - 1;
  ASSERT_GT(ticks, 0u);

  std::string path = game.home + "/race.raw";
  size_t bytes = read_file_bytes(path).size();
  // Stereo 8-bit at 88320 Hz: 690 frames (1380 bytes) a step of 1/128 s.
  EXPECT_EQ(0u, bytes % 1380) << bytes;
  EXPECT_EQ(ticks, bytes / 1380);
  int status = -1;
  std::string stat = run_command(
      "sox -t raw -r 88320 -e unsigned-integer -b 8 -c 2 '" + path + "' -n stat 2>&1", &status);
  ASSERT_EQ(0, status) << stat;
  at = stat.find("Samples read:");
  ASSERT_NE(std::string::npos, at) << stat;
  EXPECT_EQ(bytes, (size_t)atol(stat.c_str() + at + 13)) << stat;
  at = stat.find("Length (seconds):");
  ASSERT_NE(std::string::npos, at) << stat;
  EXPECT_NEAR((double)bytes / 2 / 88320, atof(stat.c_str() + at + 17), 1e-5) << stat;
}

// The whole game with a full gate: all 40 gates set to Robot and 2 laps on the New Race page
// (through the settings file), the race started from the menus. It runs in real time, some
// seven minutes: "--warp" starts the next race as soon as the leader is in, before the results
// can turn final.
// Offline the board turns final only once every rider is in, so no robot may stay stuck: the
// results come, and "results.txt" lists every robot.
TEST_F(KestraxRunning, AFullGateOfRobotsRidesTwoLapsToTheFinalResults) {
  ASSERT_NE(0u, start());
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
  std::string config_path = game.home + "/Kestrax/config";
  std::string config = read_file_bytes(config_path), edited;
  for (size_t at = 0; at < config.size();) {
    size_t end = config.find('\n', at);
    std::string line = config.substr(at, end - at);
    at = end == std::string::npos ? config.size() : end + 1;
    if (line.rfind("slot", 0) == 0 && line.find('=') != std::string::npos)
      line = line.substr(0, line.find('=')) + "=Robot";
    if (line.rfind("laps=", 0) == 0) line = "laps=2";
    edited += line + "\n";
  }
  ASSERT_TRUE(write_file_bytes(config_path, edited));
  std::string home = game.home;
  // Frames paced by the clock, not locked: a frame of forty riders may outlast a thirtieth of
  // a second, and the race keeps to real time all the same.
  unsigned long window = start({"--lock-fps", "0"}, home);
  ASSERT_NE(0u, window);
  ASSERT_TRUE(start_new_race(window)) << game_log(game);
  // The field rides its two laps in about seven minutes; a frame of forty riders under the
  // sanitizers or on a loaded machine can take longer than the time it simulates, and the race
  // then runs slower than the clock: it is waited for up to half an hour.
  std::string results_path = game.home + "/Kestrax/results.txt", results;
  for (int i = 0; i < 18000 && results.empty(); i++) {
    usleep(100000);
    results = read_file_bytes(results_path);
  }
  ASSERT_FALSE(results.empty()) << "no final results\n" << game_log(game);
  usleep(500000);  // whole
  results = read_file_bytes(results_path);
  EXPECT_NE(std::string::npos, results.find("|Laps=2|Track=rabbithill|")) << results;
  int rows = 0;
  for (size_t at = results.find("Best Time\r\n"); at != std::string::npos;) {
    at = results.find("\r\n", at) + 2;
    size_t end = results.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    rows++;
  }
  EXPECT_EQ(40, rows) << results;
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  expect_orderly_shutdown(wait_game(game, 20));
}

}  // namespace
