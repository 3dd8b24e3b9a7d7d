// The race tests' environment.
#include "race_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "race/net_client.h"
#include "race/race_harness.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "services/vfs.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "ui/bike_setup.h"

namespace {

// Opens one headless race for the whole test program and closes it after the last test. Tests then
// switch the global network state between an online race and offline around their own set-ups. The
// environment variables must be set before the harness opens.
class RaceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Before the file layer first looks at its search folders.
    std::string home = make_temp_folder("race-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    // A fatal failure here makes GoogleTest skip every test.
    ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
  }
  void TearDown() override { race_harness_close(); }
};

}  // namespace

// GoogleTest owns and deletes the environment; SetUp waits for RUN_ALL_TESTS, so a static
// initializer may call this.
void use_race_environment() { ::testing::AddGlobalTestEnvironment(new RaceEnvironment); }

std::string home_file(const std::string &name) { return std::string(search_folder(0)) + name; }

Lineup::Lineup(std::initializer_list<int> first) {
  int i = 0;
  // Slots past the list stay 0: {2, 2} fills slots 0 and 1.
  for (int code : first) codes[i++] = code;
}

void set_up_online_race(int record_demo) {
  net_socket = 99;
  net_own_slot = 0;
  net_grid_position = 0;
  net_server_track = "rabbithill";
  net_gate_drop_tick = 1000;
  for (int slot : {0, 1}) {
    NetRider &r = net_riders[slot];
    // Clears what an earlier test left in the slot.
    r = NetRider{};
    r.kind = slot == 0 ? 1 : 5;
    r.model = "crf450(2011)";
    strcpy(r.number, slot == 0 ? "7" : "8");
    r.last_state_tick = 0;
  }
  Lineup field({PARTICIPANT_HUMAN, PARTICIPANT_REMOTE});
  setup_race(field.codes, 0, record_demo, 0, 3, 0);
}

void go_offline() {
  net_socket = -1;
  // One past a Lineup's last slot, 159.
  net_own_slot = net_grid_position = 160;
  net_server_track = nullptr;
  if (track_terrain) track_terrain->edit_lock = 0;
}
