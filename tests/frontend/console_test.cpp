// The console: each command once with what it says and changes, the refusals, chat and its
// spam limit, and the history of the chat line.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "frontend/cameras.h"
#include "frontend/console.h"
#include "frontend/frame_loop.h"
#include "frontend/track_list.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "test_keys.h"
#include "ui/settings.h"

namespace {

// Gives each test its own empty home folder, so files saved by one are not found by another. There
// are two ways in: run hands a line straight to submit_chat_line, while type goes through the key
// handler and so also exercises the edit field and the history. The game's globals are not
// restored here, so a test that plants pointers in them has to clear them itself.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string root = make_temp_folder("console-home");
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    home = root + "/Kestrax/";
    mkdir(home.c_str(), 0755);
    set_test_named_keys();
    // A fixed start, well past zero, so that the chat test can move time by hand.
    game_clock = 100;
  }
  // Runs line and returns what it showed ("" = nothing).
  std::string run(const char *line, int *used = nullptr) {
    // An unchanged position means that nothing was said. Otherwise the newest line lies one before
    // message_log_next in the ring; adding kMessageLogLines first keeps the index from going
    // negative at 0. If a command says several things, only the last is returned.
    int before = message_log_next;
    int result = submit_chat_line(line);
    if (used) *used = result;
    if (message_log_next == before) return "";
    return message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines];
  }
  void type(const char *text) {
    // The cast keeps bytes above 127 from reaching the key handler as negative numbers.
    for (const char *c = text; *c; c++) chat_line_key((unsigned char)*c);
    chat_line_key(named_keys.enter);
  }
  std::string home;
};

TEST_F(Console, FieldOfViewReadsANumberAndKeepsItInRange) {
  struct Case {
    const char *line;
    const char *message;
    double fov;
  } cases[] = {
      {"/fov90", "fov set", 90},         {"/fov 95", "fov set", 95},
      {"/fov 500", "fov set", 170},      {"/fov 1", "fov set", 10},
      {"/fov abc", "Usage: fov <degrees>", 10}, {"/fov inf", "Usage: fov <degrees>", 10},
      {"/fov nan", "Usage: fov <degrees>", 10},  {"\\fov 60", "fov set", 60},
  };
  // The cases depend on their order: the refused lines expect 10 because "/fov 1" was clamped to
  // that just before. A refused value still counts as a used line, as the command itself was
  // known.
  for (const Case &c : cases) {
    int used = 0;
    EXPECT_EQ(c.message, run(c.line, &used)) << c.line;
    EXPECT_EQ(1, used) << c.line;
    EXPECT_EQ(c.fov, setting_fov.value) << c.line;
  }
}

TEST_F(Console, CommandsAreMatchedExactlyAndUnknownOnesStayInTheField) {
  spy_mode = 0;
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int used = 1;
  EXPECT_EQ("", run("/TOGGLESPY", &used));
  EXPECT_EQ(0, used);
  // Even one trailing space makes it a different, unknown command.
  EXPECT_EQ("", run("/togglespy ", &used));
  EXPECT_EQ(0, used);
  EXPECT_EQ("Spy mode ON", run("/togglespy"));
  EXPECT_EQ("Spy mode OFF", run("\\togglespy"));
  // Typed rather than run, because the point is what stays in the edit field after enter.
  type("/nosuchcommand");
  EXPECT_STREQ("/nosuchcommand", chat_line.text);
}

TEST_F(Console, TheSmallCommandsSetTheirValues) {
  billboard_optimize_lookahead = 3;
  EXPECT_EQ("Billboard optimization window is now 7", run("/bbopt 7"));
  // "x" is not a number, so the command only reports the 7 set just before.
  EXPECT_EQ("Billboard optimization window is now 7", run("/bbopt x"));
  // Turning the statistics on also clears old maxima, so a planted 55 must be gone.
  render_stat_maxima[2] = 55;
  draw_render_stats = 0;
  EXPECT_EQ("", run("/renderstats"));
  EXPECT_EQ(1, draw_render_stats);
  EXPECT_EQ(0, render_stat_maxima[2]);
  force_track_reload = 0;
  EXPECT_EQ("Track will be reloaded on next restart", run("/forcereload"));
  EXPECT_EQ(1, force_track_reload);
  // Different counts in each slot show the order of the reply: slot 0 is printed as 128 and slot 7
  // as 1. Printing also empties the histogram.
  for (int i = 0; i < 8; i++) frame_time_histogram[i] = i + 1;
  EXPECT_EQ("128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 ", run("/fpshist"));
  EXPECT_EQ(0, frame_time_histogram[7]);
}

TEST_F(Console, TheCameraIsAimedOnlyWithTwoFiniteAngles) {
  int used = 1;
  viewed_bike = 0;
  bike_table[0] = nullptr;
  EXPECT_EQ("", run("/camangle 90 45", &used));
  EXPECT_EQ(0, used);
  bike_table[0] = reinterpret_cast<Bike *>(&used);  // only looked at for being there
  // A turn rate left over from steering has to be cleared together with the aim, or the camera
  // would not rest at the angles given.
  free_camera_yaw_rate = 1;
  EXPECT_EQ("Camera aimed", run("/camangle 90 -45"));
  EXPECT_FLOAT_EQ((float)(M_PI / 2), free_camera_yaw);
  EXPECT_FLOAT_EQ((float)(-M_PI / 4), free_camera_pitch);
  EXPECT_EQ(0, free_camera_yaw_rate);
  // A missing, infinite or NaN angle refuses the whole line: "/camangle 0 nan" must not set the
  // yaw to 0 although its first number is good.
  for (const char *bad : {"/camangle 10", "/camangle inf 0", "/camangle 0 nan", "/camangle"}) {
    EXPECT_EQ("Usage: camangle <yaw> <pitch>", run(bad)) << bad;
    EXPECT_FLOAT_EQ((float)(M_PI / 2), free_camera_yaw) << bad;
  }
  // The slot holds a made-up pointer that no later test may follow as a bike.
  bike_table[0] = nullptr;
}

TEST_F(Console, ThePipeTakesTheNumbersGivenAndTheClassDefaults) {
  // The spread of the built-in four-stroke pipe: with "0.918" the 3-foot pipe's tap 14 would
  // lie one sample off.
  const float kBuiltinSpread = 0.9182071685791016f;
  int used = 1;
  viewed_bike = 0;
  bike_table[0] = nullptr;
  EXPECT_EQ("", run("/pipe", &used));
  EXPECT_EQ(0, used);
  // The world is made before the first bike and taken down after the last one is destroyed.
  ASSERT_TRUE(physics_world_create());
  struct Case {
    const char *model, *line;
    float length, spread, gain;
    int first, last;
  } cases[] = {
      {"crf450(2011)", "/pipe", 5.0f, kBuiltinSpread, -0.85f, 0, 15},
      {"crf450(2011)", "/pipe 3", 3, kBuiltinSpread, -0.85f, 0, 15},
      {"crf450(2011)", "/pipe 3 0.5 -0.5 4 9", 3, 0.5f, -0.5f, 4, 9},
      {"crf450(2011)", "/pipe 4 inf", 4, kBuiltinSpread, -0.85f, 0, 15},
      {"crf450(2011)", "/pipe 1e30 1 1 -50 9999", 1e30f, 1, 1, -50, 9999},
      {"no such 125", "/pipe", 1.75f, 0.3f, -0.75f, 0, 15},
      {"no such 125", "/pipe 2", 2, 0.3f, -0.75f, 0, 15},
  };
  // Each line is checked against taps built from the numbers it should come down to. Numbers left
  // out, or not finite, come from the bike's class: "/pipe 3" keeps the four-stroke spread and
  // gain with taps 0 to 15, and "/pipe 4 inf" keeps the length 4 but not the infinite spread. An
  // unknown model counts as a 125 and gets that class's defaults.
  for (const Case &c : cases) {
    Bike *bike = create_bike(c.model, 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_table[0] = bike;
    ASSERT_STREQ(strstr(c.model, "450") ? "450f" : "125", bike_model_class(bike));
    EngineSoundDef &got = engine_sounds[0].definition;
    // Cleared for each case, so taps left by the one before can't pass for this one's.
    got = EngineSoundDef{};
    EXPECT_EQ("Pipe updated", run(c.line)) << c.line;
    // The same function builds the expected taps, so this checks the reading of the numbers and
    // the defaults, not the tap arithmetic itself.
    EngineSoundDef want = {};
    engine_sound_set_pipe_taps(&want, c.length, c.spread, c.gain, c.first, c.last);
    for (int t = 0; t < kEngineTaps; t++) {
      EXPECT_EQ(want.tap_delays[t], got.tap_delays[t]) << c.line << " tap " << t;
      EXPECT_EQ(want.tap_gains[t], got.tap_gains[t]) << c.line << " tap " << t;
      // Every tap reads inside the ring.
      EXPECT_GE(got.tap_delays[t], 0) << c.line;
      EXPECT_LE(got.tap_delays[t], kEngineRingSize) << c.line;
    }
    destroy_bike(bike);
  }
  // The slot still points at the last bike, which is already destroyed.
  bike_table[0] = nullptr;
  physics_world_destroy();
}

TEST_F(Console, TheDemoNameIsOnePlainWordWithItsExtension) {
  demo_save_name[0] = 0;
  EXPECT_EQ("Not currently recording a demo", run("/namedemo race"));
  int dummy;
  demo_record_file = reinterpret_cast<VfsFile *>(&dummy);  // only looked at for being there
  time_trial_mode = 0;
  // Only the first word counts and the extension is added, giving "my.zrdemo"; a name that already
  // has the extension, as below, doesn't get it twice.
  EXPECT_EQ("Demo name updated", run("/namedemo my race"));
  EXPECT_STREQ("my.zrdemo", demo_save_name);
  EXPECT_EQ("Demo name updated", run("/namedemo best.zrdemo"));
  EXPECT_STREQ("best.zrdemo", demo_save_name);
  for (const char *bad : {"/namedemo ../../escape", "/namedemo sub/name", "/namedemo a\\b"}) {
    EXPECT_EQ("Demo name must be a plain file name", run(bad)) << bad;
    EXPECT_STREQ("best.zrdemo", demo_save_name) << bad;
  }
  std::string long_line = "/namedemo " + std::string(1020, 'n');
  EXPECT_EQ("Name too long", run(long_line.c_str()));
  // In time trial mode the command answers as if nothing were recorded, even though a record file
  // is set.
  time_trial_mode = 1;
  EXPECT_EQ("Not currently recording a demo", run("/namedemo other"));
  time_trial_mode = 0;
  // Taken out again because it points at a local variable, not at an open file.
  demo_record_file = nullptr;
}

TEST_F(Console, SetupsAreWrittenAndReadUnderPlainNames) {
  setting_stability.value = 42;
  // The spaces around the name are not part of it: the file is "setups/mine".
  EXPECT_EQ("Setup written", run("/writesetup  mine  "));
  EXPECT_NE("", read_file_bytes(home + "setups/mine"));
  // Changed after writing, so the 42 expected below can only have come from the file.
  setting_stability.value = 7;
  net_resend_client_info = 0;
  EXPECT_EQ("Setup updated", run("/readsetup mine"));
  EXPECT_EQ(42, setting_stability.value);
  // Reading a setup changes the rider's settings, so the client info is marked to be sent again.
  EXPECT_EQ(1, net_resend_client_info);
  EXPECT_EQ("Error reading setup", run("/readsetup missing"));
  for (const char *bad : {"/readsetup ../config", "/readsetup a/b"})
    EXPECT_EQ("Error reading setup", run(bad)) << bad;
  for (const char *bad : {"/writesetup ../config", "/writesetup a\\b", "/writesetup"})
    EXPECT_EQ("Setup name must be a plain file name", run(bad)) << bad;
  // A folder in the setup's place cannot be replaced: no "Setup written".
  ASSERT_EQ(0, mkdir((home + "setups/again").c_str(), 0755));
  EXPECT_EQ("Could not write the setup \"setups/again\"", run("/writesetup again"));
}

TEST_F(Console, TrackInfoIsWrittenForTheLoadedTrackOnly) {
  track_dir = nullptr;
  track_long_name = nullptr;
  EXPECT_EQ("", run("/savetrackinfo"));
  track_dir = "rabbithill";
  track_long_name = "Rabbit Hill";
  first_lap_length = 12;
  normal_lap_length = 34;
  // Different bytes in each place show the order and the leading zeros of the hash: 0, 13, 26
  // print as 000d1a, and the last, 19 * 13 = 247, as f7.
  for (int i = 0; i < 20; i++) track_digest.bytes[i] = (uint8_t)(i * 13);
  // The long name is the Track choice's item at the folder's place in the track list; a folder
  // that is not listed stands for itself.
  static const char *folders[2] = {"hillside", "rabbithill"};
  static const char *long_names[2] = {"Hillside", "Rabbit Hill Practice"};
  // The track list is pointed at this test's tables, so the real one is kept to be put back at the
  // end.
  const char **saved_folders = track_folders, **saved_long_names = track_long_names;
  const int saved_count = track_count;
  ChoiceWidget saved_track = setting_track;
  track_folders = folders;
  track_long_names = long_names;
  track_count = 2;
  setting_track = make_choice("Track", long_names, 2, 0);
  struct Case {
    int listed;
    const char *long_name;
  } cases[] = {{2, "Rabbit Hill Practice"}, {1, "rabbithill"}};
  // With a count of 2, "rabbithill" is found at place 1 and gets that place's long name. With a
  // count of 1, the same entry lies past the end of the list, so the folder name is written
  // instead. In neither case is track_long_name, "Rabbit Hill", what goes into the file.
  for (const Case &c : cases) {
    track_count = c.listed;
    EXPECT_EQ("Track info saved to rabbithill.trackinfo", run("/savetrackinfo"));
    EXPECT_EQ("dir=rabbithill\nlongname=" + std::string(c.long_name) +
                  "\nfirstlap=12\nnormallap=34\n"
                  "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n",
              read_file_bytes(home + "rabbithill.trackinfo"));
  }
  // Folders of tracks with names as long as the file system takes for the file ("tracks/" and
  // 234 to 241 bytes, 244 to 251 with ".trackinfo").
  track_count = 0;
  for (size_t length : {234, 241}) {
    std::string folder = "tracks/" + std::string(length, 'h');
    // Only a pointer is kept, so the string must outlive the command that reads it.
    track_dir = folder.c_str();
    std::string said = "Track info saved to " + folder + ".trackinfo";
    // The message log cuts long lines, leaving one byte of its line size for the closing zero, so
    // the expected text is cut the same way.
    EXPECT_EQ(said.substr(0, kMessageLogLineSize - 1), run("/savetrackinfo")) << length;
    // Position 0 means the file starts with this line; a missing file or a shortened folder name
    // would fail.
    EXPECT_EQ(0u, read_file_bytes(home + folder + ".trackinfo").find("dir=" + folder + "\n"));
  }
  // A save that fails says why, whether the file cannot be opened (its folder is a plain file)
  // or cannot be put in place (a folder stands there). A long name is cut to keep the reason on
  // the line.
  std::string folder = "tracks/" + std::string(241, 'h');
  // A plain file where "plain/hill" needs a folder makes opening the output fail.
  ASSERT_TRUE(write_file_bytes(home + "plain", "not a folder"));
  struct Failure {
    std::string dir;
    bool folder_in_place;
    std::string said;
  } failures[] = {
      {"plain/hill", false, "Can't save plain/hill.trackinfo: Not a directory"},
      {"rabbithill", true, "Can't save rabbithill.trackinfo: Is a directory"},
      {folder, true, "Can't save " + folder.substr(0, 60) + ".trackinfo: Is a directory"},
  };
  for (const Failure &f : failures) {
    track_dir = f.dir.c_str();
    std::string file = home + f.dir + ".trackinfo";
    // Earlier saves left plain files under these names, so the file is removed before a folder can
    // take its place.
    if (f.folder_in_place) {
      remove(file.c_str());
      ASSERT_EQ(0, mkdir(file.c_str(), 0755)) << file;
    }
    EXPECT_EQ(f.said, run("/savetrackinfo"));
    if (f.folder_in_place) {
      // The folder in the way must still be empty: the failed save left nothing inside it.
      EXPECT_EQ("", folder_names(file));
    }
  }
  // A folder at the top that is a link to itself says why as well; a track's folder that is a
  // link is refused by the file layer, which says so, once.
  ASSERT_EQ(0, symlink("circle", (home + "circle").c_str()));
  ASSERT_EQ(0, symlink(".", (home + "rabbithill").c_str()));
  struct Link {
    const char *dir, *said;
  } links[] = {
      {"circle/hill", "Can't save circle/hill.trackinfo: Too many levels of symbolic links"},
      {"rabbithill/hill", "Can't write 'rabbithill/hill.trackinfo': 'rabbithill' is a link, "
                          "which the game never writes through"},
  };
  for (const Link &l : links) {
    track_dir = l.dir;
    int before = message_log_next;
    EXPECT_EQ(l.said, run("/savetrackinfo"));
    // Exactly one line: once the file layer has given its reason, the command must not add a
    // second message.
    EXPECT_EQ(1, message_log_next - before) << l.dir;
  }
  // The globals must stop pointing at this test's tables and strings before it ends.
  track_folders = saved_folders;
  track_long_names = saved_long_names;
  track_count = saved_count;
  setting_track = saved_track;
  track_dir = nullptr;
  track_long_name = nullptr;
}

TEST_F(Console, ChatNeedsAConnectionAndTwoSecondsBetweenLines) {
  // With the clock at 100 the first line is far outside the two seconds. It is refused for lack of
  // a connection, but it still starts the wait.
  last_chat_time = 0;
  int used = 0;
  EXPECT_EQ("Not connected to server", run("hello", &used));
  EXPECT_EQ(1, used);
  game_clock += 1;
  // Sent at 101, one second after "hello", so it is refused and stays in the field for another
  // try.
  type("again");
  EXPECT_STREQ("again", chat_line.text);
  EXPECT_EQ("No one likes a spammer",
            std::string(message_log_lines[(message_log_next + kMessageLogLines - 1) %
                                          kMessageLogLines]));
  // Now 102.5, which is 2.5 seconds after "hello" but only 1.5 after the refused try: a refusal
  // must not restart the wait.
  game_clock += 1.5;
  // Types nothing and only presses enter, which sends the "again" still in the field.
  type("");
  EXPECT_STREQ("", chat_line.text);
}

TEST_F(Console, TheHistoryBringsBackEarlierLines) {
  char line[16];
  for (int i = 0; i < 12; i++) {
    snprintf(line, sizeof line, "/bbopt %d", i);
    type(line);
  }
  EXPECT_STREQ("", chat_line.text);
  chat_line_key(named_keys.up);
  // The second step back reaches the line before the newest, "/bbopt 10". The cursor goes to its
  // end, after 9 characters.
  chat_line_key(named_keys.up);
  EXPECT_STREQ("/bbopt 10", chat_line.text);
  EXPECT_EQ(9, chat_line.cursor);
  chat_line_key(named_keys.down);
  chat_line_key(named_keys.down);
  // One step more than the two taken up: the index must stop at 0, the empty new line, and not go
  // below it.
  chat_line_key(named_keys.down);
  EXPECT_EQ(0, chat_history_index);
  EXPECT_STREQ("", chat_line.text);
  // More presses than there is room to scroll, so the view stops at 950. One page down must then
  // move it at once, which shows that the extra presses were not counted.
  for (int i = 0; i < 1000; i++) chat_line_key(named_keys.page_up);
  EXPECT_EQ(950, console_scroll);
  chat_line_key(named_keys.page_down);
  EXPECT_EQ(949, console_scroll);
}

}  // namespace
