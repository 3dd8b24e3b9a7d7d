// Log file choice, line stamps and ZEMT_OPTIONS settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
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
    return unstamped(read_file_bytes(path));
  }
  static std::vector<std::string> unstamped(const std::string &bytes) {
    std::vector<std::string> lines;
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

// A name given in ZEMT_LOGFILE is the user's: a pipe or a terminal there, also behind a link,
// is written as it stands, and a regular file is appended to or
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

// Everything still to be read from the far end of a socket or pipe whose other ends are closed.
std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, (size_t)n);
  return bytes;
}

// The process's own descriptors named in ZEMT_LOGFILE, set up as a shell or a service manager
// sets up standard output: the log writes to the descriptor itself, wherever it leads. A file
// keeps what the program wrote to it before the log and gets, in order, what it writes after,
// whichever prefix the name has and however the shell opened it, which stays as it was; a socket,
// which no path opens, gets the lines too. A descriptor not open for writing, and a link of the
// user's to "/dev/stdout", still keep the log off.
TEST_F(LogTest, TheProcessOwnDescriptorsAreWrittenWhereverTheyLead) {
  const std::string file = folder + "/run.log", link_path = folder + "/named.txt";
  const struct {
    const char *name;  // "%d" stands for the number of a descriptor the test opens
    int number;        // the standard descriptor the name means, or -1 for that one
    const char *prefix;
    const char *leads;
    bool logs;
  } cases[] = {
      {"/dev/stdout", 1, "", "a file opened with >", true},
      {"/dev/stdout", 1, ">>", "a file opened with >", true},
      {"/dev/stdout", 1, ">", "a file opened with >>", true},
      {"/dev/stdout", 1, "", "a socket", true},
      {"/dev/stderr", 2, ">>", "a file opened with >>", true},
      {"/dev/stderr", 2, "", "a pipe", true},
      {"/proc/self/fd/1", 1, ">", "a file opened with >", true},
      {"/proc/self/fd/2", 2, "", "a socket", true},
      {"/dev/fd/%d", -1, ">", "a file opened with >", true},
      {"/dev/fd/%d", -1, "", "a socket", true},
      {"/proc/self/fd/%d", -1, ">>", "a file opened with >>", true},
      {"/proc/self/fd/%d", -1, "", "a socket", true},
      {"/dev/fd/%d", -1, "", "a file opened to read", false},
      {"/dev/fd/%d", -1, "", "a closed descriptor", false},
      {"link to /dev/stdout", 1, "", "a file opened with >", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + c.name + " to " + c.leads);
    log_reset();
    remove(file.c_str());
    remove(link_path.c_str());
    std::string leads = c.leads;
    std::vector<std::string> expected;
    int target = -1, far_end = -1;
    if (leads == "a file opened with >") {
      target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (leads == "a file opened with >>" || leads == "a file opened to read") {
      ASSERT_TRUE(write_file_bytes(file, "earlier\n"));
      expected.push_back("earlier");
      int mode = leads == "a file opened to read" ? O_RDONLY : O_WRONLY | O_APPEND;
      target = open(file.c_str(), mode);
    } else if (leads == "a socket" || leads == "a pipe") {
      int ends[2];
      ASSERT_EQ(0, leads == "a socket" ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends));
      target = ends[1];
      far_end = ends[0];
    } else {
      target = open("/dev/null", O_WRONLY);
      close(target);
    }
    ASSERT_GE(target, 0);
    bool writable = leads != "a file opened to read" && leads != "a closed descriptor";
    int status = writable ? fcntl(target, F_GETFL) : -1;
    int number = c.number >= 0 ? c.number : target;
    char numbered[64];
    snprintf(numbered, sizeof numbered, c.name, number);
    std::string name = numbered;
    if (name == "link to /dev/stdout") {
      ASSERT_EQ(0, symlink("/dev/stdout", link_path.c_str()));
      name = link_path;
    }
    setenv("ZEMT_LOGFILE", (c.prefix + name).c_str(), 1);

    // Standard output and error lead to the target only while the log is open and nothing of
    // the test's own is written.
    int saved = -1;
    if (c.number >= 0) {
      fflush(nullptr);
      saved = dup(c.number);
      dup2(target, c.number);
    }
    log_keep_start_descriptor();  // the program starts with them so
    ssize_t before = write(number, "before\n", 7);
    int logged = log_printf("hello\n");
    ssize_t after = write(number, "after\n", 6);
    log_reset();
    if (c.number >= 0) {
      dup2(saved, c.number);
      close(saved);
    }

    EXPECT_EQ(c.logs, logged > 0);
    if (writable) {
      EXPECT_EQ(7, before);
      EXPECT_EQ(6, after);
      EXPECT_EQ(status, fcntl(target, F_GETFL)) << "the descriptor's flags changed";
      expected.push_back("before");
      if (c.logs) {
        expected.push_back("Logfile \"" + name + "\" opened");
        expected.push_back("ZEMT 0.31");
        expected.push_back("hello");
      }
      expected.push_back("after");
    }
    if (leads != "a closed descriptor") close(target);
    std::string bytes = far_end >= 0 ? read_to_end(far_end) : read_file_bytes(file);
    if (far_end >= 0) close(far_end);
    EXPECT_EQ(expected, unstamped(bytes));
  }
}

// A name of the process's own descriptors means one it was started with. Under that number the
// program may by its first line hold a descriptor of its own (a display connection where it
// started with the number closed, a file it writes), which the log never writes: it stays off.
TEST_F(LogTest, ADescriptorOpenedAfterTheStartIsNeverWritten) {
  const std::string file = folder + "/own.bin";
  for (const char *form : {"/dev/fd/%d", "/proc/self/fd/%d", "/dev/stdout"}) {
    SCOPED_TRACE(form);
    log_reset();
    int saved = -1, number;
    if (strcmp(form, "/dev/stdout") == 0) {
      fflush(nullptr);
      saved = dup(1);
      close(1);  // started with standard output closed
      number = 1;
    } else {
      number = open("/dev/null", O_RDONLY);  // the lowest number free at the start
      close(number);
    }
    char name[64];
    snprintf(name, sizeof name, form, number);
    setenv("ZEMT_LOGFILE", name, 1);
    log_keep_start_descriptor();
    int own = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (own >= 0 && own != number) {
      dup2(own, number);
      close(own);
    }
    int logged = log_printf("hello\n");
    log_reset();
    if (saved >= 0) {
      dup2(saved, 1);
      close(saved);
    } else {
      close(number);
    }
    EXPECT_EQ(0, logged);
    EXPECT_EQ("", read_file_bytes(file));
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
