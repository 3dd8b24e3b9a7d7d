// gzip members: files written by gzip and by Python, hand-made headers, damaged members.
#include <string>

#include "services/vfs_fixture.h"

namespace {

// Python that compresses the file argv[1] into argv[2] one way or another.
const char kProducers[] = R"(
import gzip, struct, sys, zlib
kind, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(source, 'rb').read()
if kind == 'python':
    open(target, 'wb').write(gzip.compress(data, mtime=0))
elif kind == 'python-name':
    with open(target, 'wb') as raw:
        with gzip.GzipFile(filename='inner-name.bin', mode='wb', fileobj=raw, mtime=7) as g:
            g.write(data)
else:  # every optional header field: text, header CRC, extra, name, comment
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    header = bytes([31, 139, 8, 1 | 2 | 4 | 8 | 16]) + struct.pack('<I', 12345) + bytes([2, 3])
    extra = b'KX' + struct.pack('<H', 5) + b'\0\1\2\3\4'
    header += struct.pack('<H', len(extra)) + extra + b'inner-name.bin\0' + b'made by hand\0'
    header += struct.pack('<H', zlib.crc32(header) & 0xffff)
    trailer = struct.pack('<II', zlib.crc32(data), len(data) & 0xffffffff)
    open(target, 'wb').write(header + body + trailer)
)";

class VfsGzipTest : public VfsTest {
 protected:
  // Compresses bytes into data/<stem>.gz with the named producer; false when the tool failed.
  bool compress(const std::string &producer, const std::string &bytes, const std::string &stem) {
    // The uncompressed source stays outside the data folder and carries another name, so only the
    // ".gz" file can answer "@stem".
    std::string source = root + "/" + stem + ".raw";
    std::string target = data + stem + ".gz";
    write_file_bytes(source, bytes);
    // Starts as a failure, so the result is true only when the command reported 0.
    int status = -1;
    if (producer == "gzip")
      run_command("gzip -c '" + source + "' > '" + target + "'", &status);
    else if (producer == "gzip-n")
      run_command("gzip -n -9 -c '" + source + "' > '" + target + "'", &status);
    else {
      // Other producer names go to the script as its kind. It knows "python" and "python-name" and
      // builds the hand-made header for anything else, so a misspelt name does not fail.
      write_file_bytes(root + "/produce.py", kProducers);
      run_command("/usr/bin/python3 '" + root + "/produce.py' " + producer + " '" + source + "' '" +
                      target + "'",
                  &status);
    }
    return status == 0;
  }
};

TEST_F(VfsGzipTest, MembersWrittenByRealToolsReadBackWhole) {
  struct Case {
    const char *producer;
    int size;
  } cases[] = {
      {"gzip", 60000},          // with the file name and time in the header
      {"gzip-n", 60000},        // neither
      {"gzip-n", 0},            // an empty file
      {"python", 60000},
      {"python-name", 33333},
      {"by-hand", 60000},       // FTEXT, FHCRC, FEXTRA, FNAME and FCOMMENT together
      {"by-hand", 1},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string stem = "member" + std::to_string(i++);
    // i has already moved on, so "member0" uses seed 1, and each row gets its own bytes.
    std::string bytes = sample_bytes(c.size, (unsigned)i);
    ASSERT_TRUE(compress(c.producer, bytes, stem)) << c.producer;
    // The hand-made header must be one that gzip itself accepts.
    int status = -1;
    EXPECT_EQ(bytes, run_command("gzip -dc '" + data + stem + ".gz'", &status)) << c.producer;
    EXPECT_EQ(0, status);

    bool opened = false;
    EXPECT_EQ(bytes, read_all("@" + stem, &opened)) << c.producer << " " << c.size;
    EXPECT_TRUE(opened);
    // Here the path names a file that does not exist without its ".gz" ending.
    EXPECT_EQ(bytes, read_all(data + stem)) << "plain path falls back to .gz";
  }
  EXPECT_EQ(0, log_lines_with("Compressed file"));
}

TEST_F(VfsGzipTest, LargeReadCrossesTheOutputWindowAndSeekIsRefused) {
  std::string bytes = sample_bytes(20000);
  ASSERT_TRUE(compress("gzip-n", bytes, "big"));
  VfsFile *file = vfs_open("@big", "rb");
  ASSERT_NE(nullptr, file);
  std::string got(5000, '\0');
  // One call must deliver all 5000 bytes, even where the decompressor has to refill its output
  // several times.
  ASSERT_EQ(5000, vfs_read(file, &got[0], 5000));
  EXPECT_EQ(bytes.substr(0, 5000), got);
  EXPECT_EQ(0, vfs_seek(file, 0));
  // vfs_getc returns 0 to 255, or -1 at the end, while a plain char may be negative. Without the
  // cast, noise bytes above 127 would not compare equal.
  EXPECT_EQ((unsigned char)bytes[5000], vfs_getc(file)) << "a refused seek moves nothing";
  EXPECT_EQ((unsigned char)bytes[5001], vfs_getc(file));
  vfs_close(file);
}

TEST_F(VfsGzipTest, DamagedMembersStopWithAnErrorInsteadOfHanging) {
  std::string bytes = sample_bytes(60000);
  ASSERT_TRUE(compress("gzip-n", bytes, "good"));
  std::string good = read_file_bytes(data + "good.gz");
  // Makes sure the cuts below fall well inside the member: each one counts bytes from the end or
  // halves the size.
  ASSERT_GT(good.size(), 100u);
  // A gzip member ends with 8 bytes: the CRC-32, then the length of the original. Cutting 3 leaves
  // a partial trailer and cutting 8 leaves none. The bad CRC row replaces the first four and keeps
  // the last four, so only one of the two checks can fail.
  struct Case {
    const char *what;
    std::string member;
    const char *logged;
    bool prefix;  // what was read is the start of the original
  } cases[] = {
      {"cut in half", good.substr(0, good.size() / 2), "ends early", true},
      {"cut inside the trailer", good.substr(0, good.size() - 3), "ends early", true},
      {"no trailer", good.substr(0, good.size() - 8), "ends early", true},
      {"bad CRC", good.substr(0, good.size() - 8) + "\x01\x02\x03\x04" + good.substr(good.size() - 4),
       "fails its CRC-32 or length check", true},
      {"bad length", good.substr(0, good.size() - 4) + "\x05\x06\x07\x08",
       "fails its CRC-32 or length check", true},
      {"garbage deflate data", good.substr(0, 10) + std::string(4000, '\xff'), "is corrupt", false},
  };
  for (const Case &c : cases) {
    // The log starts empty for each row, so the count of one line further down belongs to this row
    // alone.
    log_reset();
    write_file_bytes(log_path, "");
    write_file_bytes(data + "bad.gz", c.member);
    VfsFile *file = vfs_open("@bad", "rb");
    ASSERT_NE(nullptr, file) << c.what;
    std::string got;
    char buffer[777];
    int n;
    while ((n = vfs_read(file, buffer, sizeof buffer)) > 0) got.append(buffer, (size_t)n);
    // The fault is permanent for this open file: after vfs_read has stopped, another read also
    // reports the end.
    EXPECT_EQ(-1, vfs_getc(file)) << c.what;
    EXPECT_EQ(1, file->gzip_error) << c.what;
    vfs_close(file);
    // Strictly fewer bytes arrive even where only the trailer is damaged and the compressed data
    // are complete, so a caller that expects the full size notices the fault.
    EXPECT_LT(got.size(), bytes.size()) << c.what << ": the data end at the fault";
    if (c.prefix) {
      EXPECT_EQ(bytes.substr(0, got.size()), got) << c.what;
    }
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("Compressed file '@bad' " + std::string(c.logged)))
        << c.what << ": " << log;
    EXPECT_EQ(1, log_lines_with("Compressed file")) << c.what << ": one line";
  }
}

TEST_F(VfsGzipTest, BadHeadersFailTheOpen) {
  std::string good;
  ASSERT_TRUE(compress("gzip-n", "payload", "good"));
  good = read_file_bytes(data + "good.gz");
  // "gzip -n" writes no optional fields, so the header is exactly 10 bytes and the compressed data
  // start here.
  std::string tail = good.substr(10);
  // Byte 2 is the method and byte 3 the flags; substr(4, 6) keeps the time, extra flags and system
  // bytes. Flag 0x04 announces an extra field, whose length "\xff\x7f" is 32767 in little-endian
  // order, far more than follows. Flag 0x08 announces a name that needs a zero byte at its end,
  // and 0x02 a two-byte CRC, of which one byte is present.
  struct Case {
    const char *what;
    std::string member;
  } cases[] = {
      {"not gzip", "plain text, not compressed"},
      {"short", good.substr(0, 9)},
      {"not deflate", good.substr(0, 2) + '\x07' + good.substr(3)},
      {"reserved flag", good.substr(0, 3) + '\x20' + good.substr(4)},
      {"extra field longer than the member", good.substr(0, 3) + '\x04' + good.substr(4, 6) + "\xff\x7f" + tail},
      {"name without its end", good.substr(0, 3) + '\x08' + good.substr(4, 6) + std::string(40, 'n')},
      {"header CRC cut off", good.substr(0, 3) + '\x02' + good.substr(4, 6) + "\x01"},
  };
  for (const Case &c : cases) {
    write_file_bytes(data + "bad.gz", c.member);
    // Header faults show at the open itself, unlike damage in the data, which shows only while
    // reading.
    EXPECT_EQ(nullptr, vfs_open("@bad", "rb")) << c.what;
  }
}

}  // namespace
