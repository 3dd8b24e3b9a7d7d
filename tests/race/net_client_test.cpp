// The multiplayer client against a race server on 127.0.0.1: joining, racing beside a scripted
// rider, chat both ways, restarts, leaving, a lossy line, and hostile datagrams dropped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "race/net_client.h"
#include "race/net_client_local.h"
#include "race/net_socket.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race_fixture.h"
#include "race/server/race_server.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/bike_frame.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const int kUse = (use_race_environment(), 0);

const char *only_rabbithill(void *, const char *folder) {
  return strcmp(folder, "rabbithill") == 0 ? "rabbithill" : nullptr;
}

bool logged(const char *text) {
  for (int i = 0; i < kMessageLogLines; i++) {
    if (strstr(message_log_lines[i], text)) return true;
  }
  return false;
}

int logged_count(const char *text) {
  int n = 0;
  for (int i = 0; i < kMessageLogLines; i++) n += strcmp(message_log_lines[i], text) == 0;
  return n;
}

// A datagram of type followed by little-endian words.
std::vector<uint8_t> packet(std::initializer_list<uint32_t> words, uint8_t type) {
  std::vector<uint8_t> p = {type};
  for (uint32_t w : words) put32(p, w);
  return p;
}

class NetClient : public ::testing::Test {
 protected:
  TestServer server;
  TestServer *live = &server;  // the server the steps run beside
  std::string address;

  void SetUp() override {
    // An offline race first loads the track, whose digest the server then announces.
    Lineup field({PARTICIPANT_HUMAN});
    setup_race(field.codes, 0, 0, 0, 3, 0);
    ASSERT_TRUE(track_terrain);
    ASSERT_TRUE(server.open());
    memcpy(server.digest, track_digest.bytes, 20);
    server.extent = track_terrain->extent;
    net_client_hooks = NetClientHooks{};
    net_client_hooks.installed_track = only_rabbithill;
    memset(message_log_lines, 0, sizeof message_log_lines);
    game_clock = 0;
    address = server.address();
    net_server_address = address.c_str();
  }
  void TearDown() override {
    net_disconnect();
    net_password = nullptr;
    fake_lag_seconds = 0;
    fake_loss_percent = 0;
  }

  // One step as the step loop takes it, then the server's turn. Returns when done() holds
  // (true) or after steps steps (false).
  bool run(int steps, const std::function<bool()> &done = [] { return false; }) {
    for (int i = 0; i < steps; i++) {
      game_clock += physics_step;
      net_client_tick();
      if (net_socket != -1 && net_server_tick >= 1) race_tick();
      live->poll();
      live->tick();
      if (done()) return true;
    }
    return false;
  }
  bool join(int steps = 2000) {
    return run(steps, [] { return net_state == NET_RACING; });
  }
  float frame_x(int slot) {
    return (float)dBodyGetPosition(bike_frame_body(bike_table[slot]))[0];
  }
};

TEST_F(NetClient, JoinsWithPasswordAndRacesBesideARemoteRider) {
  server.password = "swordfish";
  net_password = "swordfish";
  ASSERT_TRUE(join());
  EXPECT_EQ(server.hello_password_flag, 1);
  EXPECT_TRUE(server.proof_ok);
  EXPECT_EQ(net_own_slot, 2);
  EXPECT_EQ(net_cookie, 0x5eed1234u);
  EXPECT_EQ(net_race_id, 7u);
  EXPECT_STREQ(net_server_track, "rabbithill");
  EXPECT_EQ(server.last_bike_ack_index, 5);
  EXPECT_TRUE(logged("3 laps"));
  EXPECT_FALSE(logged("minutes"));
  // The server echoes the client's own rider info in the start packet.
  EXPECT_EQ(server.client_rider_info.substr(0, 17), "crf450(2011)||||\n");
  ASSERT_TRUE(bike_table[2]);
  EXPECT_EQ(bike_kinds[2], BIKE_LOCAL);
  ASSERT_TRUE(bike_table[5]);
  EXPECT_EQ(bike_kinds[5], BIKE_REMOTE);
  EXPECT_STREQ(net_riders[5].name, "Scripted");
  EXPECT_STREQ(net_riders[5].number, "42");
  EXPECT_EQ(net_riders[5].kind, 5);

  int first_tick = race_clock.tick;
  EXPECT_LE(abs(first_tick - server.server_tick), 1);  // the clock follows the server's
  run(3 * 128);
  // 32 states a second from the client, and the scripted rider seen beside it.
  EXPECT_GE(server.states_received, 90);
  EXPECT_LE(server.states_received, 100);
  EXPECT_EQ(server.last_client_tick % 4, 0);
  EXPECT_EQ(net_riders[5].ping, 3);
  EXPECT_GT(net_riders[5].last_state_tick, first_tick);
  EXPECT_NEAR(frame_x(5), frame_x(2) + 12.0f, 0.5f);
  EXPECT_LE(abs(race_clock.tick - net_server_tick), 2);
}

TEST_F(NetClient, ASpectatorSendsNoStatesAndSeesTheRaceASecondLate) {
  server.grid_position = 160;
  ASSERT_TRUE(join());
  EXPECT_EQ(net_grid_position, 160);
  pack_bike_frame(bike_table[2], server.last_client_frame);
  float own_x = frame_x(2);
  run(3 * 128);
  EXPECT_EQ(server.states_received, 0);
  // The remote rider is posed from its history 127 ticks back, which the states filled.
  EXPECT_NEAR(frame_x(5), own_x + 12.0f, 0.5f);
  EXPECT_GT(net_riders[5].last_state_tick, 0);
}

TEST_F(NetClient, ProofIsZeroWithoutAPasswordAndFollowsTheCookieWithOne) {
  ASSERT_TRUE(join());
  EXPECT_EQ(server.hello_password_flag, 0);
  EXPECT_EQ(server.proof, 0u);
  net_disconnect();
  // With a password the proof is checked against the cookie the server gave.
  for (uint32_t cookie : {1u, 0xfffffffeu}) {
    for (const char *password : {"right", "wrong"}) {
      SCOPED_TRACE(password);
      TestServer other;
      ASSERT_TRUE(other.open());
      other.cookie = cookie;
      other.password = "right";
      net_password = password;
      std::string a = other.address();
      net_server_address = a.c_str();
      for (int i = 0; i < 300 && !other.proof_seen; i++) {
        game_clock += physics_step;
        net_client_tick();
        other.poll();
      }
      EXPECT_TRUE(other.proof_seen);
      EXPECT_EQ(other.proof_ok, strcmp(password, "right") == 0);
      EXPECT_NE(other.proof, 0u);
      net_disconnect();
    }
  }
  EXPECT_FALSE(logged("right"));  // the password never reaches the log
}

TEST_F(NetClient, ChatGoesBothWaysInOrder) {
  ASSERT_TRUE(join());
  server.queue_reliable(19, "first from the server");
  server.queue_reliable(19, "second\x01 from the server");
  ASSERT_TRUE(net_queue_reliable(19, "hello server", 12));
  ASSERT_TRUE(net_queue_reliable(19, "again", 5));
  run(256, [&] { return server.chat.size() == 2 && server.reliable_acked == 2; });
  run(2);  // the last acknowledgment reaches the client
  EXPECT_EQ(server.chat, (std::vector<std::string>{"hello server", "again"}));
  EXPECT_EQ(server.reliable_acked, 2);
  EXPECT_TRUE(logged("first from the server"));
  EXPECT_TRUE(logged("second? from the server"));  // drawn as printable text only
  EXPECT_FALSE(net_reliable_out);
}

TEST_F(NetClient, AChatTypedBeforeTheAcceptIsRefusedAndLaterChatsGetThrough) {
  // The hello is out and the server has answered, but the accept is not read yet: no slot.
  run(1);
  ASSERT_EQ(net_state, NET_CONTACTING);
  EXPECT_EQ(net_queue_reliable(19, "too early", 9), 0);
  EXPECT_TRUE(logged("Not connected to server"));
  EXPECT_FALSE(net_reliable_out);
  ASSERT_TRUE(join());
  ASSERT_TRUE(net_queue_reliable(19, "after", 5));
  ASSERT_TRUE(net_queue_reliable(19, "and again", 9));
  run(256, [&] { return server.chat.size() == 2; });
  run(2);
  EXPECT_EQ(server.chat, (std::vector<std::string>{"after", "and again"}));
  EXPECT_EQ(server.reliable_datagrams, 2);  // each sent once: nothing was refused and resent
  EXPECT_FALSE(net_reliable_out);
}

TEST_F(NetClient, ReportsItsGatesAndNewLooksOnTheReliableChannel) {
  ASSERT_TRUE(join());
  Bike *own = bike_table[2];
  bike_set_gate_tick(own, 0, 700);
  bike_reset_progress(own, 1);
  net_resend_client_info = 1;
  run(64, [&] { return server.gate_steps.size() == 1 && server.rider_updates.size() == 1; });
  EXPECT_EQ(server.gate_steps, std::vector<int>{0});
  ASSERT_EQ(server.rider_updates.size(), 1u);
  EXPECT_EQ(server.rider_updates[0], server.client_rider_info);
  EXPECT_EQ(net_resend_client_info, 0);
  run(64);
  EXPECT_EQ(server.gate_steps.size(), 1u);  // reported once
}

TEST_F(NetClient, AGateCutBackToNoneReachesASecondClient) {
  ASSERT_TRUE(join());
  Bike *own = bike_table[2];
  bike_set_gate_tick(own, 0, 700);
  bike_reset_progress(own, 1);
  run(64, [&] { return server.gate_steps.size() == 1; });
  bike_reset_progress(own, 0);  // cut back, as a seek or a reset of the rider's run does
  run(64, [&] { return server.gate_steps.size() == 2; });
  ASSERT_EQ(server.gate_steps, (std::vector<int>{0, -1}));
  EXPECT_EQ(server.gate_ticks, (std::vector<int>{700, -1}));
  // A second client, beside whom this rider (slot 2) rides: the server passes both reports
  // on as it got them, and the second client's copy of the rider follows them back to 0.
  net_disconnect();
  TestServer second;
  ASSERT_TRUE(second.open());
  memcpy(second.digest, track_digest.bytes, 20);
  second.extent = server.extent;
  second.slot = 3;
  second.rider_slot = 2;
  live = &second;
  std::string a = second.address();
  net_server_address = a.c_str();
  ASSERT_TRUE(join());
  Bike *rider = bike_table[2];
  ASSERT_TRUE(rider);
  ASSERT_EQ(bike_kinds[2], BIKE_REMOTE);
  const int after[] = {1, 0};
  for (int i = 0; i < 2; i++) {
    second.relay_gate_report(2, server.gate_steps[i], server.gate_ticks[i]);
    ASSERT_TRUE(run(64, [&] { return second.reliable_acked == i + 1; }));
    EXPECT_EQ(rider->gates_passed, after[i]) << "report " << i;
  }
  EXPECT_EQ(bike_gate_tick(rider, 0), -1);  // the cut took the gate tick with it
}

TEST_F(NetClient, FollowsARestartIntoTheNextRace) {
  ASSERT_TRUE(join());
  server.restart();
  ASSERT_TRUE(run(2000, [] { return net_state == NET_RESTARTING; }));
  ASSERT_TRUE(join());
  EXPECT_EQ(net_race_id, 8u);
  EXPECT_GE(server.restart_acks, 1);
  EXPECT_TRUE(logged("Sending restart"));
  ASSERT_TRUE(bike_table[2]);
  EXPECT_EQ(bike_kinds[2], BIKE_LOCAL);
  // An older or equal race id changes nothing.
  std::vector<uint8_t> stale = {14};
  put32(stale, 8);
  server.send(stale);
  run(8);
  EXPECT_EQ(net_state, NET_RACING);
}

// Each race the server restarts into is announced by its length, in the HUD's words: a race
// with neither laps nor a time limit is one of laps.
TEST_F(NetClient, AnnouncesTheLengthOfEachRace) {
  const struct {
    int time_limit, laps;
    const char *text;
  } table[] = {
      {0, 0, "0 laps"},
      {0, 5, "5 laps"},
      {2 * 60 * 128, 0, "2 minutes"},
      {(int)(2.5 * 60 * 128), 3, "3 minutes + 3 laps"},
  };
  ASSERT_TRUE(join());
  for (const auto &c : table) {
    SCOPED_TRACE(c.text);
    memset(message_log_lines, 0, sizeof message_log_lines);
    server.time_limit = c.time_limit;
    server.laps = c.laps;
    server.restart();
    ASSERT_TRUE(run(2000, [] { return net_state == NET_RESTARTING; }));
    ASSERT_TRUE(join());
    EXPECT_EQ(logged_count(c.text), 1);
    EXPECT_EQ(logged("minutes"), strstr(c.text, "minutes") != nullptr);
  }
}

TEST_F(NetClient, WrappedAndAbsurdServerTicksAreRefused) {
  ASSERT_TRUE(join());
  run(64);
  // Time packets at the top of the int, past it and past the client's bound change nothing.
  for (uint32_t tick : {0x7fffffffu, 0x80000000u, 0xffffffffu, (uint32_t)kMaxServerTick + 1}) {
    SCOPED_TRACE(tick);
    server.send(packet({7, tick, 0}, 10));
    run(8);
    EXPECT_EQ(net_state, NET_RACING);
    EXPECT_LE(net_latest_server_tick, server.server_tick);
    EXPECT_LE(abs(net_server_tick - server.server_tick), 2);
    EXPECT_LE(abs(race_clock.tick - server.server_tick), 2);
  }
  // A restart into a race whose clock starts at 0x7ffffff0 and wraps as it runs: every tick
  // refused, so the client waits set up and never races on them.
  server.restart();
  server.server_tick = 0x7ffffff0;
  run(3 * 128);
  EXPECT_EQ(net_state, NET_SET_UP);
  EXPECT_LT(server.server_tick, 0);  // the server's clock did wrap
  EXPECT_EQ(net_server_tick, 0);
  EXPECT_EQ(net_latest_server_tick, 0);
  // Once the server's clock is sound again the client races on it.
  server.server_tick = 1000;
  server.restart();
  ASSERT_TRUE(join());
  EXPECT_EQ(net_race_id, 9u);
  run(64);
  EXPECT_LE(abs(net_server_tick - server.server_tick), 2);
}

TEST_F(NetClient, LeavesCleanly) {
  ASSERT_TRUE(join());
  net_disconnect();
  server.poll();
  EXPECT_EQ(server.disconnects, 1);
  EXPECT_EQ(net_socket, -1);
  EXPECT_FALSE(net_server_address);
  EXPECT_EQ(net_own_slot, 160);
  EXPECT_TRUE(logged("Disconnecting"));
  net_client_tick();  // offline: nothing
  EXPECT_EQ(net_socket, -1);
}

TEST_F(NetClient, AKickLeavesUntilTheServerLetsGo) {
  ASSERT_TRUE(join());
  std::vector<uint8_t> kick = {16};
  for (char c : std::string("Kicked\tfor testing")) kick.push_back((uint8_t)c);
  server.send(kick);
  ASSERT_TRUE(run(600, [] { return net_socket == -1; }));
  EXPECT_TRUE(logged("Kicked?for testing"));
  EXPECT_GE(server.disconnects, 1);
  EXPECT_TRUE(logged("Disconnected"));
  EXPECT_EQ(net_state, NET_CONTACTING);
  EXPECT_FLOAT_EQ(off_course_bias, 10.0f);
}

TEST_F(NetClient, ALossyLineStillDeliversTheReliableChannel) {
  fake_loss_percent = 30;
  fake_lag_seconds = 0.05f;
  srand(12345);
  ASSERT_TRUE(join(20000));
  std::vector<std::string> sent, heard;
  for (int i = 0; i < 12; i++) {
    std::string up = "up " + std::to_string(i), down = "down " + std::to_string(i);
    ASSERT_TRUE(net_queue_reliable(19, up.data(), (int)up.size()));
    server.queue_reliable(19, down);
    sent.push_back(up);
  }
  run(20000, [&] { return server.chat.size() == 12 && server.reliable_acked == 12; });
  EXPECT_EQ(server.chat, sent);
  EXPECT_EQ(server.reliable_acked, 12);
  // Each message shown once, in order, though many arrived twice or early.
  int last = -1;
  for (int i = 0; i < 12; i++) {
    std::string down = "down " + std::to_string(i);
    EXPECT_EQ(logged_count(down.c_str()), 1) << down;
    for (int k = 0; k < kMessageLogLines; k++) {
      if (down == message_log_lines[k]) {
        EXPECT_GT(k, last);
        last = k;
      }
    }
  }
  EXPECT_GT(server.reliable_datagrams, 12);  // the losses made the client send again
}

TEST_F(NetClient, ReliableMessagesAreUsedOnceAndInOrder) {
  ASSERT_TRUE(join());
  uint32_t base = net_expected_seq;
  auto chat = [&](uint32_t seq, const char *text) {
    std::vector<uint8_t> p = {17};
    put32(p, seq);
    p.push_back(19);
    p.insert(p.end(), text, text + strlen(text));
    server.send(p);
  };
  int acks = server.acks_received;
  chat(base, "m0");
  chat(base + 2, "m2");
  chat(base + 2, "m2");
  chat(base + 1, "m1");
  chat(base, "m0");
  chat(base + 100000, "far ahead");
  run(4);
  EXPECT_EQ(server.acks_received - acks, 6);  // every copy acknowledged
  EXPECT_EQ(logged_count("m0"), 1);
  EXPECT_EQ(logged_count("m1"), 1);
  EXPECT_EQ(logged_count("m2"), 1);
  EXPECT_FALSE(logged("far ahead"));
  EXPECT_EQ(net_expected_seq, base + 3);
  EXPECT_FALSE(net_reliable_early);  // nothing held beyond the window
  int a = -1, b = -1, c = -1;
  for (int k = 0; k < kMessageLogLines; k++) {
    if (!strcmp(message_log_lines[k], "m0")) a = k;
    if (!strcmp(message_log_lines[k], "m1")) b = k;
    if (!strcmp(message_log_lines[k], "m2")) c = k;
  }
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST_F(NetClient, GateTimesAndRulesFromTheServer) {
  ASSERT_TRUE(join());
  auto reliable = [&](uint8_t type, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> p = {17};
    put32(p, net_expected_seq);
    p.push_back(type);
    p.insert(p.end(), payload.begin(), payload.end());
    server.send(p);
    run(2);
  };
  std::vector<uint8_t> gates;
  put32(gates, 7);
  put32(gates, 5);
  for (int entry : {5, 0, 1234, /* bad */ -1, 0, 1, 200, 0, 1, 5, 0x7fffffff, 1, 2, 1, 99}) {
    put32(gates, (uint32_t)entry);
  }
  reliable(21, gates);
  // Slot 5 got step 0 at tick 1234; the bad slots, the huge step and the own slot changed nothing.
  EXPECT_EQ(bike_table[5]->gates_passed, 1);
  EXPECT_EQ(bike_gate_tick(bike_table[5], 0), 1234);
  EXPECT_EQ(bike_table[2]->gates_passed, 0);
  auto rule = [&](const char *text) {
    reliable(24, std::vector<uint8_t>(text, text + strlen(text)));
  };
  rule("off_course_bias 4.5");
  rule("off_course_scale 2");
  rule("off_course_scale nan");
  EXPECT_FLOAT_EQ(off_course_bias, 4.5f);
  EXPECT_FLOAT_EQ(off_course_scale, 2.0f);
  rule("no_arcade");
  EXPECT_EQ(net_no_arcade, 1);
  EXPECT_EQ(bike_table[2]->aids & kAidArcade, 0);
}

// Each datagram of the table arrives while the client races and must change nothing it
// guards: no crash, the same slot, race and state, the remote rider kept.
struct Hostile {
  const char *what;
  std::vector<uint8_t> bytes;
};

TEST_F(NetClient, DropsMalformedAndHostileDatagrams) {
  ASSERT_TRUE(join());
  std::vector<Hostile> table;
  // Every server type cut short of its smallest length.
  const int minimum[19] = {0, 1, 13, 0, 37, 0, 9, 0, 9, 0, 13, 17, 0, 5, 5, 1, 1, 6, 5};
  for (int type = 2; type <= 18; type++) {
    if (minimum[type] <= 1) continue;
    std::vector<uint8_t> full = packet({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, (uint8_t)type);
    for (int n = 1; n < minimum[type]; n++)
      table.push_back({"truncated", std::vector<uint8_t>(full.begin(), full.begin() + n)});
  }
  table.push_back({"rider index -1", packet({7, 0xffffffff}, 6)});
  table.push_back({"rider index 160", packet({7, 160}, 6)});
  table.push_back({"start grid -5", packet({7, (uint32_t)-5}, 8)});
  table.push_back({"states of another race", packet({99, 5000, 0, 0}, 11)});
  table.push_back({"time of another race", packet({99, 5000, 0}, 10)});
  table.push_back({"states count past the end", packet({7, 1, 0, 0x7fffffff}, 11)});
  table.push_back({"states count negative", packet({7, 1, 0, 0x80000000}, 11)});
  table.push_back({"unknown type", {200, 1, 2, 3}});
  table.push_back({"client's own type", packet({2, 0x5eed1234, 7}, 5)});
  table.push_back({"accept while racing", packet({0xffffffff, 1, 5}, 2)});
  table.push_back({"race info while racing", packet({7, 0, 3, 0, 0, 0, 0, 0, 0}, 4)});
  table.push_back({"acknowledgment of nothing", packet({12345}, 18)});
  std::vector<uint8_t> gate = packet({0}, 17);
  gate.push_back(21);
  table.push_back({"gate times, no entries room", gate});
  std::vector<uint8_t> wide(1600, 19);
  wide[0] = 17;
  table.push_back({"oversized", wide});
  std::vector<uint8_t> empty;
  table.push_back({"empty", empty});
  Bike *remote = bike_table[5];
  for (const Hostile &h : table) {
    SCOPED_TRACE(h.what);
    server.send(h.bytes);
    run(2);
    ASSERT_EQ(net_state, NET_RACING);
    EXPECT_EQ(net_own_slot, 2);
    EXPECT_EQ(net_race_id, 7u);
    EXPECT_EQ(net_grid_position, 0);
    EXPECT_EQ(bike_table[5], remote);
  }
  EXPECT_TRUE(logged("WSAEMSGSIZE"));
  // The same chat from another address is not the server's.
  int other = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in own = {};
  socklen_t length = sizeof own;
  getsockname(net_socket, (sockaddr *)&own, &length);
  to.sin_port = own.sin_port;
  std::vector<uint8_t> chat = packet({net_expected_seq}, 17);
  chat.push_back(19);
  for (char c : std::string("from a stranger")) chat.push_back((uint8_t)c);
  sendto(other, chat.data(), chat.size(), 0, (sockaddr *)&to, sizeof to);
  close(other);
  run(2);
  EXPECT_FALSE(logged("from a stranger"));
}

TEST_F(NetClient, HostileHandshakeValuesEndOrAreIgnored) {
  // Before any slot: an accept naming slot -1 or 160 is refused, the client keeps asking.
  server.slot = -1;
  run(64);
  EXPECT_EQ(net_state, NET_CONTACTING);
  EXPECT_EQ(net_own_slot, 160);
  server.slot = 160;
  run(200);
  EXPECT_EQ(net_state, NET_CONTACTING);
  server.slot = 2;
  ASSERT_TRUE(join());
}

struct Refusal {
  std::string track;
  bool spoil_digest;
  const char *message;
};

TEST_F(NetClient, ATrackItCannotRaceEndsTheJoinSayingWhy) {
  const Refusal table[] = {
      {"../rabbithill", false, "Can't find track '../rabbithill'"},
      {"nosuchtrack", false, "Can't find track 'nosuchtrack'"},
      {std::string("rabbithill\0x", 12), false, "Can't find track 'rabbithill?x'"},
      {"rabbithill", true, "Client track modified - does not match server's track (rabbithill)"},
  };
  for (const Refusal &r : table) {
    SCOPED_TRACE(r.message);
    TestServer other;
    ASSERT_TRUE(other.open());
    memcpy(other.digest, track_digest.bytes, 20);
    if (r.spoil_digest) other.digest[3] ^= 1;
    other.track = r.track;
    std::string a = other.address();
    net_server_address = a.c_str();
    memset(message_log_lines, 0, sizeof message_log_lines);
    for (int i = 0; i < 600 && net_state != NET_LEAVING; i++) {
      game_clock += physics_step;
      net_client_tick();
      other.poll();
    }
    EXPECT_EQ(net_state, NET_LEAVING);
    EXPECT_TRUE(logged(r.message));
    net_disconnect();
  }
}

// A race whose time limit, laps or gate drop this client cannot run, announced when it joins
// or when the server restarts into it: the client says why and leaves, as for a track it lacks.
TEST_F(NetClient, ARaceItCannotRunEndsTheJoinSayingWhy) {
  struct Case {
    const char *what;
    int time_limit, laps, gate_drop;
    bool after_restart;
    const char *message;
  } table[] = {
      {"laps at the top of the int", 0, 0x7fffffff, 300, false,
       "Can't join the server's race: its number of laps is out of range"},
      {"laps one past the bound", 0, kRaceMaxLaps + 1, 300, false,
       "Can't join the server's race: its number of laps is out of range"},
      {"negative laps", 0, -1, 300, false,
       "Can't join the server's race: its number of laps is out of range"},
      {"time limit at the top of the int", 0x7fffffff, 3, 300, false,
       "Can't join the server's race: its time limit is out of range"},
      {"negative time limit", -1, 3, 300, false,
       "Can't join the server's race: its time limit is out of range"},
      {"gate drop -1", 0, 3, -1, false,
       "Can't join the server's race: its start time is out of range"},
      {"gate drop past the bound", 0, 3, kMaxServerTick + 1, false,
       "Can't join the server's race: its start time is out of range"},
      {"laps at the top of the int, next race", 0, 0x7fffffff, 300, true,
       "Can't join the server's race: its number of laps is out of range"},
      {"gate drop -1, next race", 0, 3, -1, true,
       "Can't join the server's race: its start time is out of range"},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    TestServer other;
    ASSERT_TRUE(other.open());
    memcpy(other.digest, track_digest.bytes, 20);
    other.extent = track_terrain->extent;
    live = &other;
    std::string a = other.address();
    net_server_address = a.c_str();
    memset(message_log_lines, 0, sizeof message_log_lines);
    if (c.after_restart) {
      ASSERT_TRUE(join());
      other.restart();
    }
    other.time_limit = c.time_limit;
    other.laps = c.laps;
    other.gate_drop_tick = c.gate_drop;
    EXPECT_TRUE(run(1000, [] { return net_state == NET_LEAVING; }));
    EXPECT_TRUE(logged(c.message));
    // The race it refused is not taken: set-up never sees its values.
    EXPECT_FALSE(net_time_limit == c.time_limit && net_laps == c.laps &&
                 net_gate_drop_tick == c.gate_drop);
    // And it goes, once the server lets it.
    EXPECT_TRUE(run(600, [] { return net_socket == -1; }));
    EXPECT_GE(other.disconnects, 1);
    live = &server;
    net_disconnect();
  }
}

TEST(NetRiderInfo, FormsAndParsesTheRiderInfoText) {
  char text[982];
  net_client_hooks = NetClientHooks{};
  net_client_hooks.rider_name = [](void *) -> const char * { return "Trackhand"; };
  net_format_rider_info(text, sizeof text);
  EXPECT_STREQ(text, "crf450(2011)||||\n7\nTrackhand");
  // Too little room for the long form (7 texts + 6 separators must stay below it).
  net_format_rider_info(text, 28);
  EXPECT_STREQ(text, "crf450(2011)\n7\nTrackhand");

  struct Case {
    std::string info;
    const char *model, *number, *name;
  };
  const Case cases[] = {
      {"kx125|@../../etc|x|y|z\n1234\nName\nignored", "kx125", "123", "Name"},
      {"yz250|a|b|c|d|e\n9\n", "yz250", "9", ""},
      {"cr125\n77", "cr125", "77", "old"},  // the name line missing: kept
      {"rm\x7f", "rm?", "1", "old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.info);
    net_riders[9] = NetRider{};
    strcpy(net_riders[9].number, "1");
    net_riders[9].name = "old";
    net_riders[9].helmet = "kept";
    net_parse_rider_info(9, (const uint8_t *)c.info.data(), (int)c.info.size());
    EXPECT_STREQ(net_riders[9].model, c.model);
    EXPECT_STREQ(net_riders[9].number, c.number);
    EXPECT_STREQ(net_riders[9].name, c.name);
    // Texture names that no appearance list holds are never taken; absent ones are kept.
    EXPECT_FALSE(net_riders[9].riding_gear);
    EXPECT_STREQ(net_riders[9].helmet, c.info.find('|') == std::string::npos ? "kept" : nullptr);
  }
  net_parse_rider_info(-1, (const uint8_t *)"x", 1);   // refused, no write
  net_parse_rider_info(160, (const uint8_t *)"x", 1);
}

struct AddressCase {
  const char *text;
  int ok;
  int port;
};

TEST(NetSocket, ResolvesAddressesAndPorts) {
  const AddressCase table[] = {
      {"127.0.0.1", 1, 19800},        {"127.0.0.1:19800", 1, 19800},
      {"127.0.0.1:1", 1, 1},          {"127.0.0.1:65535", 1, 65535},
      {"127.0.0.1:0", 0, 0},          {"127.0.0.1:65536", 0, 0},
      {"127.0.0.1:-1", 0, 0},         {"127.0.0.1:12x", 0, 0},
      {"127.0.0.1:99999999999", 0, 0},
      {"localhost:abc", 0, 0},  // letters: the whole text is the host, which does not resolve
      {"", 0, 0},
  };
  for (const AddressCase &c : table) {
    SCOPED_TRACE(c.text);
    NetAddress a;
    ASSERT_EQ(net_resolve_address(&a, c.text, 19800), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(a.length, 16);
    EXPECT_EQ(a.address.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.address.sin_port), c.port);
    EXPECT_EQ(a.address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
  NetAddress a, b;
  ASSERT_TRUE(net_resolve_address(&a, "127.0.0.1:19800", 19800));
  ASSERT_TRUE(net_resolve_address(&b, "127.0.0.1", 19800));
  EXPECT_TRUE(net_address_equal(&a, &b));
}

TEST(NetSocket, SendsReceivesAndNamesErrors) {
  int s = net_open_udp_socket(), r = net_open_udp_socket();
  ASSERT_GE(s, 0);
  ASSERT_GE(r, 0);
  sockaddr_in bound = {};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(r, (sockaddr *)&bound, sizeof bound), 0);
  socklen_t length = sizeof bound;
  getsockname(r, (sockaddr *)&bound, &length);
  NetAddress to = {16, bound};
  uint8_t buffer[64];
  NetAddress from;
  // Nothing waiting: -1 and no error name.
  EXPECT_EQ(net_receive_from(r, buffer, sizeof buffer, &from), -1);
  EXPECT_EQ(net_last_error, nullptr);
  EXPECT_EQ(net_send_to(s, "hello", 5, &to), 5);
  EXPECT_EQ(net_receive_from(r, buffer, sizeof buffer, &from), 5);
  EXPECT_EQ(memcmp(buffer, "hello", 5), 0);
  EXPECT_EQ(from.length, 16);
  // A datagram longer than the buffer is seen as such.
  uint8_t big[200] = {};
  EXPECT_EQ(net_send_to(s, big, sizeof big, &to), 200);
  EXPECT_EQ(net_receive_from(r, buffer, sizeof buffer, &from), -1);
  EXPECT_STREQ(net_last_error, "WSAEMSGSIZE");
  net_close_socket(s);
  net_close_socket(r);
  EXPECT_EQ(net_send_to(s, "x", 1, &to), -1);
  EXPECT_STREQ(net_last_error, "WSAENOTSOCK");
}

}  // namespace
