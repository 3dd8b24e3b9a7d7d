// Demos through the whole race: a recorded race read back by the test's own reader of the file
// format, played back frame for frame, seeking back and forth, an old 26-byte demo, hostile
// files refused, the default demo named, and the frame history's lookups.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "race/demo.h"
#include "race/net_client.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race_fixture.h"
#include "scripted_rider.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/bike_frame.h"
#include "support/frame_compare.h"
#include "support/test_files.h"

namespace {

const int kUse = (use_race_environment(), 0);

// A demo file as the format describes it, read without the game's reader.
struct DemoBytes {
  std::string bytes;
  int version = 0, riders = 0, time_limit = 0, laps = 0, start_tick = 0;
  std::string track;
  std::vector<std::string> rider_lines;
  size_t offset = 0;  // of block 0
  int frame_size() const { return version == 4 ? 26 : 39; }
  int blocks() const { return (int)((bytes.size() - offset) / (riders * frame_size())); }
  const uint8_t *frame(int block, int rider) const {
    return (const uint8_t *)bytes.data() + offset + ((size_t)block * riders + rider) * frame_size();
  }
};

std::string next_line(const std::string &bytes, size_t *at) {
  size_t end = bytes.find('\n', *at);
  if (end == std::string::npos) return "";
  std::string line = bytes.substr(*at, end - *at);
  *at = end + 1;
  return line;
}

DemoBytes read_demo(const std::string &path) {
  DemoBytes d;
  d.bytes = read_file_bytes(path);
  size_t at = 0;
  std::string first = next_line(d.bytes, &at);
  sscanf(first.c_str(), "ZR%d %d %d %d %d", &d.version, &d.riders, &d.time_limit, &d.laps,
         &d.start_tick);
  d.track = next_line(d.bytes, &at);
  for (int r = 0; r < 2 * d.riders; r++) d.rider_lines.push_back(next_line(d.bytes, &at));
  d.offset = at;
  return d;
}

const std::string kDefaultDemo = "demos/default.zrdemo";

// The rider, then a robot: a race recorded to the default demo from set-up until a second after
// the rider's fourth gate pass, with its results: the running order with every rider's gate
// ticks.
struct Recording {
  DemoBytes demo;
  std::string results;
  std::vector<int> rider_gate_ticks;
  int end_tick = 0;
};

std::string race_results() {
  std::string out;
  for (int r = 0; r < running_order_count; r++) {
    const Bike *bike = bike_table[running_order[r].slot];
    out += std::to_string(running_order[r].slot) + ":";
    for (int k = 0; bike && k < bike->gates_passed; k++)
      out += " " + std::to_string(bike_gate_tick(bike, k));
    out += "\n";
  }
  return out;
}

Recording record_race() {
  Recording out;
  run_command("rm -rf '" + home_file("demos") + "'");
  race_clock.tick = 0;  // set-up draws its random numbers from the clock of the last race
  demo_path = nullptr;
  Lineup lineup({PARTICIPANT_HUMAN, PARTICIPANT_ROBOT});
  EXPECT_TRUE(race_harness_setup_demos(lineup.codes, 0, 1, 0, 1, 1));
  EXPECT_NE(demo_record_file, nullptr);
  ScriptedRider rider;
  Bike *bike = bike_table[0];
  for (int t = 0; t < 20000 && bike->gates_passed < 4; t++)
    race_harness_run(1, scripted_rider_controls, &rider);
  EXPECT_EQ(bike->gates_passed, 4);
  race_harness_run(128, scripted_rider_controls, &rider);
  for (int k = 0; k < bike->gates_passed; k++)
    out.rider_gate_ticks.push_back(bike_gate_tick(bike, k));
  out.end_tick = race_clock.tick;
  demo_close_recording();
  out.demo = read_demo(home_file(kDefaultDemo));
  out.results = race_results();
  return out;
}

const Recording &first_recording() {
  static Recording r = record_race();
  return r;
}

// Plays the demo at path (the default demo when empty) with an empty lineup: demo riders on
// every gate.
int play(const std::string &path) {
  static std::string keep;
  keep = path;
  demo_path = path.empty() ? nullptr : keep.c_str();
  Lineup empty({});
  int ok = race_harness_setup_demos(empty.codes, 1, 0, 0, 1000, 1);
  demo_path = nullptr;
  return ok && demo_play_file != nullptr;
}

// What differs between the live bikes and block k of the demo, empty when they agree.
std::string bikes_against_block(const DemoBytes &d, int k) {
  std::string out;
  for (int r = 0; r < d.riders; r++) {
    const Bike *bike = bike_table[r];
    if (!bike) return "no bike " + std::to_string(r);
    uint8_t live[kBikeFrameBytes];
    pack_bike_frame(bike, live);
    const uint8_t *want = d.frame(k, r);
    std::string apart = frame_fields_apart(live, want);
    // The gear and the crash flag exactly; the time off the bike comes back within a step; the
    // feet of a replayed bike may stay down a tick longer than the ridden one's.
    int byte_live = live[kFrameRiderByte], byte_want = want[kFrameRiderByte];
    if ((byte_live & 7) != (byte_want & 7) || abs((byte_live >> 4) - (byte_want >> 4)) > 1)
      apart += "36:" + std::to_string(byte_want) + "/" + std::to_string(byte_live);
    if (!apart.empty()) out += "rider " + std::to_string(r) + ": " + apart;
  }
  return out;
}

TEST(Demo, ARecordedRaceHasTheHeaderAndABlockPerTick) {
  const Recording &rec = first_recording();
  const DemoBytes &d = rec.demo;
  EXPECT_EQ(d.version, 5);
  EXPECT_EQ(d.riders, 2);
  EXPECT_EQ(d.time_limit, 0);
  EXPECT_EQ(d.laps, 1);
  EXPECT_EQ(d.start_tick, race_clock.start_tick);
  EXPECT_EQ(d.track, "rabbithill");
  EXPECT_EQ(d.rider_lines[0].substr(0, 13), "crf450(2011)|");
  EXPECT_EQ(d.rider_lines[1], "7");
  EXPECT_EQ(std::count(d.rider_lines[2].begin(), d.rider_lines[2].end(), '|'), 4);
  // Block 0 from set-up, then one per tick.
  EXPECT_EQ((d.bytes.size() - d.offset) % (2 * 39), 0u);
  EXPECT_EQ(d.blocks(), rec.end_tick + 1);
}

// The rider alone over one lap to the finish: its demo and "results.txt" without the date.
std::pair<std::string, std::string> race_to_the_finish() {
  run_command("rm -rf '" + home_file("demos") + "' '" + home_file("results.txt") + "'");
  race_clock.tick = 0;
  Lineup rider({PARTICIPANT_HUMAN});
  EXPECT_TRUE(race_harness_setup_demos(rider.codes, 0, 1, 0, 1, 1));
  ScriptedRider script;
  race_harness_run(40000, scripted_rider_controls, &script);
  EXPECT_EQ(results_final, 1);
  demo_close_recording();
  std::string results = read_file_bytes(home_file("results.txt"));
  size_t date = results.find("|Date=");
  EXPECT_NE(date, std::string::npos);
  if (date != std::string::npos) results.erase(date, results.find('\r', date) - date);
  return {read_file_bytes(home_file(kDefaultDemo)), results};
}

TEST(Demo, TwoIdenticalRacesWriteTheSameDemoAndResults) {
  const Recording &a = first_recording();
  Recording b = record_race();
  EXPECT_EQ(a.demo.bytes.size(), b.demo.bytes.size());
  EXPECT_TRUE(a.demo.bytes == b.demo.bytes);
  EXPECT_EQ(a.results, b.results);
  auto first = race_to_the_finish(), second = race_to_the_finish();
  EXPECT_GT(first.first.size(), 1000u);
  EXPECT_TRUE(first.first == second.first);
  EXPECT_FALSE(first.second.empty());
  EXPECT_EQ(first.second, second.second);
}

TEST(Demo, PlaybackPosesEveryRiderAsRecordedOnEveryTick) {
  const Recording &rec = first_recording();
  const DemoBytes &d = rec.demo;
  ASSERT_TRUE(write_file_bytes(home_file(kDefaultDemo), d.bytes));
  ASSERT_TRUE(play(""));
  ASSERT_EQ(demo_rider_count, 2);
  EXPECT_EQ(race_clock.start_tick, d.start_tick);
  EXPECT_EQ(race_clock.laps, 1);
  for (int r = 0; r < 2; r++) ASSERT_EQ(bike_kinds[r], BIKE_REMOTE);
  int bad = 0;
  for (int k = 0; k < d.blocks(); k++) {
    if (k > 0) race_tick();
    ASSERT_EQ(race_clock.tick, k);
    std::string apart = bikes_against_block(d, k);
    if (!apart.empty() && bad++ < 5) ADD_FAILURE() << "tick " << k << ": " << apart;
  }
  EXPECT_EQ(bad, 0);
  // Past the end the riders keep their last pose.
  race_tick();
  EXPECT_EQ(bikes_against_block(d, d.blocks() - 1), "");
  // The replayed rider passed its gates within a tick of the race: a replayed pass is seen on
  // the tick after the pose that makes it.
  Bike *bike = bike_table[0];
  ASSERT_EQ(bike->gates_passed, (int)rec.rider_gate_ticks.size());
  for (int k = 0; k < bike->gates_passed; k++)
    EXPECT_NEAR(bike_gate_tick(bike, k), rec.rider_gate_ticks[k], 1) << "pass " << k;
}

TEST(Demo, SeekingBackTakesBackLaterGatePassesAndStaysInStep) {
  const Recording &rec = first_recording();
  const DemoBytes &d = rec.demo;
  ASSERT_TRUE(write_file_bytes(home_file(kDefaultDemo), d.bytes));
  ASSERT_TRUE(play(""));
  Bike *bike = bike_table[0];
  // One second after the rider's third pass.
  int pass = rec.rider_gate_ticks[2];
  while (race_clock.tick < pass + 128) race_tick();
  ASSERT_EQ(bike->gates_passed, 3);
  demo_seek_playback(-2);
  EXPECT_EQ(race_clock.tick, pass + 128 - 256);
  EXPECT_EQ(bike->gates_passed, 2);
  EXPECT_EQ(results_final, 0);
  EXPECT_EQ(bikes_against_block(d, race_clock.tick), "");
  // Playing on passes the gate again on the same tick.
  while (race_clock.tick < pass + 4) {
    race_tick();
    ASSERT_EQ(bikes_against_block(d, race_clock.tick), "") << race_clock.tick;
  }
  EXPECT_EQ(bike->gates_passed, 3);
  EXPECT_NEAR(bike_gate_tick(bike, 2), pass, 1);
  // A skip moves a second on, in step; a skip past the end changes nothing.
  int before = race_clock.tick;
  demo_seek_playback(1);
  EXPECT_EQ(race_clock.tick, before + 128);
  EXPECT_EQ(bikes_against_block(d, race_clock.tick), "");
  before = race_clock.tick;
  demo_seek_playback(100000);
  EXPECT_EQ(race_clock.tick, before);
  // Nothing moves while a race is recorded or a bike is ridden here.
  bike_kinds[1] = BIKE_ROBOT;
  demo_seek_playback(-1);
  EXPECT_EQ(race_clock.tick, before);
  bike_kinds[1] = BIKE_REMOTE;
}

TEST(Demo, AnOldDemoPlaysWithItsShorterFrames) {
  const DemoBytes &d = first_recording().demo;
  // The same race in the old form: no start tick in the header, no rider pose in the frames.
  std::string old = "ZR04 " + std::to_string(d.riders) + " 0 1\nrabbithill\n";
  for (const std::string &line : d.rider_lines) old += line + "\n";
  for (int k = 0; k < d.blocks(); k++) {
    for (int r = 0; r < d.riders; r++) {
      const uint8_t *f = d.frame(k, r);
      old.append((const char *)f, 20);
      old += (char)128;  // halfway along the slide
      old.append((const char *)f + 34, 5);
    }
  }
  std::string path = home_file("old.zrdemo");
  ASSERT_TRUE(write_file_bytes(path, old));
  ASSERT_TRUE(play(path));
  EXPECT_EQ(demo_version, 4);
  EXPECT_EQ(race_clock.start_tick, 1792);
  auto frame_bytes_match = [&](int k) {
    std::string out;
    for (int r = 0; r < d.riders; r++) {
      uint8_t live[kBikeFrameBytes], want[kBikeFrameBytes];
      pack_bike_frame(bike_table[r], live);
      memcpy(want, d.frame(k, r), kBikeFrameBytes);
      // The rider sits on its seat with the frame's turn: compare the frame and the bike only.
      memcpy(want + kFrameRiderOffset, live + kFrameRiderOffset, 14);
      out += frame_fields_apart(live, want);
    }
    return out;
  };
  for (int k = 1; k < 600; k++) {
    race_tick();
    ASSERT_EQ(frame_bytes_match(k), "") << "tick " << k;
  }
  // Seeking steps over riders x 26 bytes per tick.
  demo_seek_playback(2);
  EXPECT_EQ(race_clock.tick, 599 + 256);
  EXPECT_EQ(frame_bytes_match(race_clock.tick), "");
}

const char *last_message() {
  return message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines];
}

TEST(Demo, HostileDemosAreRefusedWithTheReason) {
  std::string good = "ZR05 1 0 1 1792\nrabbithill\ncrf450(2011)||||\n7\n";
  struct Case {
    const char *what;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"empty", "", "bad header"},
      {"cut in the first line", "ZR05 1 0", "bad header"},
      {"cut in a rider line", "ZR05 1 0 1 1792\nrabbithill\ncrf450(2011)|", "bad header"},
      {"another tag", "XX05 1 0 1 1792\nrabbithill\n", "not a demo"},
      {"another version", "ZR06 1 0 1 1792\nrabbithill\n", "not a demo"},
      {"too few values", "ZR05 1\nrabbithill\n", "not a demo"},
      {"too many riders", "ZR05 161 0 1 1792\nrabbithill\n", "too many riders"},
      {"negative riders", "ZR05 -1 0 1 1792\nrabbithill\n", "number of riders is negative"},
      {"riders below a long", "ZR05 -99999999999999999999 0 1 1792\nrabbithill\n",
       "number of riders is negative"},
      {"huge riders", "ZR05 2147483647 0 1 1792\nrabbithill\n", "too many riders"},
      {"negative time limit", "ZR05 1 -1 1 1792\nrabbithill\n", "time limit"},
      {"time limit beyond an int", "ZR05 1 2147483648 1 1792\nrabbithill\n", "time limit"},
      {"huge laps", "ZR05 1 0 2147483647 1792\nrabbithill\n", "laps"},
      {"lowest laps", "ZR05 1 0 -2147483648 1792\nrabbithill\n", "laps"},
      {"laps that would wrap to 1", "ZR05 1 0 4294967297 1792\nrabbithill\n", "laps"},
      {"huge start tick", "ZR05 1 0 1 2147483647\nrabbithill\n", "start tick"},
      {"negative start tick", "ZR05 1 0 1 -2147483648\nrabbithill\n", "start tick"},
      {"track climbing out", "ZR05 1 0 1\n../rabbithill\ncrf450(2011)||||\n7\n", "not installed"},
      {"absolute track", "ZR05 1 0 1\n/tmp\ncrf450(2011)||||\n7\n", "not installed"},
      {"no such track", "ZR05 1 0 1\nnowhere\ncrf450(2011)||||\n7\n", "not installed"},
      {"long line", "ZR05 1 0 1\n" + std::string(2000, 'a') + "\n", "bad header"},
      {"zero byte", std::string("ZR05 1 0 1\nrabbit\0hill\n", 23), "bad header"},
  };
  // A deep folder, as a player's home may be: the on-screen line still ends with the reason.
  std::string folder = make_temp_folder("hostile-demo") + "/" + std::string(150, 'd');
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string path = folder + "/hostile.zrdemo";
  for (const Case &c : cases) {
    ASSERT_TRUE(write_file_bytes(path, c.bytes));
    demo_path = path.c_str();
    int before = message_log_next;
    EXPECT_EQ(demo_open_for_playback(), 0) << c.what;
    demo_path = nullptr;
    EXPECT_EQ((message_log_next - before + kMessageLogLines) % kMessageLogLines, 1) << c.what;
    EXPECT_EQ(demo_play_file, nullptr) << c.what;
    EXPECT_EQ(demo_rider_count, 0) << c.what;
    EXPECT_EQ(demo_track, nullptr) << c.what;
    EXPECT_NE(strstr(last_message(), "Can't play demo"), nullptr) << c.what;
    EXPECT_NE(strstr(last_message(), c.reason), nullptr) << c.what << ": " << last_message();
  }
  // A demo asked for by name that is not there says so too.
  demo_path = "/nonexistent/x.zrdemo";
  EXPECT_EQ(demo_open_for_playback(), 0);
  demo_path = nullptr;
  EXPECT_NE(strstr(last_message(), "not found"), nullptr);
  // A whole header with frames cut short plays: the riders keep their last pose.
  ASSERT_TRUE(write_file_bytes(path, good + std::string(39 * 3 + 17, '\x7f')));
  ASSERT_TRUE(play(path));
  EXPECT_EQ(demo_riders[0].riding_gear, nullptr);
  EXPECT_STREQ(demo_riders[0].number, "7");
  for (int t = 0; t < 10; t++) race_tick();
  uint8_t live[kBikeFrameBytes];
  pack_bike_frame(bike_table[0], live);
  EXPECT_EQ(live[kFrameRiderByte] & 15, 7);  // off the bike, as the last whole frame said
  EXPECT_NEAR(live[kFrameRiderByte] >> 4, 7, 1);
  close_demos();
}

TEST(Demo, RiderTexturesInFoldersAreKeptAndUnsafeOnesFallBackToTheDefault) {
  struct Case {
    const char *line;
    const char *gear, *graphics, *wheels, *helmet;  // null: the class default
  } cases[] = {
      {"kx125|@riders/x.png|@a/b/c.png|@w.png|@h\\h.png", "@riders/x.png", "@a/b/c.png",
       "@w.png", "@h\\h.png"},
      {"kx125|@riders/x.png||@../x.png|", "@riders/x.png", nullptr, nullptr, nullptr},
      {"kx125|/etc/passwd|plain.png|@|@..\\x|y", nullptr, nullptr, nullptr, nullptr},
      {"kx125|@riders/../../x.png|@/etc/passwd||@riders/h.png", nullptr, nullptr, nullptr,
       "@riders/h.png"},
  };
  std::string path = make_temp_folder("texture-demo") + "/textures.zrdemo";
  auto same = [](const char *want, const char *got) {
    return want ? got && !strcmp(want, got) : got == nullptr;
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(write_file_bytes(path, std::string("ZR05 1 0 1\nrabbithill\n") + c.line + "\n7\n"));
    demo_path = path.c_str();
    EXPECT_EQ(demo_open_for_playback(), 1) << c.line;
    demo_path = nullptr;
    ASSERT_EQ(demo_rider_count, 1) << c.line;
    const DemoRider &r = demo_riders[0];
    EXPECT_STREQ(r.model, "kx125") << c.line;
    EXPECT_TRUE(same(c.gear, r.riding_gear)) << c.line;
    EXPECT_TRUE(same(c.graphics, r.bike_graphics)) << c.line;
    EXPECT_TRUE(same(c.wheels, r.wheel_graphics)) << c.line;
    EXPECT_TRUE(same(c.helmet, r.helmet)) << c.line;
    EXPECT_STREQ(r.number, "7");
  }
  // And the race plays, the rider set up with what its line named (missing art only warns).
  ASSERT_TRUE(write_file_bytes(path, std::string("ZR05 1 0 1\nrabbithill\n") + cases[1].line +
                                         "\n7\n" + std::string(39 * 2, '\x7f')));
  ASSERT_TRUE(play(path));
  EXPECT_NE(bike_table[0], nullptr);
  EXPECT_STREQ(demo_riders[0].riding_gear, "@riders/x.png");
  close_demos();
}

TEST(Demo, TheDefaultDemoTakesItsNameAndKeepsAnOlderOneOfThatName) {
  run_command("rm -rf '" + home_file("demos") + "'");
  Lineup robot({PARTICIPANT_ROBOT});
  // Recorded, then named.
  ASSERT_TRUE(race_harness_setup_demos(robot.codes, 0, 1, 0, 1, 1));
  ASSERT_NE(demo_record_file, nullptr);
  race_harness_run(10, nullptr, nullptr);
  snprintf(demo_save_name, sizeof demo_save_name, "sunday.zrdemo");
  demo_close_recording();
  EXPECT_EQ(demo_save_name[0], 0);
  std::string sunday = read_file_bytes(home_file("demos/sunday.zrdemo"));
  EXPECT_EQ(sunday.substr(0, 7), "ZR05 1 ");
  EXPECT_EQ(read_file_bytes(home_file(kDefaultDemo)), "");
  // Another race under the same name keeps the first, and the new one stays the default.
  ASSERT_TRUE(race_harness_setup_demos(robot.codes, 0, 1, 0, 1, 1));
  race_harness_run(20, nullptr, nullptr);
  snprintf(demo_save_name, sizeof demo_save_name, "sunday.zrdemo");
  demo_close_recording();
  EXPECT_EQ(read_file_bytes(home_file("demos/sunday.zrdemo")), sunday);
  EXPECT_GT(read_file_bytes(home_file(kDefaultDemo)).size(), sunday.size());
  EXPECT_NE(strstr(last_message(), "sunday.zrdemo exists already"), nullptr) << last_message();
}

TEST(Demo, ARecordingThatFillsTheDiskStopsAndSaysSo) {
  run_command("rm -rf '" + home_file("demos") + "'");
  Lineup robot({PARTICIPANT_ROBOT});
  ASSERT_TRUE(race_harness_setup_demos(robot.codes, 0, 1, 0, 1, 1));
  ASSERT_NE(demo_record_file, nullptr);
  // Room for three more blocks and part of a fourth: each block is flushed after it is
  // written, so the write itself succeeds and only the flush meets the full disk.
  size_t so_far = read_file_bytes(home_file(kDefaultDemo)).size();  // the header and block 0
  struct rlimit saved, small;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  small = saved;
  small.rlim_cur = so_far + 3 * 39 + 10;
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  race_harness_run(10, nullptr, nullptr);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(demo_record_file, nullptr);
  EXPECT_NE(strstr(last_message(), "can't be written, recording stopped"), nullptr)
      << last_message();
  demo_close_recording();
}

TEST(Demo, AnOnlineRecordingRunsOneSecondBehindFromTheFrameHistory) {
  // This client in slot 0 (grid position 0) and a remote rider in slot 1 whose frames arrive
  // every tick until tick 300, then stop.
  run_command("rm -rf '" + home_file("demos") + "'");
  frame_history_reset();
  set_up_online_race(1);
  ASSERT_NE(demo_record_file, nullptr);
  auto marked = [](int tick, uint8_t f[39]) {
    memset(f, 0x40, 39);
    f[0] = (uint8_t)tick, f[1] = (uint8_t)(tick >> 8);
  };
  for (int t = 0; t < 600; t++) {
    if (t < 300) {
      uint8_t f[39];
      marked(t, f);
      frame_history_add(1, t, f);
      net_riders[1].last_state_tick = t;
    }
    race_tick();
  }
  demo_close_recording();
  go_offline();
  frame_history_reset();
  DemoBytes d = read_demo(home_file(kDefaultDemo));
  ASSERT_EQ(d.riders, 2);
  EXPECT_EQ(d.rider_lines[3], "8");
  // Nothing before tick 127; then the block of tick - 127 each tick.
  ASSERT_EQ(d.blocks(), 600 - 127 + 1);
  for (int k = 0; k < d.blocks(); k++) {
    uint8_t want[39];
    marked(k < 300 ? k : 299, want);
    // Written at tick k + 127: a rider silent for a second by then is written without its
    // position and engine.
    if (k + 127 - 299 >= 128) memset(want, 0, 9), memset(want + 37, 0, 2);
    ASSERT_EQ(memcmp(d.frame(k, 1), want, 39), 0) << "block " << k;
  }
}

// Frames that differ only in their first position byte, at the given value.
void marked_frame(uint8_t f[39], int value) {
  memset(f, 0, 39);
  f[0] = (uint8_t)value;
  f[9] = f[10] = 0xff;  // quaternion w = 1
  f[11] = f[12] = f[13] = f[14] = f[15] = f[16] = 0x80;
}

TEST(FrameHistory, LookupsTakeTheNewestNearestOrInterpolatedFrame) {
  frame_history_reset();
  uint8_t f[39], out[39];
  // An empty ring answers with the live bike's frame: zeros without one.
  bike_table[5] = nullptr;
  memset(out, 0xaa, 39);
  frame_history_at(5, 100, out);
  EXPECT_EQ(std::string((char *)out, 39), std::string(39, '\0'));
  marked_frame(f, 10);
  frame_history_add(5, 10, f);
  marked_frame(f, 90);
  frame_history_add(5, 14, f);
  frame_history_add(5, 14, f);  // the same tick again adds nothing
  EXPECT_EQ(frame_history[5].head, 2);
  struct Case {
    int tick, first_byte;
  } cases[] = {
      {20, 90},  // newer than everything: the newest, not extrapolated
      {14, 90},  // exactly a stored tick
      {11, 30},  // a quarter of the way: 10 + 0.25 x 80
      {13, 70},
      {10, 10},
      {5, 10},  // older than everything: the oldest there is
  };
  for (const Case &c : cases) {
    frame_history_at(5, c.tick, out);
    EXPECT_NEAR(out[0], c.first_byte, 1) << c.tick;
    EXPECT_EQ(out[10], 0xff) << c.tick;
  }
  // A full ring forgets the oldest: 200 ticks later only the last 128 remain, and a tick older
  // than all of them gets the live frame.
  for (int t = 15; t < 215; t++) {
    marked_frame(f, t & 0xff);
    frame_history_add(5, t, f);
  }
  frame_history_at(5, 100, out);
  EXPECT_EQ(out[0], 100);
  frame_history_at(5, 214 - 126, out);
  EXPECT_EQ(out[0], 214 - 126);
  frame_history_at(5, 20, out);
  EXPECT_EQ(out[0], 0);
  frame_history_reset();
}

TEST(FrameHistory, InterpolationTakesTheShortWayRoundForTurnsAndWheels) {
  uint8_t a[39] = {}, b[39] = {}, out[39];
  // The same turn (a quarter turn about z) as q and -q: halfway is still that turn, not a spin
  // through the half turn that a blend of the two as they stand would give.
  const uint16_t q[4] = {55937, 32767, 32767, 55937}, minus_q[4] = {9597, 32767, 32767, 9597};
  for (int k = 0; k < 4; k++) {
    a[9 + 2 * k] = q[k] & 0xff, a[10 + 2 * k] = q[k] >> 8;
    b[9 + 2 * k] = minus_q[k] & 0xff, b[10 + 2 * k] = minus_q[k] >> 8;
  }
  // The wheel turns forward through 0; the rider byte keeps a's flags and blends its gear bits.
  a[34] = 250, b[34] = 5;
  a[36] = 0x92, b[36] = 0x16;
  a[37] = 0, a[38] = 0, b[37] = 0xff, b[38] = 0xff;
  interpolate_bike_frame(out, a, b, 0.5f);
  for (int k = 0; k < 4; k++) {
    int v = out[9 + 2 * k] | out[10 + 2 * k] << 8;
    EXPECT_NEAR(v, minus_q[k], 2) << k;
  }
  EXPECT_TRUE(out[34] >= 252 || out[34] <= 3) << (int)out[34];
  EXPECT_EQ(out[36], 0x94);
  EXPECT_NEAR(out[37] | out[38] << 8, 32767, 1);
  interpolate_bike_frame(out, a, b, 0);
  EXPECT_EQ(memcmp(out, a, 39), 0);
}

}  // namespace
