// RIPEMD-160 against the published vectors and Python's hashlib; MT19937 against std::mt19937.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "services/random.h"
#include "services/ripemd160.h"
#include "support/test_files.h"

namespace {

// Checks the hash and the random generator against outside references: fixed digests, digests
// Python computes during the run, and the standard library's generator. The RIPEMD-160 comparisons
// with whole digests go through this helper, which runs init, update and final in that order and
// returns 40 hex digits. A positive chunk feeds the input in pieces of that many bytes, the last
// one shorter if need be; otherwise one update takes it all. With empty input and a positive
// chunk, update is never called.
std::string ripemd_hex(const std::string &bytes, int chunk = 0) {
  Ripemd160 state;
  ripemd160_init(&state);
  if (chunk <= 0) {
    ripemd160_update(&state, bytes.data(), (long)bytes.size());
  } else {
    for (size_t i = 0; i < bytes.size(); i += (size_t)chunk)
      ripemd160_update(&state, bytes.data() + i, (long)std::min((size_t)chunk, bytes.size() - i));
  }
  ripemd160_final(&state);
  char hex[41];
  digest_to_hex(state.digest, hex);
  return hex;
}

TEST(Ripemd160, PublishedVectors) {
  struct {
    std::string text;
    const char *digest;
  } cases[] = {
      {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.digest, ripemd_hex(c.text)) << c.text.substr(0, 40);
    // Seven does not divide the 64-byte block: nine pieces leave 63 bytes buffered, and the tenth
    // straddles the block's end, so carrying bytes between updates is tested too.
    EXPECT_EQ(c.digest, ripemd_hex(c.text, 7)) << "in pieces: " << c.text.substr(0, 40);
  }
  std::string digits;
  for (int i = 0; i < 8; i++) digits += "1234567890";
  EXPECT_EQ("9b752e45573d4b39f4dbd3323cab82bf63326bfb", ripemd_hex(digits));
}

// Lengths around the padding edges (55, 56, 63, 64, 119, 120...) and others, against hashlib.
TEST(Ripemd160, MatchesHashlibOnEveryLengthUpTo200) {
  std::string script =
      "import hashlib\n"
      "for n in range(201):\n"
      "    data = bytes((i * 37 + n) & 255 for i in range(n))\n"
      "    print(hashlib.new('ripemd160', data).hexdigest())\n";
  std::string folder = make_temp_folder("ripemd");
  write_file_bytes(folder + "/vectors.py", script);
  int status = -1;
  std::string out =
      run_command("/usr/bin/python3 " + shell_quoted(folder + "/vectors.py"), &status);
  // Without the script's output there is nothing to compare with, so the test stops here.
  ASSERT_EQ(0, status) << "python3 with hashlib ripemd160 is needed";
  size_t pos = 0;
  for (int n = 0; n <= 200; n++) {
    std::string data;
    // Must stay the same formula as in the script. The length shifts every byte, so inputs of
    // different lengths are not prefixes of each other: n = 2 gives 2, 39 and n = 3 gives 3, 40,
    // 77.
    for (int i = 0; i < n; i++) data += (char)((i * 37 + n) & 255);
    ASSERT_LT(pos, out.size());
    std::string expected = out.substr(pos, 40);
    // 40 digits and the newline that print adds.
    pos += 41;
    EXPECT_EQ(expected, ripemd_hex(data)) << "length " << n;
  }
}

TEST(Ripemd160, DigestEqualsHexAcceptsEitherCase) {
  Ripemd160 state;
  ripemd160_init(&state);
  ripemd160_update(&state, "abc", 3);
  ripemd160_final(&state);
  EXPECT_EQ(1, digest_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", state.digest));
  EXPECT_EQ(1, digest_equals_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", state.digest));
  // Differs from the true digest in its last digit only, so a comparison that stopped early would
  // fail here.
  EXPECT_EQ(0, digest_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", state.digest));
  EXPECT_EQ(0, digest_equals_hex("", state.digest));
}

TEST(Mt19937, MatchesTheStandardGenerator) {
  for (uint32_t seed : {5489u, 1u, 0u, 0xdeadbeefu}) {
    random_seed(seed);
    std::mt19937 reference(seed);
    // 2000 draws go past the generator's 624-word state three times, so its regeneration is
    // compared as well as the seeding.
    for (int i = 0; i < 2000; i++) ASSERT_EQ(reference(), random_next()) << "seed " << seed << " draw " << i;
  }
  // The generator's state is shared between calls and the loop left it 2000 draws into another
  // seed, so it must be seeded again before counting to the 10000th draw.
  random_seed(5489u);
  uint32_t value = 0;
  for (int i = 0; i < 10000; i++) value = random_next();
  EXPECT_EQ(4123659995u, value);
}

}  // namespace
