// MT19937, the one random number generator of the game: seeded by race set-up, drawn by the
// robot riders and the dirt spray. Main thread only; the order of draws within a tick decides
// what each user gets.
#pragma once

#include <stdint.h>

// The published initialisation of the 624 state words from seed.
void random_seed(uint32_t seed);

// The next tempered 32-bit output; the same sequence as the reference generator.
uint32_t random_next();
