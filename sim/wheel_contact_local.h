// Helpers shared by the contact kernels and the ground search.
#pragma once

// The larger of a and b; b when either is not a number. Inline where fmaxf is a call.
static inline float larger(float a, float b) { return a > b ? a : b; }
