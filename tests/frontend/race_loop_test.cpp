// The step and frame loop over a real race on the generated track. Joining a race server from
// the Multiplayer page against the loopback test server: a join the server or the client
// refuses says why and opens the page again, and so does a restart into a race it refuses,
// over the race, in place of the console or once a page of the player's own has closed; a
// join that reached its race and was then kicked, or that the player left, opens nothing. And
// the "--warp" restart, which starts the next race one gate out.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/console.h"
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

// The keys the tests press by their platform codes: Esc, and T, the Chat key of the default
// bindings.
const int kEscKey = 0x1001;
const int kChatKey = 0x1014;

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
    named_keys.esc = kEscKey;
    binding_console.key_code = kChatKey;
    cursor_x = cursor_y = -100;  // the pointer over no item
    frame_loop_reset();
    step_loop_begin(&context);
    memset(message_log_lines, 0, sizeof message_log_lines);
    game_clock = 0;
    last_chat_time = -10;  // nothing said yet
    join_return_page = MENU_NONE;
  }
  void TearDown() override {
    net_disconnect();
    net_password = nullptr;
    current_menu = MENU_NONE;
    window_record_free(window);
    // The next case of a table meets a server that knows nothing of this one.
    if (server.socket >= 0) close(server.socket);
    server = TestServer{};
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
  // One press and release of key, then a few steps for what follows from it.
  void press(int key) {
    step({{key, 1}, {key, 0}});
    run(16, [] { return false; });
  }
  // Characters typed in one step, as the platform gives them.
  void type(const char *text) {
    for (const char *c = text; *c; c++) {
      window_post_event_now(window, (unsigned char)*c, 1);
      window_post_event_now(window, (unsigned char)*c, 0);
    }
    step();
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

// The player may open the console or a page while the join is under way: the console gives way
// to the Multiplayer page, a page of his own stays until he closes it.
TEST_F(JoinPage, ARefusedJoinSaysWhyAndOpensThePageAgain) {
  struct Case {
    const char *password;  // the player's; the server's is "right"
    bool spoil_digest;
    uint32_t version;
    const char *message;
    int opened;  // the page the player opens once he has pressed Connect
  } cases[] = {
      {"wrong", false, 5, "Wrong password", MENU_NONE},
      {"right", true, 5, "Client track modified - does not match server's track (rabbithill)",
       MENU_NONE},
      {"right", false, 6, "Server version does not match client version", MENU_NONE},
      {"wrong", false, 5, "Wrong password", MENU_CONSOLE},
      {"right", false, 6, "Server version does not match client version", MENU_BIKE_SETUP},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.message) + ", page " + std::to_string(c.opened));
    TearDown();
    SetUp();
    server.password = "right";
    net_password = c.password;
    if (c.spoil_digest) server.digest[3] ^= 1;
    server.protocol_version = c.version;
    connect();
    current_menu = c.opened;
    const char *message = c.message;
    ASSERT_TRUE(run(600, [message] { return logged(message); }));
    int shown = c.opened == MENU_BIKE_SETUP ? MENU_BIKE_SETUP : MENU_MULTIPLAYER;
    EXPECT_EQ(shown, current_menu);
    // The client says goodbye; once the server lets go, Connect connects again.
    ASSERT_TRUE(run(600, [] { return net_socket == -1; }));
    EXPECT_GE(server.disconnects, 1);
    EXPECT_EQ(shown, current_menu);
    if (shown != MENU_MULTIPLAYER) {
      press(kEscKey);
      EXPECT_EQ(MENU_MULTIPLAYER, current_menu);
    }
  }
}

// A restart into a race the client cannot run ends the stay as a refused join does: the old race
// is not left on screen. The Multiplayer page comes over the race, and in place of the console,
// where the player asked for the restart and whose line keeps what he typed since; a page of his
// own stays until he closes it. The page is shown once: not again after he went there himself.
TEST_F(JoinPage, ARaceRefusedAtARestartOpensTheMultiplayerPage) {
  const int enter = named_keys.enter, down = named_keys.down;
  struct Case {
    const char *where;
    int page;                // open when the refusal comes
    int shown;               // the page once the client has refused
    std::vector<int> keys;   // pressed one by one once the client has left
    std::vector<int> pages;  // the page after each
  } cases[] = {
      {"over the race", MENU_NONE, MENU_MULTIPLAYER, {kEscKey}, {MENU_NONE}},
      {"in the console", MENU_CONSOLE, MENU_MULTIPLAYER, {kEscKey}, {MENU_NONE}},
      {"on Bike Setup", MENU_BIKE_SETUP, MENU_BIKE_SETUP, {kEscKey, kEscKey},
       {MENU_MULTIPLAYER, MENU_NONE}},
      {"on Bike Setup, then to Multiplayer by the menus", MENU_BIKE_SETUP, MENU_BIKE_SETUP,
       {enter, down, down, down, down, enter, kEscKey},
       {MENU_MAIN, MENU_MAIN, MENU_MAIN, MENU_MAIN, MENU_MAIN, MENU_MULTIPLAYER, MENU_NONE}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    TearDown();
    SetUp();
    connect();
    ASSERT_TRUE(run(2000, [] { return net_state == NET_RACING; }));
    // The player rides his own bike, as each frame's camera fix-up finds: once the client has
    // left, the race behind a page stands still and the network client runs no more.
    ASSERT_EQ(BIKE_LOCAL, bike_kinds[viewed_bike]);
    frame_loop.own_bike_viewed = 1;
    if (c.page == MENU_CONSOLE) {
      press(kChatKey);
      ASSERT_EQ(MENU_CONSOLE, current_menu);
      type("!restart");
      press(named_keys.enter);
      ASSERT_TRUE(run(600, [this] { return !server.chat.empty(); }));
      EXPECT_EQ("!restart", server.chat[0]);
      type("sorry");  // the next line, not yet sent
    } else {
      current_menu = c.page;
      menu_cursor = 0;
    }
    server.restart();
    server.laps = 0x7fffffff;
    ASSERT_TRUE(run(1000, [] {
      return logged("Can't join the server's race: its number of laps is out of range");
    }));
    EXPECT_EQ(c.shown, current_menu);
    ASSERT_TRUE(run(600, [] { return net_socket == -1; }));
    EXPECT_EQ(c.shown, current_menu);
    if (c.page == MENU_CONSOLE) {
      EXPECT_STREQ("sorry", chat_line.text);
    }
    for (size_t k = 0; k < c.keys.size(); k++) {
      press(c.keys[k]);
      EXPECT_EQ(c.pages[k], current_menu) << "after key " << k;
    }
  }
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
