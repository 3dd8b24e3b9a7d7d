// ".saf" archives and the file index: offsets, lookup order, letter case, ".gz" members, broken
// headers and the name list.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "services/vfs_fixture.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// An archive as the packer writes it: "<size> <name>\n" lines, "-\n", the members back to back.
std::string saf(const Members &members) {
  // Header and body grow in the same member order, because the format stores no offsets: a reader
  // has to add up the sizes. {"first", "0123456789"} and {"second", "abcde"} give "10 first\n5
  // second\n-\n0123456789abcde".
  std::string header, body;
  for (const auto &m : members) {
    header += std::to_string(m.second.size()) + " " + m.first + "\n";
    body += m.second;
  }
  return header + "-\n" + body;
}

// Compares with strcmp, so a test sees the exact spelling the index stores, whereas opening
// "@name" ignores letter case. Returns null when the name is absent.
const VfsIndexEntry *find_entry(const char *name) {
  for (int i = 0; i < file_index->count; i++) {
    const VfsIndexEntry &entry = grow_array_get<VfsIndexEntry>(file_index, i);
    if (!strcmp(entry.name, name)) return &entry;
  }
  return nullptr;
}

class VfsArchiveTest : public VfsTest {};

TEST_F(VfsArchiveTest, MembersSitWhereTheHeaderPutsThem) {
  put(data + "pack.saf", "10 a/b.txt\n5 c.txt\n3 d//e///f.txt\n2 cr\r\n-\n"
                         "0123456789ABCDExyzCR-and-bytes-after-the-last-member");
  ASSERT_EQ(1, file_index_build());
  struct Case {
    const char *name;
    int offset, size;
  } cases[] = {{"a/b.txt", 42, 10}, {"c.txt", 52, 5}, {"d/e/f.txt", 57, 3}, {"cr\r", 60, 2}};
  for (const Case &c : cases) {
    const VfsIndexEntry *entry = find_entry(c.name);
    ASSERT_NE(nullptr, entry) << c.name;
    EXPECT_EQ(c.offset, entry->offset) << c.name;
    EXPECT_EQ(c.size, entry->size) << c.name;
    // dd cuts the same range out of the raw archive, which checks the offset and size without
    // going through the file layer.
    std::string slice = run_command("dd if='" + data + "pack.saf' bs=1 skip=" +
                                    std::to_string(c.offset) + " count=" + std::to_string(c.size) +
                                    " status=none");
    EXPECT_EQ(slice, read_all(std::string("@") + c.name)) << c.name;
  }
  bool opened = true;
  read_all("@cr", &opened);
  EXPECT_FALSE(opened) << "a carriage return stays part of the name";

  // Two members after 11 + 8 + 2 header bytes start at 21 and 31.
  vfs_reset();
  put(data + "pack.saf", "10 a/b.txt\n5 c.txt\n-\n0123456789ABCDE");
  ASSERT_EQ(1, file_index_build());
  EXPECT_EQ(21, find_entry("a/b.txt")->offset);
  EXPECT_EQ(31, find_entry("c.txt")->offset);
}

TEST_F(VfsArchiveTest, ReadingAMemberStopsAtItsSizeAndSeeksInsideIt) {
  // "second" follows directly in the archive, so a read past the end of "first" would return 'a'
  // instead of the end.
  put(data + "pack.saf", saf({{"first", "0123456789"}, {"second", "abcde"}}));
  VfsFile *file = vfs_open("@first", "rb");
  ASSERT_NE(nullptr, file);
  char buffer[64];
  EXPECT_EQ(10, vfs_read(file, buffer, sizeof buffer));
  EXPECT_EQ(0, memcmp(buffer, "0123456789", 10));
  EXPECT_EQ(-1, vfs_getc(file));
  EXPECT_EQ(1, vfs_seek(file, 0));
  EXPECT_EQ('0', vfs_getc(file));
  EXPECT_EQ(1, vfs_seek(file, 9));
  EXPECT_EQ('9', vfs_getc(file));
  EXPECT_EQ(-1, vfs_getc(file));
  // Valid positions run from 0 to size - 1, here 0 to 9. A seek to the length itself is refused,
  // although reading can leave the file at that point.
  EXPECT_EQ(0, vfs_seek(file, 10)) << "at the length";
  EXPECT_EQ(0, vfs_seek(file, -1));
  EXPECT_EQ(1, vfs_seek(file, 2));
  char line[8];
  // A size of 4 leaves room for three characters and the terminator, so the next read goes on at
  // '5'.
  EXPECT_STREQ("234", vfs_gets(file, line, 4));
  EXPECT_STREQ("", vfs_gets(file, line, 1)) << "size 1 reads nothing";
  // No newline follows, so the end of the member ends the line. Only a call that starts at the end
  // returns null.
  EXPECT_STREQ("56789", vfs_gets(file, line, sizeof line));
  EXPECT_EQ(nullptr, vfs_gets(file, line, sizeof line));
  vfs_close(file);
}

TEST_F(VfsArchiveTest, HomeBeatsDataBeatsArchivesInNameOrder) {
  // Each step removes the current winner; the archive in the home folder ranks by its name only.
  struct Holder {
    std::string path;
    std::string content;
  } holders[] = {
      {home + "x.txt", "home"},
      {data + "x.txt", "data"},
      {data + "a.saf", saf({{"x.txt", "archive a"}})},
      {home + "b.saf", saf({{"x.txt", "archive b"}})},
      {data + "zzzz.saf", saf({{"x.txt", "base archive"}})},
  };
  // Same order as holders: round i reads while holders i to 4 still exist, then deletes holder i.
  // "b.saf" lies in the home folder and still loses to "a.saf" in the data folder.
  const char *winners[] = {"home", "data", "archive a", "archive b", "base archive"};
  for (const Holder &h : holders) put(h.path, h.content);
  for (int i = 0; i < 5; i++) {
    // Drops what the previous round indexed, so that this lookup sees the folders without the file
    // just deleted.
    vfs_reset();
    EXPECT_EQ(winners[i], read_all("@x.txt")) << i;
    unlink(holders[i].path.c_str());
  }
  vfs_reset();
  bool opened = true;
  read_all("@x.txt", &opened);
  EXPECT_FALSE(opened);
}

TEST_F(VfsArchiveTest, LookupIgnoresLetterCaseAndFindsGzMembers) {
  put(root + "/hello.txt", "hello, compressed");
  run_command("gzip -n -c '" + root + "/hello.txt' > '" + root + "/hello.gz'");
  run_command("printf 'from FOO.gz' | gzip -n > '" + root + "/foo.gz'");
  std::string hello = read_file_bytes(root + "/hello.gz");
  std::string foo = read_file_bytes(root + "/foo.gz");
  // An empty string here means the gzip tool did not run, which would otherwise look like a lookup
  // failure further down.
  ASSERT_FALSE(hello.empty());
  // The ".gz" members hold complete gzip streams, so reading them goes through both layers: the
  // slice of the archive, then decompression. The caller asks for the name without ".gz".
  put(data + "pack.saf", saf({{"Tracks/Hill/Terrain.HF", "heights"},
                              {"docs/readme.txt.gz", hello},
                              {"foo", "from foo"},
                              {"FOO.gz", foo}}));
  put(data + "Loose.TXT", "loose");
  struct Case {
    const char *name;
    const char *content;
  } cases[] = {
      {"@tracks/hill/terrain.hf", "heights"},
      {"@TRACKS/HILL/TERRAIN.HF", "heights"},
      {"@docs/README.TXT", "hello, compressed"},
      {"@foo", "from FOO.gz"},  // "FOO.gz" sorts before "foo", so it answers first
      {"@loose.txt", "loose"},  // a loose file of another case, through the index
  };
  for (const Case &c : cases) {
    bool opened = false;
    EXPECT_EQ(c.content, read_all(c.name, &opened)) << c.name;
    EXPECT_TRUE(opened) << c.name;
  }
}

TEST_F(VfsArchiveTest, BrokenHeadersDropOnlyTheirOwnArchive) {
  // The variable names give the length of the whole header line without its newline: "4 " and 1020
  // characters make 1022. One character more makes the archive invalid.
  std::string name1022(1020, 'k');  // "4 " + 1020 characters: the longest line that fits
  std::string name1023(1021, 'l');
  struct Case {
    const char *archive;
    std::string bytes;
    const char *member;
    bool kept;
  } cases[] = {
      {"good.saf", saf({{"good", "GOOD"}}), "good", true},
      {"edge.saf", "4 " + name1022 + "\n-\nEDGE", nullptr, true},
      {"long.saf", "4 " + name1023 + "\n-\nLONG", nullptr, false},
      {"word.saf", "four word\n-\nWORD", "word", false},
      {"nodash.saf", "4 nodash\nNODA", "nodash", false},
      {"negative.saf", "3 before\n-5 negative\n-\nabcdefgh", "before", false},
      {"past.saf", "3 fits\n100 past\n-\nabcdefghij", "fits", false},
      {"huge.saf", "99999999999 huge\n-\nhuge", "huge", false},
      {"empty.saf", "", nullptr, false},
  };
  // All the archives share one folder and one scan, so a broken one must not disturb its
  // neighbours. "negative.saf" and "past.saf" each begin with a valid member, which must vanish
  // too: one bad line rejects the whole archive. In "past.saf" the sizes need 3 + 100 bytes, but
  // only 10 follow the header.
  for (const Case &c : cases) put(data + c.archive, c.bytes);
  ASSERT_EQ(1, file_index_build());
  int dropped = 0;
  for (const Case &c : cases) {
    // Rows without a member name use the long names: "edge.saf" takes the one that fits, the
    // others the one that is too long. For "empty.saf" any name missing from the index would do.
    std::string member = c.member ? c.member : c.archive == std::string("edge.saf") ? name1022 : name1023;
    if (!c.kept) dropped++;
    EXPECT_EQ(c.kept, find_entry(member.c_str()) != nullptr) << c.archive;
    if (c.kept) {
      EXPECT_FALSE(read_all("@" + member).empty()) << c.archive;
    }
  }
  std::string log = log_text();
  for (const Case &c : cases)
    EXPECT_EQ(!c.kept, log.find("Ignoring archive '" + data + c.archive + "'") != std::string::npos)
        << c.archive << "\n" << log;
  // One line for each rejected archive, 7 of the 9 here.
  EXPECT_EQ(dropped, log_lines_with("Ignoring archive"));
}

TEST_F(VfsArchiveTest, MemberNamesThatLeaveTheDataFoldersAreNotIndexed) {
  // Each bad member still takes its bytes, so the good ones after it stay in place.
  put(data + "names.saf", saf({{"../up", "UP"},
                               {"/etc/abs", "ABS"},
                               {"C:/drive", "DRIVE"},
                               {"d\\..\\e", "BACK"},
                               {"", "EMPTY"},
                               {std::string("cut\0tail", 8), "CUT"},
                               {"tracks/ok..name", "OK"},
                               {"last", "LAST"}}));
  ASSERT_EQ(1, file_index_build());
  // The list also holds "up", "etc/abs" and "cut", since a bad name must not come back in
  // shortened form either.
  for (const char *name : {"../up", "up", "/etc/abs", "etc/abs", "C:/drive", "d\\..\\e", "", "cut"})
    EXPECT_EQ(nullptr, find_entry(name)) << name;
  // Two dots inside a longer name are allowed; only the bad forms above are refused.
  EXPECT_EQ("OK", read_all("@tracks/ok..name"));
  EXPECT_EQ("LAST", read_all("@last"));
  // The six bad names are reported together in one line, and the archive itself stays in use.
  EXPECT_EQ(1, log_lines_with("ignoring 6 members")) << log_text();
  EXPECT_EQ(0, log_lines_with("Ignoring archive"));
}

TEST_F(VfsArchiveTest, OnlyRegularFilesOpen) {
  // A FIFO would block the open (or the first read) for ever; a device reads without end.
  std::string fifo = data + "terrain.hf";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  put(data + "plain", "PLAIN");
  // The FIFO is tried by plain path and by "@" name, because both ways of opening must refuse it.
  // The last entry is a folder.
  for (const std::string &name : {fifo, std::string("@terrain.hf"), std::string("/dev/zero"),
                                  std::string("/dev/null"), data}) {
    EXPECT_EQ(nullptr, vfs_open(name.c_str(), "rb")) << name;
  }
  EXPECT_EQ(nullptr, vfs_open(fifo.c_str(), "wb")) << "nobody reads the FIFO: writing fails at once";
  EXPECT_EQ("PLAIN", read_all("@plain"));
  // An archive member whose archive was swapped for a FIFO after the scan does not open either.
  put(data + "late.saf", saf({{"member", "MEMBER"}}));
  // The index has to be built while "late.saf" is still a regular file. The open below then starts
  // from an entry that was valid when scanned and must check the file type again.
  ASSERT_EQ(1, file_index_build());
  ASSERT_EQ(0, unlink((data + "late.saf").c_str()));
  ASSERT_EQ(0, mkfifo((data + "late.saf").c_str(), 0644));
  EXPECT_EQ(nullptr, vfs_open("@member", "rb"));
  // Writing still empties a plain file first.
  VfsFile *file = vfs_open((data + "plain").c_str(), "wb");
  ASSERT_NE(nullptr, file);
  vfs_puts(file, "P");
  vfs_close(file);
  // The new text is shorter than the old and starts with the same letter, so without emptying the
  // file first it would still read "PLAIN".
  EXPECT_EQ("P", read_file_bytes(data + "plain"));
}

TEST_F(VfsArchiveTest, NameListIsSortedDistinctAndBuiltOnce) {
  put(home + "b.txt", "1");
  put(data + "b.txt", "2");
  put(data + "pack.saf", saf({{"a.txt", "3"}, {"sub/c.txt", "4"}}));
  const char *const *names = vfs_list_names();
  ASSERT_NE(nullptr, names);
  std::vector<std::string> listed;
  for (const char *const *p = names; *p; p++) listed.push_back(*p);
  // "b.txt" exists in both folders but appears once. The archive is listed as a loose file next to
  // its own members.
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "pack.saf", "sub/c.txt"}), listed);

  VfsFile *file = vfs_open("@later.txt", "wb");
  ASSERT_NE(nullptr, file);
  vfs_close(file);
  // The same pointer comes back, so callers share one array, which ends with a null entry.
  EXPECT_EQ(names, vfs_list_names());
  EXPECT_EQ(nullptr, names[4]) << "files written during the run are not listed";
}

}  // namespace
