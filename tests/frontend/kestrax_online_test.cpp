// The real kestrax program online: "--connect" and "--password" join a race server on
// 127.0.0.1, race on its track with states going both ways, and leave when the game ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "game_process.h"
#include "race/race_harness.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race/server/race_server.h"
#include "support/test_files.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"

namespace {

const std::string kData = KX_BIN_DIR;

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The digest of the data's "rabbithill", which the server announces with its race.
void rabbithill_digest(uint8_t out[20]) {
  setenv("XDG_DATA_HOME", make_temp_folder("online-home").c_str(), 1);
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
  int lineup[kMaxBikes] = {PARTICIPANT_HUMAN};
  ASSERT_TRUE(race_harness_setup(lineup, 0, 1, 0));
  memcpy(out, track_digest.bytes, 20);
  race_harness_close();
}

TEST(KestraxOnline, ConnectsRacesAndLeavesWhenTheGameEnds) {
  ASSERT_TRUE(x_display_available()) << "no display: the suites run under xvfb-run";
  TestServer server;
  ASSERT_TRUE(server.open());
  rabbithill_digest(server.digest);
  server.rider_slot = -1;  // the client alone: what matters here is the program's own loop
  server.password = "open sesame";
  GameProcess game = start_game(
      {"--nosound", "--connect", server.address(), "--password", "open sesame"}, kData);
  // The server keeps its own clock of 128 ticks a second while the game runs (at most 60 s).
  double start = seconds_now();
  while (server.states_received < 64 && seconds_now() - start < 60) {
    server.poll();
    while (server.server_tick < (seconds_now() - start) * 128) server.tick();
    usleep(2000);
  }
  EXPECT_TRUE(server.proof_ok);
  EXPECT_GE(server.states_received, 64) << game_log(game);
  ASSERT_EQ(0, kill(game.pid, SIGTERM));
  EXPECT_EQ(0, wait_game(game, 20)) << game_stderr(game);
  server.poll();
  EXPECT_EQ(server.disconnects, 1);
  std::string log = game_log(game);
  EXPECT_NE(std::string::npos, log.find("Contacting server\n")) << log;
  EXPECT_NE(std::string::npos, log.find("3 laps")) << log;
  EXPECT_NE(std::string::npos, log.find("Disconnecting\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("open sesame"));
}

}  // namespace
