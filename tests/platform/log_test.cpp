// Log file choice, line stamps and ZEMT_OPTIONS settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/log_local.h"
#include "support/test_files.h"

namespace {

// Each case starts a fresh log with its own environment.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = make_temp_folder("log");
    unsetenv("ZEMT_LOGFILE");
    unsetenv("ZEMT_OPTIONS");
    log_reset();
  }
  void TearDown() override {
    log_reset();
    unsetenv("ZEMT_LOGFILE");
  }
  // The log's lines without their stamps.
  std::vector<std::string> lines_of(const std::string &path) {
    std::vector<std::string> lines;
    std::string bytes = read_file_bytes(path);
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      std::string line = bytes.substr(start, end - start);
      size_t stamp = line.find("] ");
      lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }
  std::string folder;
};

TEST_F(LogTest, StampCountsHoursMinutesSecondsHundredths) {
  struct {
    long long ms;
    const char *stamp;
  } cases[] = {
      {0, "[0:00:00.00] "},
      {3600000 + 2 * 60000 + 5500, "[1:02:05.50] "},
      {59999, "[0:00:59.99] "},
      {30 * 3600000LL + 9, "[30:00:00.00] "},
  };
  for (const auto &c : cases) {
    char buffer[64];
    log_format_stamp(buffer, sizeof buffer, c.ms);
    EXPECT_STREQ(c.stamp, buffer) << c.ms;
  }
}

TEST_F(LogTest, OfferedNameIsUsedWhenTheVariableIsUnset) {
  std::string path = folder + "/lastlog.txt";
  log_printf("ZEMT_LOGFILE=%s", path.c_str());
  log_printf("hello %d\n", 7);
  std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("Logfile \"" + path + "\" opened", lines[0]);
  EXPECT_EQ("ZEMT 0.31", lines[1]);
  EXPECT_EQ("hello 7", lines[2]);
}

TEST_F(LogTest, VariableAppendsAndWinsOverTheOffer) {
  std::string path = folder + "/mine.txt";
  std::string offered = folder + "/lastlog.txt";
  write_file_bytes(path, "earlier\n");
  setenv("ZEMT_LOGFILE", (">>" + path).c_str(), 1);
  log_printf("ZEMT_LOGFILE=%s", offered.c_str());
  log_printf("second\n");
  std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("earlier", lines[0]);
  EXPECT_EQ("second", lines[3]);
  EXPECT_TRUE(read_file_bytes(offered).empty());
}

TEST_F(LogTest, SingleBracketOrPlainNameTruncates) {
  for (const char *prefix : {">", ""}) {
    log_reset();
    std::string path = folder + "/trunc.txt";
    write_file_bytes(path, "old contents\n");
    setenv("ZEMT_LOGFILE", (prefix + path).c_str(), 1);
    log_printf("new\n");
    std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(3u, lines.size()) << "prefix '" << prefix << "'";
    EXPECT_EQ("new", lines[2]);
  }
}

// What can be planted at the home folder's "lastlog.txt": a link into another file, another
// hard link of a file, a pipe with no reader. The log is a new file of its own there, and the
// other file keeps its bytes.
TEST_F(LogTest, TheOfferedLogIsANewFileInPlaceOfWhateverStoodThere) {
  const std::string path = folder + "/lastlog.txt", other = folder + "/precious";
  const struct {
    const char *what;
    int (*plant)(const char *other, const char *path);
  } cases[] = {
      {"a link", [](const char *o, const char *p) { return symlink(o, p); }},
      {"a hard link", [](const char *o, const char *p) { return link(o, p); }},
      {"a pipe", [](const char *, const char *p) { return mkfifo(p, 0600); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    log_reset();
    remove(path.c_str());
    ASSERT_TRUE(write_file_bytes(other, "precious\n"));
    ASSERT_EQ(0, c.plant(other.c_str(), path.c_str()));
    log_printf("ZEMT_LOGFILE=%s", path.c_str());
    EXPECT_GT(log_printf("hello\n"), 0);
    EXPECT_EQ("precious\n", read_file_bytes(other));
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(1u, st.st_nlink);
    EXPECT_EQ("hello", lines_of(path).back());
  }
}

// A name given in ZEMT_LOGFILE is the user's: a pipe or a terminal there, also behind a link
// (as /dev/stderr is one), is written as it stands, and a regular file is appended to or
// started afresh. Still no link at the name leads the log into a file, and emptying a file
// never cuts its other hard links.
TEST_F(LogTest, ANamedLogIsNeverWrittenThroughALinkIntoAFile) {
  const std::string path = folder + "/named.txt", other = folder + "/precious";
  const struct {
    const char *prefix;
    const char *planted;  // "link", "hard link", "link to /dev/null", "" (a file of its own)
    bool logs;
  } cases[] = {
      {">", "link", false},       {">>", "link", false},
      {"", "link", false},        {">", "hard link", true},
      {"", "hard link", true},    {">", "link to /dev/null", true},
      {">>", "link to /dev/null", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.planted);
    log_reset();
    remove(path.c_str());
    ASSERT_TRUE(write_file_bytes(other, "precious\n"));
    std::string planted = c.planted;
    int made = 0;
    if (planted == "link") made = symlink(other.c_str(), path.c_str());
    if (planted == "hard link") made = link(other.c_str(), path.c_str());
    if (planted == "link to /dev/null") made = symlink("/dev/null", path.c_str());
    ASSERT_EQ(0, made);
    setenv("ZEMT_LOGFILE", (c.prefix + path).c_str(), 1);
    EXPECT_EQ(c.logs, log_printf("hello\n") > 0);
    EXPECT_EQ("precious\n", read_file_bytes(other));
    if (planted == "hard link") {
      EXPECT_EQ("hello", lines_of(path).back());
    }
  }
}

TEST_F(LogTest, NoNameMeansNoLogForTheWholeRun) {
  EXPECT_EQ(0, log_printf("first message\n"));
  std::string path = folder + "/late.txt";
  EXPECT_EQ(0, log_printf("ZEMT_LOGFILE=%s", path.c_str()));
  EXPECT_TRUE(read_file_bytes(path).empty());
}

TEST_F(LogTest, ErrorIsLoggedAndRemembered) {
  std::string path = folder + "/err.txt";
  setenv("ZEMT_LOGFILE", path.c_str(), 1);
  EXPECT_STREQ("Unknown", last_error_text());
  log_error("Can't create window!");
  EXPECT_STREQ("Can't create window!", last_error_text());
  EXPECT_EQ("Error: Can't create window!", lines_of(path).back());
}

TEST_F(LogTest, OutsideTextIsNeverAFormat) {
  std::string path = folder + "/fmt.txt";
  setenv("ZEMT_LOGFILE", path.c_str(), 1);
  log_printf("%s\n", "name with %s and %n inside");
  EXPECT_EQ("name with %s and %n inside", lines_of(path).back());
}

TEST_F(LogTest, ALineTooLongForTheBufferIsCutButStillEnds) {
  std::string path = folder + "/long.txt";
  setenv("ZEMT_LOGFILE", path.c_str(), 1);
  // Like the GL extension list at start-up: one line far longer than any buffer.
  std::string extensions;
  for (int i = 0; extensions.size() < 10000; i++) extensions += "GL_EXT_number_" + std::to_string(i) + " ";
  for (size_t length : {4000, 4080, 4096, 10000}) {
    log_printf("Extensions: %s\n", extensions.substr(0, length).c_str());
    log_printf("next line\n");
  }
  std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 2u + 8u) << "the two opening lines, then each pair on lines of its own";
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(0u, lines[2 + 2 * i].find("Extensions: GL_EXT_number_0 ")) << i;
    EXPECT_EQ("next line", lines[3 + 2 * i]) << i;
  }
}

TEST_F(LogTest, LinesFromTwoThreadsStayWhole) {
  std::string path = folder + "/threads.txt";
  setenv("ZEMT_LOGFILE", path.c_str(), 1);
  auto writer = [](char c) {
    std::string text(200, c);
    for (int i = 0; i < 300; i++) log_printf("%s\n", text.c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(602u, lines.size());
  for (size_t i = 2; i < lines.size(); i++)
    ASSERT_TRUE(lines[i] == std::string(200, 'a') || lines[i] == std::string(200, 'b')) << i;
}

TEST_F(LogTest, OptionsReadBracketedSettings) {
  std::string path = folder + "/opts.txt";
  setenv("ZEMT_LOGFILE", path.c_str(), 1);
  setenv("ZEMT_OPTIONS",
         "junk[threaded:on] [dsnd:true][waveout:off][sound-rate:44100x]"
         "[sound-channels:8][sound-channels:3][sound-mixahead:abc][dinput:no]",
         1);
  EXPECT_EQ(1, option_bool("threaded", 0));
  EXPECT_EQ(1, option_bool("dsnd", 1));  // "true" is not a yes/no word: the default
  EXPECT_EQ(0, option_bool("dsnd", 0));
  EXPECT_EQ(0, option_bool("waveout", 1));
  EXPECT_EQ(0, option_bool("dinput", 1));
  EXPECT_EQ(1, option_bool("fullscreen", 1));
  EXPECT_EQ(44100, option_int("sound-rate", 22050));
  EXPECT_EQ(8, option_int("sound-channels", 16));  // the first occurrence counts
  EXPECT_EQ(125, option_int("sound-mixahead", 125));
  EXPECT_EQ(-7, option_int("missing", -7));
  std::string log = read_file_bytes(path);
  EXPECT_NE(std::string::npos, log.find("unrecognized setting for dsnd\n"));
  EXPECT_NE(std::string::npos, log.find("unrecognized setting for sound-mixahead\n"));
}

TEST_F(LogTest, SoundSizesAreClampedSoNothingDividesByZero) {
  setenv("ZEMT_OPTIONS", "[sound-rate:0][sound-channels:-4][sound-mixahead:999999999]", 1);
  EXPECT_GT(option_int("sound-rate", 22050), 0);
  EXPECT_GE(option_int("sound-channels", 16), 1);
  EXPECT_LE(option_int("sound-mixahead", 125), 2000);
}

}  // namespace
