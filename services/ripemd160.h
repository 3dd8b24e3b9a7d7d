// RIPEMD-160 message digest, used for track digests, the terrain digest, the multiplayer password
// proof and the base archive check.
#pragma once

#include <stdint.h>

struct Ripemd160 {
  uint32_t h[5];          // chaining words
  uint8_t digest[20];     // written by ripemd160_final
  uint32_t length_low;    // message length in bytes, low and high halves
  uint32_t length_high;
  uint8_t block[64];
  int fill;               // bytes waiting in block
};

// Starts a digest; returns state.
Ripemd160 *ripemd160_init(Ripemd160 *state);

// Appends length bytes; every full 64-byte block is compressed at once.
void ripemd160_update(Ripemd160 *state, const void *bytes, long length);

// Pads, compresses and stores the 20 digest bytes in state->digest.
void ripemd160_final(Ripemd160 *state);

// 1 when the 40 hex digits of hex (either case) spell the 20 digest bytes, first pair first.
int digest_equals_hex(const char *hex, const uint8_t *digest);

// Writes the digest as 40 lower-case hex digits and a terminating zero (41 bytes).
void digest_to_hex(const uint8_t *digest, char *hex);
