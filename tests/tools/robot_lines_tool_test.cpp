// The robot line recorder's refusals: arguments it cannot use, and a track without a timed
// section, which has nothing to learn on and would ship an empty lines file. Each stops at once
// with a non-zero exit and the reason. And the staging of the lines, by the recorder and by the
// build's copy of the kept lines, cut short by a full disk: the staged lines stay as they were.
// (That a training gives the kept lines to the byte is the CTest case tools_robot_lines_kept.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_files.h"
#include "tools/copy_file.h"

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

// Lines bytes large enough to pass the file size limit below many times over.
std::string lines_bytes(char fill) {
  std::string bytes = "ct03 28\n";
  while (bytes.size() < 300000) bytes += std::string("[1.000000 2.000000 3.000000] ") + fill + "\n";
  return bytes;
}

TEST(RobotLinesStaging, TheRecordersCopyCutShortLeavesTheStagedLinesAsTheyWere) {
  std::string folder = make_temp_folder("robot-lines-copy");
  std::string learnt = folder + "/learnt", staged = folder + "/rabbithill/lines_novice";
  ASSERT_TRUE(write_file_bytes(learnt, lines_bytes('n')));
  ASSERT_EQ(0, mkdir((folder + "/rabbithill").c_str(), 0755));
  ASSERT_TRUE(write_file_bytes(staged, "the lines staged before\n"));
  // A disk that fills up: no file may grow past 64 KiB.
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 65536;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int copied = copy_file(learnt, staged);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(0, copied);
  std::string left = read_file_bytes(staged);
  EXPECT_TRUE(left == "the lines staged before\n") << left.size() << " bytes";
  EXPECT_EQ("lines_novice\n", folder_names(folder + "/rabbithill"));
  // With room, the lines are staged whole, with the umask's mode.
  mode_t saved_umask = umask(022);
  EXPECT_EQ(1, copy_file(learnt, staged));
  umask(saved_umask);
  EXPECT_TRUE(lines_bytes('n') == read_file_bytes(staged));
  struct stat st;
  ASSERT_EQ(0, stat(staged.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST(RobotLinesStaging, TheBuildsCopyCutShortLeavesTheStagedLinesAsTheyWere) {
  // A source tree with nothing the lines depend on and an empty digest, so that the build
  // copies its kept lines rather than training.
  std::string root = make_temp_folder("robot-lines-stage");
  std::string kept = root + "/source/tools/robot_lines", data = root + "/data/rabbithill";
  ASSERT_EQ(0, system(("mkdir -p '" + kept + "' '" + data + "'").c_str()));
  ASSERT_TRUE(write_file_bytes(kept + "/inputs.sha256", ""));
  const char *names[] = {"lines_novice", "lines_amateur", "lines_expert"};
  for (const char *name : names) {
    ASSERT_TRUE(write_file_bytes(kept + "/" + name, lines_bytes(name[6])));
    ASSERT_TRUE(write_file_bytes(data + "/" + name, "staged before\n"));
  }
  std::string stage = "cmake -DMODE=stage -DSOURCE_DIR='" + root + "/source' -DDATA='" + root +
                      "/data' -DSCRATCH='" + root + "/scratch' -DTOOL=/bin/false -P '" KX_SOURCE_DIR
                      "/tools/robot_lines.cmake' 2>&1";
  int status;
  std::string output = run_command("ulimit -f 64 && " + stage, &status);
  EXPECT_NE(0, status) << output;
  for (const char *name : names) {
    std::string left = read_file_bytes(data + "/" + name);
    EXPECT_TRUE(left == "staged before\n") << name << ": " << left.size() << " bytes; " << output;
  }
  output = run_command(stage, &status);
  EXPECT_EQ(0, status) << output;
  for (const char *name : names)
    EXPECT_TRUE(lines_bytes(name[6]) == read_file_bytes(data + "/" + name)) << name;
  EXPECT_EQ("lines_amateur\nlines_expert\nlines_novice\n", folder_names(data));
}

}  // namespace
