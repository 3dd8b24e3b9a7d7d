// The robot line recorder's refusals: arguments it cannot use, and a track without a timed
// section, which has nothing to learn on and would ship an empty lines file. Each stops at once
// with a non-zero exit and the reason. (That a training gives the kept lines to the byte is the
// CTest case tools_robot_lines_kept.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_files.h"

namespace {

const std::string kTool = KX_TOOLS_DIR "/gen_robot_lines";

// Runs the tool with arguments (quoted for the shell) under a time limit: a recorder that
// trains instead of refusing takes minutes.
int run_tool(const std::string &arguments, std::string *output) {
  int status;
  *output = run_command("timeout 120 '" + kTool + "' " + arguments + " 2>&1", &status);
  return status;
}

TEST(RobotLinesTool, RefusesSkillsItCannotRecord) {
  std::string scratch = make_temp_folder("robot-lines-args");
  for (const char *skills : {"", "3", "-1", "x", "1x", "0 0", "0 1 2 1"}) {
    std::string output;
    EXPECT_EQ(2, run_tool("'" KX_DATA_STAGE "' '" + scratch + "' " + skills, &output)) << skills;
    EXPECT_NE(std::string::npos, output.find("usage: gen_robot_lines")) << skills << output;
  }
}

TEST(RobotLinesTool, StopsOnATrackWithoutTimedSections) {
  // The staged data with a course whose timing gates list no checkpoint.
  std::string data = make_temp_folder("robot-lines-data");
  std::string scratch = make_temp_folder("robot-lines");
  int status;
  run_command("cp -r '" KX_DATA_STAGE "'/. '" + data + "' && rm -f '" + data +
                  "'/rabbithill/lines_* && sed -i '/^checkpoints:/q' '" + data +
                  "/rabbithill/timing_gates'",
              &status);
  ASSERT_EQ(0, status);
  ASSERT_EQ("checkpoints:", run_command("tail -n 1 '" + data + "/rabbithill/timing_gates'")
                                .substr(0, 12));
  // One skill in the tool's own process, and two side by side, each in a process of its own
  // whose failure the tool reports as its own.
  for (const char *skills : {"0", "1 0"}) {
    std::string output;
    EXPECT_EQ(1, run_tool("'" + data + "' '" + scratch + "' " + skills, &output)) << output;
    EXPECT_NE(std::string::npos, output.find("rabbithill has no timed section")) << output;
    if (skills[1]) {
      EXPECT_NE(std::string::npos, output.find("the recording of lines_amateur failed")) << output;
      EXPECT_NE(std::string::npos, output.find("the recording of lines_novice failed")) << output;
    }
    EXPECT_NE(0, access((data + "/rabbithill/lines_novice").c_str(), F_OK)) << "a file was written";
  }
}

}  // namespace
