// vfs_scanf against glibc's sscanf where the two agree, and the cases where the game's reader
// means something else: the pushback, "%n", literal mismatches, comment skipping, limits.
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "services/vfs_fixture.h"

namespace {

class VfsScanfTest : public VfsTest {
 protected:
  // Opens a file holding text.
  VfsFile *open_text(const std::string &text) {
    // The serial number gives each call a new path, so a test can open several inputs without
    // reusing a file.
    std::string path = root + "/input" + std::to_string(serial++);
    write_file_bytes(path, text);
    return vfs_open(path.c_str(), "rb");
  }
  int serial = 0;
};

// Three argument slots big enough for any conversion of the table, filled with a marker first.
struct Slots {
  alignas(16) unsigned char slot[3][64];
  // Both sets start with the same marker, so comparing them whole also catches a conversion that
  // writes too many or too few bytes, or writes where sscanf leaves the slot alone.
  Slots() { memset(slot, 0xa5, sizeof slot); }
};

TEST_F(VfsScanfTest, AgreesWithGlibcOnCommonPatterns) {
  // Some rows check narrowing: 4294967301 is 2^32 + 5, so "%d" stores 5; 70000 in "%hd" keeps
  // 70000 - 65536 = 4464; 300 in "%hhd" keeps 44. Others check the result for an early end, which
  // is -1 for empty input but 0 for "abc", where a byte was there and did not match.
  struct Case {
    const char *pattern;
    const char *input;
  } cases[] = {
      {"%d", "42"},           {"%d", "  -17x"},        {"%d", "+5"},
      {"%d %d", "1 2"},       {"%d,%d", "3,4"},        {"%d", "4294967301"},
      {"%d", "-2147483648"},  {"%d", "abc"},           {"%d", ""},
      {"%d", " \t\n "},       {"x%d", ""},             {"%3d%d", "12345"},
      {"%i", "0x1F"},         {"%i", "017"},           {"%i", "-9"},
      {"%i", "0"},            {"%x", "ff"},            {"%X", "DEADBEEF"},
      {"%o", "0778"},         {"%hd", "70000"},        {"%hhd", "300"},
      {"%ld", "-123456"},     {"%lld", "77"},          {"%*d %d", "1 2"},
      {"%2s", "hello"},       {"%5s %d", "word 9"},    {"%15s", "twenty-characters-x"},
      {"%*s %d", "abc 7"},    {"%4c", "abcdef"},       {"%c", " x"},
      {" %c", " x"},          {"%3[abc]", "abcabd"},   {"%15[^,],%d", "name,7"},
      {"%3[a-z]", "abcd"},    {"%5[]x]", "]x]y"},      {"%5[a-]", "a-b"},
      {"%5[^]]", "ab]c"},     {"%9[0-9a-f]", "19afg"}, {"%d%n", "  42 x"},
      {"%f", "1.5"},          {"%f", "-0.25"},         {"%f", "3.14159"},
      {"%f %f", "1e3 2.5"},   {"%f", "1.5e3"},         {"%f", ".5"},
      {"%f", "12abc"},        {"%f", "1e+2"},          {"%f", "-7E-1"},
      {"%lf", "0.375"},       {"%lf", "-1024.125"},    {"%Lf", "2.5"},
      {"%3f", "1.2345"},      {"%f", "abc"},           {"%lf%n", "  8.5,"},
      {"[ %f %f ] %d", "[ 1 2 ] 3"},                   {"%d:%2d", "1:234"},
      {"%d %d", "5"},         {"%d %d", "5 "},
  };
  for (const Case &c : cases) {
    Slots mine, theirs;
    VfsFile *file = open_text(c.input);
    ASSERT_NE(nullptr, file);
    // All three slots are passed whatever the pattern uses, since surplus arguments are ignored.
    int got = vfs_scanf(file, c.pattern, mine.slot[0], mine.slot[1], mine.slot[2]);
    vfs_close(file);
    int expected = sscanf(c.input, c.pattern, theirs.slot[0], theirs.slot[1], theirs.slot[2]);
    EXPECT_EQ(expected, got) << "\"" << c.pattern << "\" on \"" << c.input << "\"";
    EXPECT_EQ(0, memcmp(mine.slot, theirs.slot, sizeof mine.slot))
        << "\"" << c.pattern << "\" on \"" << c.input << "\"";
  }
}

TEST_F(VfsScanfTest, TheByteThatEndsAConversionIsReadNext) {
  VfsFile *file = open_text("12 x");
  int a = 0, b = 0;
  // The second "%d" skips the blank and then fails on 'x'. The blank is gone, but the 'x' goes
  // back for the next read, whichever function makes it.
  EXPECT_EQ(1, vfs_scanf(file, "%d %d", &a, &b));
  EXPECT_EQ(12, a);
  EXPECT_EQ('x', vfs_getc(file));
  vfs_close(file);

  file = open_text("0x1F 08");
  int x = -1, o = -1;
  EXPECT_EQ(1, vfs_scanf(file, "%x", &x));
  EXPECT_EQ(0, x) << "%x takes no 0x prefix";
  char rest[8];
  EXPECT_EQ(1, vfs_read(file, rest, 1));
  EXPECT_EQ('x', rest[0]) << "vfs_read starts with the pushed-back byte";
  // The 'x' is gone, so "%x" now reads "1F", and "%o" takes the 0 of "08" and stops.
  EXPECT_EQ(2, vfs_scanf(file, "%x %o", &x, &o));
  EXPECT_EQ(0x1f, x);
  EXPECT_EQ(0, o);
  EXPECT_EQ('8', vfs_getc(file)) << "%o stops before 8";
  vfs_close(file);

  file = open_text("abcdefghijklmnopqrst");
  char word[16];
  // A width of 15 fills the 16-byte buffer exactly, with the terminator. The rest of the word
  // stays in the file.
  EXPECT_EQ(1, vfs_scanf(file, "%15s", word));
  EXPECT_STREQ("abcdefghijklmno", word);
  EXPECT_STREQ("pqrst", vfs_gets(file, word, sizeof word));
  vfs_close(file);
}

TEST_F(VfsScanfTest, LiteralsAndCommentLines) {
  // The pattern " %1[#]%*[^\n]" tells comment lines from data: 1 means a comment was consumed up
  // to its newline, 0 means data follow with their first byte still unread, and -1 means the input
  // ended.
  struct Case {
    const char *pattern;
    const char *input;
    int result;
    int next;  // the byte read after the call, -1 for the end
  } cases[] = {
      {"abc", "abc", 0, -1},
      {"abc", "abd", -1, 'd'},
      {"abc", "ab", -1, -1},
      {"%d,%d", "1;2", -1, ';'},  // a mismatch returns -1 whatever was stored before
      {"%%", "%", 0, -1},
      {"%%", " %", -1, ' '},      // no blanks skipped before "%%"
      {" %1[#]%*[^\n]", "# a comment line\n12", 1, '\n'},
      {" %1[#]%*[^\n]", "  \n12 # not a comment\n", 0, '1'},
      {" %1[#]%*[^\n]", " \n ", -1, -1},
      {"%d %q", "5 6", 1, '6'},   // an unknown conversion ends the call
  };
  for (const Case &c : cases) {
    VfsFile *file = open_text(c.input);
    int a = 0, b = 0;
    char hash[2] = {0, 0};
    // Patterns with a set store text and need the char buffer, where "%1[" writes one character
    // and a terminator. The others store at most two ints.
    int got = strchr(c.pattern, '[') ? vfs_scanf(file, c.pattern, hash)
                                     : vfs_scanf(file, c.pattern, &a, &b);
    EXPECT_EQ(c.result, got) << "\"" << c.pattern << "\" on \"" << c.input << "\"";
    EXPECT_EQ(c.next, vfs_getc(file)) << "\"" << c.pattern << "\" on \"" << c.input << "\"";
    // "%d %q" also returns 1 but leaves hash empty, hence the second condition.
    if (c.result == 1 && hash[0]) {
      EXPECT_STREQ("#", hash);
    }
    vfs_close(file);
  }
}

TEST_F(VfsScanfTest, CountsAndNumbersWhereGlibcDiffers) {
  VfsFile *file = open_text("  42");
  int value = 0, consumed = 0;
  EXPECT_EQ(1, vfs_scanf(file, "%d%n", &value, &consumed));
  // The two leading blanks count as consumed, and "%n" itself does not add to the returned 1.
  EXPECT_EQ(4, consumed);
  vfs_close(file);

  // Both texts equal 1, though their digits alone lie at the edge of a float or far beyond it:
  // 10^-45 times 10^45, and 10^6000 times 10^-6000. The exponent must be combined with the digit
  // positions before scaling. The strings are static so that the pointers in the table stay valid.
  static const std::string tiny_times_big = "0." + std::string(44, '0') + "1e45";
  static const std::string huge_times_tiny = "1" + std::string(6000, '0') + "e-6000";
  struct Case {
    const char *input;
    int result;
    float value;
  } floats[] = {
      {".", 1, 0.0f},   // a lone point is a number
      {"2e", 1, 2.0f},  // and 'e' without digits adds nothing
      {"2ex", 1, 2.0f},
      {"-", 0, 0.0f},
      {"1e999999999999", 1, FLT_MAX},  // beyond a float: the largest one, never infinite
      {"5e2147483648", 1, FLT_MAX},    // past any int exponent
      {"-4e38", 1, -FLT_MAX},
      {"-1e-99999999999", 1, -0.0f},
      {"0e5000", 1, 0.0f},  // too small or zero: 0, not 0 x infinity
      {"1e-6000", 1, 0.0f},
      {huge_times_tiny.c_str(), 1, 1.0f},
      {tiny_times_big.c_str(), 1, 1.0f},
  };
  for (const Case &c : floats) {
    file = open_text(c.input);
    float f = 0;
    EXPECT_EQ(c.result, vfs_scanf(file, "%f", &f)) << c.input;
    EXPECT_EQ(c.value, f) << c.input;
    vfs_close(file);
  }
  // The three are "1e999999999999", "5e2147483648" and "-4e38"; values too small for a float
  // become 0 without a message.
  EXPECT_EQ(3, log_lines_with("beyond the range of a float")) << "once for each of the 3 files";
  file = open_text("1e39 2e39 3");
  float big[3];
  EXPECT_EQ(3, vfs_scanf(file, "%f %f %f", &big[0], &big[1], &big[2]));
  vfs_close(file);
  // Two of the three numbers overflow, yet the count rises only from 3 to 4: the message comes
  // once for each open file.
  EXPECT_EQ(4, log_lines_with("beyond the range of a float"));

  // 32-bit integers wrap rather than saturate; the arithmetic is unsigned, so no overflow.
  struct Wrap {
    // The value is taken modulo 2^32 and then read as signed: 99999999999 - 23 * 4294967296 =
    // 1215752191, and 4294967295 becomes -1.
    const char *input;
    int value;
  } wraps[] = {{"99999999999", 1215752191}, {"4294967295", -1}, {"-4294967297", -1},
               {"zzzzzzzzzzzzzzzz", 0}};
  for (const Wrap &w : wraps) {
    file = open_text(w.input);
    int v = 12345;
    if (w.input[0] == 'z') {
      EXPECT_EQ(0, vfs_scanf(file, "%d", &v));
      // A failed conversion leaves the variable as it was.
      EXPECT_EQ(12345, v);
    } else {
      EXPECT_EQ(1, vfs_scanf(file, "%d", &v)) << w.input;
      EXPECT_EQ(w.value, v) << w.input;
    }
    vfs_close(file);
  }

  // A short "%c" keeps what it read and ends as at the end of input.
  file = open_text("ab");
  char chars[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(-1, vfs_scanf(file, "%4c", chars));
  EXPECT_EQ(0, memcmp(chars, "ab--", 4));
  vfs_close(file);
}

TEST_F(VfsScanfTest, StringsWithoutAWidthAreRefused) {
  VfsFile *file = open_text("5 a-long-word-that-would-overrun 6");
  int a = 0, b = 0;
  char canary[4] = {'c', 'c', 'c', 0};
  // The call ends at the refused "%s", so only the 5 is counted and b is not reached.
  EXPECT_EQ(1, vfs_scanf(file, "%d %s %d", &a, canary, &b));
  EXPECT_STREQ("ccc", canary);
  EXPECT_EQ(0, vfs_scanf(file, "%[a-z-]", canary));
  EXPECT_STREQ("ccc", canary);
  // The refusals left the word in the file. Had they consumed it, "%*s" would skip the 6 and "%d"
  // would find nothing.
  EXPECT_EQ(1, vfs_scanf(file, "%*s %d", &b)) << "a suppressed string needs no buffer";
  EXPECT_EQ(6, b);
  vfs_close(file);
  EXPECT_NE(std::string::npos, log_text().find("without a width refused"));
}

TEST_F(VfsScanfTest, ReadsNumbersAcrossTheWindowsOfACompressedFile) {
  std::string text;
  long long sum = 0;
  for (int i = 0; i < 3000; i++) {
    // Ten numbers to a line, so both blanks and newlines separate them.
    text += std::to_string(i * 7919 % 100003) + (i % 10 == 9 ? "\n" : " ");
    sum += i * 7919 % 100003;
  }
  write_file_bytes(root + "/numbers", text);
  // Without "-c", gzip replaces the file by "numbers.gz", so the plain path opened next must fall
  // back to it.
  run_command("gzip -n '" + root + "/numbers'");
  VfsFile *file = vfs_open((root + "/numbers").c_str(), "rb");
  ASSERT_NE(nullptr, file);
  int v, n = 0;
  long long got = 0;
  while (vfs_scanf(file, " %d", &v) == 1) {
    got += v;
    n++;
  }
  vfs_close(file);
  // A number split where one window ends, such as "12345" read as "12" and "345", would raise the
  // count and change the sum.
  EXPECT_EQ(3000, n);
  EXPECT_EQ(sum, got);
}

}  // namespace
