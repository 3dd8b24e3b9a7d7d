// MT19937 that regenerates one state word per draw instead of 624 at once. Word i is rebuilt from
// word i+1 and word i+397 (mod 624); both are still the old words exactly when the batch form
// would read old ones, so the output sequence is the reference one.
#include "services/random.h"

enum { kWords = 624, kShift = 397 };

static struct {
  uint32_t words[kWords];
  int index;
} mt_state = {{0}, kWords + 1};

void random_seed(uint32_t seed) {
  mt_state.words[0] = seed;
  for (int i = 1; i < kWords; i++) {
    uint32_t prev = mt_state.words[i - 1];
    mt_state.words[i] = 1812433253u * (prev ^ (prev >> 30)) + (uint32_t)i;
  }
  mt_state.index = kWords;
}

uint32_t random_next() {
  // Never seeded: behave as the reference does with its default seed.
  if (mt_state.index > kWords) random_seed(5489u);
  int i = mt_state.index % kWords;
  uint32_t *w = mt_state.words;
  uint32_t y = (w[i] & 0x80000000u) | (w[(i + 1) % kWords] & 0x7fffffffu);
  uint32_t next = w[(i + kShift) % kWords] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
  w[i] = next;
  mt_state.index = i + 1;

  uint32_t t = next;
  t ^= t >> 11;
  t ^= (t << 7) & 0x9d2c5680u;
  t ^= (t << 15) & 0xefc60000u;
  t ^= t >> 18;
  return t;
}
