// The step and frame loop over a real race on the generated track. Joining a race server from
// the Multiplayer page against the loopback test server: a join the server or the client
// refuses says why and opens the page again, and so does a restart into a race it refuses; a
// join that reached its race and was then kicked, or that the player left, opens nothing. And
// the "--warp" restart, which starts the next race one gate out.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/frame_loop.h"
#include "frontend/frame_loop_local.h"
#include "frontend/menu.h"
#include "platform/window.h"
#include "platform/window_local.h"
#include "race/net_client.h"
#include "race/race_fixture.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race/server/race_server.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "test_keys.h"
#include "ui/settings.h"

namespace {

const int kUse = (use_race_environment(), 0);

bool logged(const char *text) {
  for (int i = 0; i < kMessageLogLines; i++)
    if (strstr(message_log_lines[i], text)) return true;
  return false;
}

class JoinPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // An offline race loads the track whose digest the server announces.
    Lineup field({PARTICIPANT_HUMAN});
    setup_race(field.codes, 0, 0, 0, 3, 0);
    ASSERT_TRUE(server.open());
    memcpy(server.digest, track_digest.bytes, 20);
    net_client_hooks = NetClientHooks{};
    net_client_hooks.installed_track = [](void *, const char *folder) -> const char * {
      return strcmp(folder, "rabbithill") == 0 ? "rabbithill" : nullptr;
    };
    window = window_record_create("join test");
    ASSERT_NE(nullptr, window);
    run_options_defaults(&options);
    context = FrameLoopContext{window, &options, {nullptr, nullptr}, nullptr};
    set_test_named_keys();
    cursor_x = cursor_y = -100;  // the pointer over no item
    frame_loop_reset();
    step_loop_begin(&context);
    memset(message_log_lines, 0, sizeof message_log_lines);
    game_clock = 0;
    join_return_page = MENU_NONE;
  }
  void TearDown() override {
    net_disconnect();
    net_password = nullptr;
    current_menu = MENU_NONE;
    window_record_free(window);
  }
  // Connect on the Multiplayer page, as the player presses it.
  void connect() {
    address = server.address();
    ui_text_entry_set(&setting_server_name, address.c_str());
    current_menu = MENU_MULTIPLAYER;
    menu_cursor = 1;
    step({{named_keys.enter, 1}, {named_keys.enter, 0}});
    ASSERT_EQ(MENU_NONE, current_menu);
  }
  // Steps of the game beside the server's; true as soon as done() holds.
  bool run(int steps, const std::function<bool()> &done) {
    for (int i = 0; i < steps; i++) {
      step();
      server.poll();
      server.tick();
      if (done()) return true;
    }
    return false;
  }
  void step(std::initializer_list<std::pair<int, int>> events = {}) {
    for (auto &e : events) window_post_event_now(window, e.first, e.second);
    menu_keys_ignored = 0;  // as a frame begins
    game_clock += physics_step;
    run_step(&context, 0, 1);
  }
  TestServer server;
  std::string address;
  Window *window = nullptr;
  RunOptions options;
  FrameLoopContext context;
};

TEST_F(JoinPage, ARefusedJoinSaysWhyAndOpensThePageAgain) {
  struct Case {
    const char *password;  // the player's; the server's is "right"
    bool spoil_digest;
    uint32_t version;
    const char *message;
  } cases[] = {
      {"wrong", false, 5, "Wrong password"},
      {"right", true, 5, "Client track modified - does not match server's track (rabbithill)"},
      {"right", false, 6, "Server version does not match client version"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    TearDown();
    SetUp();
    server.password = "right";
    net_password = c.password;
    if (c.spoil_digest) server.digest[3] ^= 1;
    server.protocol_version = c.version;
    connect();
    ASSERT_TRUE(run(600, [] { return current_menu != MENU_NONE; }));
    EXPECT_EQ(MENU_MULTIPLAYER, current_menu);
    EXPECT_TRUE(logged(c.message));
    // The client says goodbye; once the server lets go, Connect connects again.
    ASSERT_TRUE(run(600, [] { return net_socket == -1; }));
    EXPECT_GE(server.disconnects, 1);
    EXPECT_EQ(MENU_MULTIPLAYER, current_menu);
  }
}

// A restart into a race the client cannot run ends the stay as a refused join does: the old race
// is not left on screen.
TEST_F(JoinPage, ARaceRefusedAtARestartOpensTheMultiplayerPage) {
  connect();
  ASSERT_TRUE(run(2000, [] { return net_state == NET_RACING; }));
  server.restart();
  server.laps = 0x7fffffff;
  ASSERT_TRUE(run(1000, [] { return current_menu != MENU_NONE; }));
  EXPECT_EQ(MENU_MULTIPLAYER, current_menu);
  EXPECT_TRUE(logged("Can't join the server's race: its number of laps is out of range"));
  ASSERT_TRUE(run(600, [] { return net_socket == -1; }));
  EXPECT_EQ(MENU_MULTIPLAYER, current_menu);
}

TEST_F(JoinPage, AJoinThatRacedOrThatThePlayerLeftOpensNothing) {
  connect();
  ASSERT_TRUE(run(2000, [] { return net_state == NET_RACING; }));
  // Kicked from the race: no join to go back to, the player stays with the race.
  std::vector<uint8_t> kick = {16, 'B', 'y', 'e'};
  server.send(kick);
  ASSERT_TRUE(run(600, [] { return net_socket == -1; }));
  EXPECT_EQ(MENU_NONE, current_menu);
  // Disconnect pressed while the join is under way.
  TearDown();
  SetUp();
  connect();
  ASSERT_TRUE(run(600, [] { return net_state == NET_ACCEPTED || net_state == NET_TRACK_KNOWN; }));
  current_menu = MENU_MULTIPLAYER;
  menu_cursor = 1;
  step({{named_keys.enter, 1}});
  EXPECT_EQ(NET_LEAVING, net_state);
  current_menu = MENU_NONE;
  ASSERT_TRUE(run(600, [] { return net_socket == -1; }));
  EXPECT_EQ(MENU_NONE, current_menu);
}


TEST(WarpRestart, TheNextRaceStartsOnceTheLeaderIsOnTheFinalLapWithEveryoneOneGateOut) {
  RunOptions options;
  run_options_defaults(&options);
  options.warp_mode = 1;
  setting_laps.value = 2;
  setting_minutes.value = 0;
  setting_record.selected = 0;
  setting_skill.selected = 0;
  for (int &entry : lineup) entry = PARTICIPANT_EMPTY;
  lineup[0] = PARTICIPANT_ROBOT;
  lineup[1] = PARTICIPANT_ROBOT_2_STROKE;
  lineup[kMaxBikes - 1] = PARTICIPANT_ROBOT_4_STROKE;  // the last gate comes round to the first
  setup_race(lineup, 0, 0, 0, 2, 0);
  ASSERT_EQ(2, race_clock.final_lap);
  auto leader_on_lap = [](int lap) {
    running_order[0].gates_passed = first_lap_length + (lap - 1) * normal_lap_length;
  };
  struct Case {
    const char *what;
    int camera, leader_lap;
    std::vector<int> first_gates;  // lineup[0..3] after the check
  } cases[] = {
      {"short of the final lap", CAMERA_FIRST_PERSON, 1, {2, 3, 0, 0}},
      {"the title shows no race", CAMERA_TITLE, 2, {2, 3, 0, 0}},
      {"on the final lap: everyone one gate out", CAMERA_FIRST_PERSON, 2, {4, 2, 3, 0}},
      {"and again, once per restart", CAMERA_CHASE, 2, {0, 4, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    frame_loop.camera_mode = c.camera;
    ASSERT_GE(running_order_count, 1);
    leader_on_lap(c.leader_lap);
    warp_restart(&options);
    EXPECT_EQ(c.first_gates, std::vector<int>(lineup, lineup + 4));
    for (int gate = 0; gate < 4; gate++)  // the race set up is the rotated lineup's
      EXPECT_EQ(lineup[gate] != PARTICIPANT_EMPTY, bike_table[gate] != nullptr) << gate;
  }
}

}  // namespace
