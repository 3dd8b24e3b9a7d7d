// RIPEMD-160 as published by Dobbertin, Bosselaers and Preneel: two parallel lines of five rounds
// of sixteen steps over a 64-byte block, unrolled through the step macro.
#include "services/ripemd160.h"

#include <stdio.h>
#include <string.h>

// Turns a byte stream, fed in pieces, into a 20-byte digest, and converts or compares digests as
// hex text. A caller runs init, then updates, then final on one state, which carries the chaining
// words, the byte count and the bytes still short of a full block. Update hands full 64-byte
// blocks to the compression function, which folds them into the chaining words; final pads, adds
// the length and writes the digest. The hex helpers need no state, only 20 digest bytes.
static inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// These act on all 32 bit positions at once: F2 takes y's bit where x has a 1 and z's where it has
// a 0, and F4 lets z choose between x and y. Both expand one argument twice, so pass plain
// variables.
#define F1(x, y, z) ((x) ^ (y) ^ (z))
#define F2(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define F3(x, y, z) (((x) | ~(y)) ^ (z))
#define F4(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define F5(x, y, z) ((x) ^ ((y) | ~(z)))

// One step: a = rol(a + f(b, c, d) + word + k, s) + e; c = rol(c, 10).
#define STEP(f, a, b, c, d, e, word, k, s)      \
  do {                                          \
    a += f(b, c, d) + (word) + (k);             \
    a = rol(a, s) + e;                          \
    c = rol(c, 10);                             \
  } while (0)

// Both lines start from the same chaining words and read the same sixteen message words in
// different orders. h stays untouched until the end, where both results are added to it; additions
// wrap modulo 2^32, as the algorithm needs.
static void ripemd160_compress(uint32_t h[5], const uint8_t block[64]) {
  uint32_t x[16];
  // Words are built low byte first whatever the machine's byte order: the bytes 61 62 63 80 (hex)
  // give 0x80636261.
  for (int i = 0; i < 16; i++)
    x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 |
           (uint32_t)block[4 * i + 2] << 16 | (uint32_t)block[4 * i + 3] << 24;

  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  uint32_t aa = a, bb = b, cc = c, dd = d, ee = e;

  // Left line.
  const uint32_t k1 = 0, k2 = 0x5a827999, k3 = 0x6ed9eba1, k4 = 0x8f1bbcdc, k5 = 0xa953fd4e;
  // Values are not moved between registers; the argument names shift one place per step instead,
  // so e, a, b, c, d follows a, b, c, d, e. Sixteen steps are three full turns and one more, hence
  // the next rounds open with e, d, c and b. After 80 steps the names are back in their first
  // places, as the final additions need.
  STEP(F1, a, b, c, d, e, x[0], k1, 11);  STEP(F1, e, a, b, c, d, x[1], k1, 14);
  STEP(F1, d, e, a, b, c, x[2], k1, 15);  STEP(F1, c, d, e, a, b, x[3], k1, 12);
  STEP(F1, b, c, d, e, a, x[4], k1, 5);   STEP(F1, a, b, c, d, e, x[5], k1, 8);
  STEP(F1, e, a, b, c, d, x[6], k1, 7);   STEP(F1, d, e, a, b, c, x[7], k1, 9);
  STEP(F1, c, d, e, a, b, x[8], k1, 11);  STEP(F1, b, c, d, e, a, x[9], k1, 13);
  STEP(F1, a, b, c, d, e, x[10], k1, 14); STEP(F1, e, a, b, c, d, x[11], k1, 15);
  STEP(F1, d, e, a, b, c, x[12], k1, 6);  STEP(F1, c, d, e, a, b, x[13], k1, 7);
  STEP(F1, b, c, d, e, a, x[14], k1, 9);  STEP(F1, a, b, c, d, e, x[15], k1, 8);

  // A round reads each message word once. Later orders come from looking the previous one up in
  // this round's list (7, 4, 13, 1, ...): it starts with 7, its entry 7 is 3, so the third round
  // opens with x[3], the fourth with x[1] (entry 3) and the fifth with x[4] (entry 1).
  STEP(F2, e, a, b, c, d, x[7], k2, 7);   STEP(F2, d, e, a, b, c, x[4], k2, 6);
  STEP(F2, c, d, e, a, b, x[13], k2, 8);  STEP(F2, b, c, d, e, a, x[1], k2, 13);
  STEP(F2, a, b, c, d, e, x[10], k2, 11); STEP(F2, e, a, b, c, d, x[6], k2, 9);
  STEP(F2, d, e, a, b, c, x[15], k2, 7);  STEP(F2, c, d, e, a, b, x[3], k2, 15);
  STEP(F2, b, c, d, e, a, x[12], k2, 7);  STEP(F2, a, b, c, d, e, x[0], k2, 12);
  STEP(F2, e, a, b, c, d, x[9], k2, 15);  STEP(F2, d, e, a, b, c, x[5], k2, 9);
  STEP(F2, c, d, e, a, b, x[2], k2, 11);  STEP(F2, b, c, d, e, a, x[14], k2, 7);
  STEP(F2, a, b, c, d, e, x[11], k2, 13); STEP(F2, e, a, b, c, d, x[8], k2, 12);

  STEP(F3, d, e, a, b, c, x[3], k3, 11);  STEP(F3, c, d, e, a, b, x[10], k3, 13);
  STEP(F3, b, c, d, e, a, x[14], k3, 6);  STEP(F3, a, b, c, d, e, x[4], k3, 7);
  STEP(F3, e, a, b, c, d, x[9], k3, 14);  STEP(F3, d, e, a, b, c, x[15], k3, 9);
  STEP(F3, c, d, e, a, b, x[8], k3, 13);  STEP(F3, b, c, d, e, a, x[1], k3, 15);
  STEP(F3, a, b, c, d, e, x[2], k3, 14);  STEP(F3, e, a, b, c, d, x[7], k3, 8);
  STEP(F3, d, e, a, b, c, x[0], k3, 13);  STEP(F3, c, d, e, a, b, x[6], k3, 6);
  STEP(F3, b, c, d, e, a, x[13], k3, 5);  STEP(F3, a, b, c, d, e, x[11], k3, 12);
  STEP(F3, e, a, b, c, d, x[5], k3, 7);   STEP(F3, d, e, a, b, c, x[12], k3, 5);

  STEP(F4, c, d, e, a, b, x[1], k4, 11);  STEP(F4, b, c, d, e, a, x[9], k4, 12);
  STEP(F4, a, b, c, d, e, x[11], k4, 14); STEP(F4, e, a, b, c, d, x[10], k4, 15);
  STEP(F4, d, e, a, b, c, x[0], k4, 14);  STEP(F4, c, d, e, a, b, x[8], k4, 15);
  STEP(F4, b, c, d, e, a, x[12], k4, 9);  STEP(F4, a, b, c, d, e, x[4], k4, 8);
  STEP(F4, e, a, b, c, d, x[13], k4, 9);  STEP(F4, d, e, a, b, c, x[3], k4, 14);
  STEP(F4, c, d, e, a, b, x[7], k4, 5);   STEP(F4, b, c, d, e, a, x[15], k4, 6);
  STEP(F4, a, b, c, d, e, x[14], k4, 8);  STEP(F4, e, a, b, c, d, x[5], k4, 6);
  STEP(F4, d, e, a, b, c, x[6], k4, 5);   STEP(F4, c, d, e, a, b, x[2], k4, 12);

  STEP(F5, b, c, d, e, a, x[4], k5, 9);   STEP(F5, a, b, c, d, e, x[0], k5, 15);
  STEP(F5, e, a, b, c, d, x[5], k5, 5);   STEP(F5, d, e, a, b, c, x[9], k5, 11);
  STEP(F5, c, d, e, a, b, x[7], k5, 6);   STEP(F5, b, c, d, e, a, x[12], k5, 8);
  STEP(F5, a, b, c, d, e, x[2], k5, 13);  STEP(F5, e, a, b, c, d, x[10], k5, 12);
  STEP(F5, d, e, a, b, c, x[14], k5, 5);  STEP(F5, c, d, e, a, b, x[1], k5, 12);
  STEP(F5, b, c, d, e, a, x[3], k5, 13);  STEP(F5, a, b, c, d, e, x[8], k5, 14);
  STEP(F5, e, a, b, c, d, x[11], k5, 11); STEP(F5, d, e, a, b, c, x[6], k5, 8);
  STEP(F5, c, d, e, a, b, x[15], k5, 5);  STEP(F5, b, c, d, e, a, x[13], k5, 6);

  // Right line: the same rounds with the functions in reverse order and other constants.
  const uint32_t j1 = 0x50a28be6, j2 = 0x5c4dd124, j3 = 0x6d703ef3, j4 = 0x7a6d76e9, j5 = 0;
  // This line's first order starts at 5 and goes up by 9 modulo 16 (5, 14, 7, 0, ...). The left
  // line's second-round list gives the later ones: its entry 5 is 6, so the next round opens with
  // x[6].
  STEP(F5, aa, bb, cc, dd, ee, x[5], j1, 8);   STEP(F5, ee, aa, bb, cc, dd, x[14], j1, 9);
  STEP(F5, dd, ee, aa, bb, cc, x[7], j1, 9);   STEP(F5, cc, dd, ee, aa, bb, x[0], j1, 11);
  STEP(F5, bb, cc, dd, ee, aa, x[9], j1, 13);  STEP(F5, aa, bb, cc, dd, ee, x[2], j1, 15);
  STEP(F5, ee, aa, bb, cc, dd, x[11], j1, 15); STEP(F5, dd, ee, aa, bb, cc, x[4], j1, 5);
  STEP(F5, cc, dd, ee, aa, bb, x[13], j1, 7);  STEP(F5, bb, cc, dd, ee, aa, x[6], j1, 7);
  STEP(F5, aa, bb, cc, dd, ee, x[15], j1, 8);  STEP(F5, ee, aa, bb, cc, dd, x[8], j1, 11);
  STEP(F5, dd, ee, aa, bb, cc, x[1], j1, 14);  STEP(F5, cc, dd, ee, aa, bb, x[10], j1, 14);
  STEP(F5, bb, cc, dd, ee, aa, x[3], j1, 12);  STEP(F5, aa, bb, cc, dd, ee, x[12], j1, 6);

  STEP(F4, ee, aa, bb, cc, dd, x[6], j2, 9);   STEP(F4, dd, ee, aa, bb, cc, x[11], j2, 13);
  STEP(F4, cc, dd, ee, aa, bb, x[3], j2, 15);  STEP(F4, bb, cc, dd, ee, aa, x[7], j2, 7);
  STEP(F4, aa, bb, cc, dd, ee, x[0], j2, 12);  STEP(F4, ee, aa, bb, cc, dd, x[13], j2, 8);
  STEP(F4, dd, ee, aa, bb, cc, x[5], j2, 9);   STEP(F4, cc, dd, ee, aa, bb, x[10], j2, 11);
  STEP(F4, bb, cc, dd, ee, aa, x[14], j2, 7);  STEP(F4, aa, bb, cc, dd, ee, x[15], j2, 7);
  STEP(F4, ee, aa, bb, cc, dd, x[8], j2, 12);  STEP(F4, dd, ee, aa, bb, cc, x[12], j2, 7);
  STEP(F4, cc, dd, ee, aa, bb, x[4], j2, 6);   STEP(F4, bb, cc, dd, ee, aa, x[9], j2, 15);
  STEP(F4, aa, bb, cc, dd, ee, x[1], j2, 13);  STEP(F4, ee, aa, bb, cc, dd, x[2], j2, 11);

  STEP(F3, dd, ee, aa, bb, cc, x[15], j3, 9);  STEP(F3, cc, dd, ee, aa, bb, x[5], j3, 7);
  STEP(F3, bb, cc, dd, ee, aa, x[1], j3, 15);  STEP(F3, aa, bb, cc, dd, ee, x[3], j3, 11);
  STEP(F3, ee, aa, bb, cc, dd, x[7], j3, 8);   STEP(F3, dd, ee, aa, bb, cc, x[14], j3, 6);
  STEP(F3, cc, dd, ee, aa, bb, x[6], j3, 6);   STEP(F3, bb, cc, dd, ee, aa, x[9], j3, 14);
  STEP(F3, aa, bb, cc, dd, ee, x[11], j3, 12); STEP(F3, ee, aa, bb, cc, dd, x[8], j3, 13);
  STEP(F3, dd, ee, aa, bb, cc, x[12], j3, 5);  STEP(F3, cc, dd, ee, aa, bb, x[2], j3, 14);
  STEP(F3, bb, cc, dd, ee, aa, x[10], j3, 13); STEP(F3, aa, bb, cc, dd, ee, x[0], j3, 13);
  STEP(F3, ee, aa, bb, cc, dd, x[4], j3, 7);   STEP(F3, dd, ee, aa, bb, cc, x[13], j3, 5);

  STEP(F2, cc, dd, ee, aa, bb, x[8], j4, 15);  STEP(F2, bb, cc, dd, ee, aa, x[6], j4, 5);
  STEP(F2, aa, bb, cc, dd, ee, x[4], j4, 8);   STEP(F2, ee, aa, bb, cc, dd, x[1], j4, 11);
  STEP(F2, dd, ee, aa, bb, cc, x[3], j4, 14);  STEP(F2, cc, dd, ee, aa, bb, x[11], j4, 14);
  STEP(F2, bb, cc, dd, ee, aa, x[15], j4, 6);  STEP(F2, aa, bb, cc, dd, ee, x[0], j4, 14);
  STEP(F2, ee, aa, bb, cc, dd, x[5], j4, 6);   STEP(F2, dd, ee, aa, bb, cc, x[12], j4, 9);
  STEP(F2, cc, dd, ee, aa, bb, x[2], j4, 12);  STEP(F2, bb, cc, dd, ee, aa, x[13], j4, 9);
  STEP(F2, aa, bb, cc, dd, ee, x[9], j4, 12);  STEP(F2, ee, aa, bb, cc, dd, x[7], j4, 5);
  STEP(F2, dd, ee, aa, bb, cc, x[10], j4, 15); STEP(F2, cc, dd, ee, aa, bb, x[14], j4, 8);

  STEP(F1, bb, cc, dd, ee, aa, x[12], j5, 8);  STEP(F1, aa, bb, cc, dd, ee, x[15], j5, 5);
  STEP(F1, ee, aa, bb, cc, dd, x[10], j5, 12); STEP(F1, dd, ee, aa, bb, cc, x[4], j5, 9);
  STEP(F1, cc, dd, ee, aa, bb, x[1], j5, 12);  STEP(F1, bb, cc, dd, ee, aa, x[5], j5, 5);
  STEP(F1, aa, bb, cc, dd, ee, x[8], j5, 14);  STEP(F1, ee, aa, bb, cc, dd, x[7], j5, 6);
  STEP(F1, dd, ee, aa, bb, cc, x[6], j5, 8);   STEP(F1, cc, dd, ee, aa, bb, x[2], j5, 13);
  STEP(F1, bb, cc, dd, ee, aa, x[13], j5, 6);  STEP(F1, aa, bb, cc, dd, ee, x[14], j5, 5);
  STEP(F1, ee, aa, bb, cc, dd, x[0], j5, 15);  STEP(F1, dd, ee, aa, bb, cc, x[3], j5, 13);
  STEP(F1, cc, dd, ee, aa, bb, x[9], j5, 11);  STEP(F1, bb, cc, dd, ee, aa, x[11], j5, 11);

  // The new h[0] waits in t: it needs the old h[1], which the next statement overwrites, while the
  // old h[0] is still needed for h[4].
  uint32_t t = h[1] + c + dd;
  h[1] = h[2] + d + ee;
  h[2] = h[3] + e + aa;
  h[3] = h[4] + a + bb;
  h[4] = h[0] + b + cc;
  h[0] = t;
}

// Must run before the first update and again before a state takes another message, since final
// leaves the old chaining words and length in place.
Ripemd160 *ripemd160_init(Ripemd160 *state) {
  state->h[0] = 0x67452301;
  state->h[1] = 0xefcdab89;
  state->h[2] = 0x98badcfe;
  state->h[3] = 0x10325476;
  state->h[4] = 0xc3d2e1f0;
  state->length_low = state->length_high = 0;
  state->fill = 0;
  memset(state->digest, 0, sizeof state->digest);
  return state;
}

void ripemd160_update(Ripemd160 *state, const void *bytes, long length) {
  const uint8_t *p = (const uint8_t *)bytes;
  if (length <= 0) return;
  // Joining the halves keeps the carry: a low half of 0xffffffff plus 1 byte gives low 0, high 1.
  uint64_t total = ((uint64_t)state->length_high << 32 | state->length_low) + (uint64_t)length;
  state->length_low = (uint32_t)total;
  state->length_high = (uint32_t)(total >> 32);
  while (length > 0) {
    // With 60 bytes waiting and 10 given, 4 complete the block, which is compressed, and 6 stay
    // behind. A full block is never left waiting, so fill is 0..63 between calls.
    long take = 64 - state->fill;
    if (take > length) take = length;
    memcpy(state->block + state->fill, p, (size_t)take);
    state->fill += (int)take;
    p += take;
    length -= take;
    if (state->fill == 64) {
      ripemd160_compress(state->h, state->block);
      state->fill = 0;
    }
  }
}

void ripemd160_final(Ripemd160 *state) {
  uint64_t bits = ((uint64_t)state->length_high << 32 | state->length_low) * 8;
  // There is room for this marker byte because fill is at most 63 here.
  state->block[state->fill++] = 0x80;
  // The last 8 bytes of the final block belong to the length. A 55-byte tail plus marker just fits
  // (fill 56); a 56-byte tail makes fill 57, so 7 zeros close this block and the length goes into
  // another.
  if (state->fill > 56) {
    memset(state->block + state->fill, 0, (size_t)(64 - state->fill));
    ripemd160_compress(state->h, state->block);
    state->fill = 0;
  }
  memset(state->block + state->fill, 0, (size_t)(56 - state->fill));
  // The bit count is stored low byte first: a 3-byte message has 24 bits, so block[56] is 0x18 and
  // the rest are 0.
  for (int i = 0; i < 8; i++) state->block[56 + i] = (uint8_t)(bits >> (8 * i));
  ripemd160_compress(state->h, state->block);
  state->fill = 0;
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 4; j++) state->digest[4 * i + j] = (uint8_t)(state->h[i] >> (8 * j));
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Stops at the first character that is no hex digit. The terminating zero of a short string is
// one, so nothing after it is read; characters after the fortieth are not looked at.
int digest_equals_hex(const char *hex, const uint8_t *digest) {
  for (int i = 0; i < 20; i++) {
    int hi = hex_value(hex[2 * i]);
    if (hi < 0) return 0;
    int lo = hex_value(hex[2 * i + 1]);
    if (lo < 0) return 0;
    if ((hi << 4 | lo) != digest[i]) return 0;
  }
  return 1;
}

void digest_to_hex(const uint8_t *digest, char *hex) {
  // Each call writes two digits and a zero, which the next pair overwrites; the last zero lands at
  // hex[40].
  for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
}
