// Field-by-field comparison of bike frames.
#include "support/frame_compare.h"

#include <stdlib.h>

#include <algorithm>

std::string frame_fields_apart(const uint8_t *a, const uint8_t *b) {
  // Widths of the fields in order: position, quaternion, steering, swingarm, fork, rider
  // offset, rider quaternion, wheels, rider byte, rpm.
  static const int kWidths[] = {3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2};
  std::string out;
  int at = 0;
  for (int w : kWidths) {
    long va = 0, vb = 0;
    for (int i = 0; i < w; i++) {
      va |= (long)a[at + i] << (8 * i);
      vb |= (long)b[at + i] << (8 * i);
    }
    int allowed = at == 18 || at == 19 ? 2 : 1;
    long apart = labs(va - vb);
    // A wheel angle is a turn: bytes 0 and 255 are both half a turn.
    if (at == 34 || at == 35) apart = std::min(apart % 255, 255 - apart % 255);
    if (at != 36 && apart > allowed)
      out += std::to_string(at) + ":" + std::to_string(va) + "/" + std::to_string(vb) + " ";
    at += w;
  }
  return out;
}
