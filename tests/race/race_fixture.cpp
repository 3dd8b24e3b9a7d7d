// The race tests' environment.
#include "race_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "frontend/bike_setup.h"
#include "race/race_harness.h"
#include "services/vfs.h"
#include "support/test_files.h"

namespace {

class RaceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Before the file layer first looks at its search folders.
    std::string home = make_temp_folder("race-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
  }
  void TearDown() override { race_harness_close(); }
};

}  // namespace

void use_race_environment() { ::testing::AddGlobalTestEnvironment(new RaceEnvironment); }

std::string home_file(const std::string &name) { return std::string(search_folder(0)) + name; }

Lineup::Lineup(std::initializer_list<int> first) {
  int i = 0;
  for (int code : first) codes[i++] = code;
}
