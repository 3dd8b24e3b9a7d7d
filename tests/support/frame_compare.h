// Comparing two 39-byte bike frames as a reader of the format sees them: field by field.
#pragma once

#include <stdint.h>

#include <string>

// The fields of frame a that differ from b's by more than one step, the swingarm and fork bytes
// by more than two (their reserved low bit is cleared after the floor), the wheel angles around
// the turn, as "offset:a/b " texts;
// empty when the frames agree. The rider byte (offset 36) is the caller's to compare.
std::string frame_fields_apart(const uint8_t *a, const uint8_t *b);
