// The command line in the game's own process: the option matcher and what the options set.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "services/settings.h"
#include "terrain/terrain.h"
#include "ui/settings.h"

namespace {

// An argument vector that the parser may write into (as it does to hide a password).
struct Args {
  // Owns the bytes that argv points into, so it must live as long as any pointer taken from argv.
  std::vector<std::string> text;
  std::vector<char *> argv;
  // The program name goes in before any pointer is taken, because inserting into the vector moves
  // the strings and would leave earlier pointers dangling. The closing null matches what main
  // receives, and text must not grow after this.
  explicit Args(std::vector<std::string> args) : text(std::move(args)) {
    text.insert(text.begin(), "kestrax");
    for (std::string &t : text) argv.push_back(&t[0]);
    argv.push_back(nullptr);
  }
  // Counts the program name but not the closing null: one argument gives 2, while argv has 3
  // entries.
  int argc() const { return (int)text.size(); }
};

// Clears the three pointers an earlier case may have set, so a result can only come from this
// parse. Other globals, such as texture_detail or xres, keep their values between calls.
int parse(Args &args, RunOptions *options) {
  run_options_defaults(options);
  demo_path = nullptr;
  track_dir = nullptr;
  net_server_address = nullptr;
  return parse_command_line(args.argc(), args.argv.data(), options);
}

TEST(MatchOption, ValueFormsFlagsAndTheEndOfOptions) {
  struct Case {
    std::vector<std::string> args;
    const char *name;
    int value_option;
    int matched;
    const char *value;  // expected value, "(null)" for a null value
    int remaining_after;
    int options_ended;
  } cases[] = {
      {{"--track", "hill"}, "--track", 1, 1, "hill", 0, 0},
      {{"--track=hill", "x"}, "--track", 1, 1, "hill", 1, 0},
      {{"--track=", "x"}, "--track", 1, 1, "", 1, 0},
      {{"--track"}, "--track", 1, 1, "(null)", 0, 0},           // value missing at the end
      {{"--trackx=1"}, "--track", 1, 0, nullptr, 1, 0},         // longer name: no match
      {{"--Track", "a"}, "--track", 1, 0, nullptr, 2, 0},       // names are case-sensitive
      {{"--", "--track", "a"}, "--track", 1, 0, nullptr, 2, 1},  // "--" consumed, no match
      {{"--warp"}, "--warp", 0, 1, nullptr, 0, 0},
      {{"--warp=1"}, "--warp", 0, 0, nullptr, 1, 0},            // a flag takes no value
      {{"--", "--warp"}, "--warp", 0, 0, nullptr, 2, 0},        // only value options end them
  };
  for (const Case &c : cases) {
    Args args(c.args);
    ArgCursor cursor;
    arg_cursor_init(&cursor, args.argc(), args.argv.data());
    // A marker that is neither null nor an expected value: "--track" with nothing after it must
    // overwrite it with null to compare equal to "(null)".
    char *value = (char *)"untouched";
    // A null value pointer is what marks the option as a flag; the same call with a pointer asks
    // for a value.
    int matched = match_option(&cursor, c.name, c.value_option ? &value : nullptr);
    std::string label = c.args[0] + " against " + c.name;
    EXPECT_EQ(c.matched, matched) << label;
    EXPECT_EQ(c.remaining_after, cursor.remaining) << label;
    EXPECT_EQ(c.options_ended, cursor.options_ended) << label;
    if (c.matched && c.value_option) {
      EXPECT_STREQ(c.value, value ? value : "(null)") << label;
    }
  }
}

TEST(MatchOption, NothingLeftOrOptionsEndedMatchesNothing) {
  Args args({"--warp"});
  ArgCursor cursor;
  // The count alone decides here: argv still holds "--warp", but with a count of 0 it must not be
  // looked at.
  arg_cursor_init(&cursor, 0, args.argv.data());
  EXPECT_EQ(0, match_option(&cursor, "--warp", nullptr));
  arg_cursor_init(&cursor, args.argc(), args.argv.data());
  cursor.options_ended = 1;
  EXPECT_EQ(0, match_option(&cursor, "--warp", nullptr));
  EXPECT_EQ(1, cursor.remaining);
}

TEST(CommandLine, ClampsAndStoresValues) {
  RunOptions o;
  Args a({"--texture-detail", "9", "--lock-fps=5000", "--fake-loss", "250", "--depth", "32",
          "--chase-center", "1,2.5,-3", "--hidden-hud", "--nosound"});
  ASSERT_EQ(kCommandLineGoOn, parse(a, &o));
  // The 9 is clamped to 4, and the lowest ground texture level follows it. Further down, 5000
  // becomes 1000 and 250 percent becomes 100.
  EXPECT_EQ(4, texture_detail);
  EXPECT_EQ(4, ground_texture_lowest_level);
  EXPECT_EQ(1000.0f, o.lock_fps);
  EXPECT_EQ(100, fake_loss_percent);
  EXPECT_EQ(32, o.window_colour_bits);
  EXPECT_EQ(2.5f, o.chase_center[1]);
  EXPECT_EQ(-3.0f, o.chase_center[2]);
  EXPECT_EQ(0, o.show_hud);
  EXPECT_EQ(1, o.no_sound);
  // No argument touches this one, so it shows that the default from run_options_defaults survives
  // the parse.
  EXPECT_EQ(1, o.show_paused);

  // A lock below one frame a second would run hundreds of steps a frame; 0 leaves it off.
  Args slow({"--lock-fps", "0.001"});
  ASSERT_EQ(kCommandLineGoOn, parse(slow, &o));
  EXPECT_EQ(1.0f, o.lock_fps);
  Args off({"--lock-fps", "0"});
  ASSERT_EQ(kCommandLineGoOn, parse(off, &o));
  EXPECT_EQ(0.0f, o.lock_fps);
  // The value starts with a dash and is still taken as the value of --detail, not as another
  // option. A negative detail must leave the tolerance above zero.
  Args flat({"--detail", "-2"});
  ASSERT_EQ(kCommandLineGoOn, parse(flat, &o));
  EXPECT_GT(terrain_lod_tolerance, 0.0f);
}

TEST(CommandLine, UncheckedValuesLeaveTheSetting) {
  RunOptions o;
  // Set beforehand because "wide" is not a number and must leave 640 alone. The parse still goes
  // on to the next option, so the height becomes 600.
  xres = 640;
  Args a({"--width", "wide", "--height=600"});
  ASSERT_EQ(kCommandLineGoOn, parse(a, &o));
  EXPECT_EQ(640, xres);
  EXPECT_EQ(600, yres);
}

TEST(CommandLine, ConnectSkipsTheSchemeOnlyAtTheStart) {
  RunOptions o;
  // Only the leading "kestrax:" is dropped; the colon before the port stays. The second address
  // has the same text in its middle and must come through whole.
  Args a({"--connect", "kestrax:race.example:19800"});
  ASSERT_EQ(kCommandLineGoOn, parse(a, &o));
  EXPECT_STREQ("race.example:19800", net_server_address);
  Args b({"--connect=host.kestrax:1"});
  ASSERT_EQ(kCommandLineGoOn, parse(b, &o));
  EXPECT_STREQ("host.kestrax:1", net_server_address);
}

TEST(CommandLine, TrackTakesEitherValueForm) {
  RunOptions o;
  Args a({"--track=hill"});
  ASSERT_EQ(kCommandLineGoOn, parse(a, &o));
  EXPECT_STREQ("hill", track_dir);
  Args b({"--track", "hill"});
  ASSERT_EQ(kCommandLineGoOn, parse(b, &o));
  EXPECT_STREQ("hill", track_dir);
}

TEST(CommandLine, PasswordIsKeptButWipedFromTheArguments) {
  RunOptions o;
  // Both value forms are given, so argv[2] is the separate value and argv[3] is option and value
  // in one string. The later password wins, yet the earlier one must be wiped too. As net_password
  // still reads "swordfish" after the wipe, it can't point at the argument's own bytes.
  Args a({"--password", "hunter2", "--password=swordfish"});
  ASSERT_EQ(kCommandLineGoOn, parse(a, &o));
  EXPECT_STREQ("swordfish", net_password);
  EXPECT_EQ(nullptr, strstr(a.argv[2], "hunter2"));
  EXPECT_EQ(nullptr, strstr(a.argv[3], "swordfish"));
}

TEST(CommandLine, AfterTheEndOfOptionsEveryArgumentIsAFile) {
  RunOptions o;
  // The leading dash would make this look like an option; the "--" before it turns it into a file
  // name.
  Args a({"--nosound", "--", "-odd.zrdemo"});
  ASSERT_EQ(kCommandLineGoOn, parse(a, &o));
  EXPECT_STREQ("-odd.zrdemo", demo_path);
  Args b({"race.zrdemo"});
  ASSERT_EQ(kCommandLineGoOn, parse(b, &o));
  EXPECT_STREQ("race.zrdemo", demo_path);
}

}  // namespace
