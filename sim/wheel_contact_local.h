// Single-precision 3-vector arithmetic shared by the contact kernels and the ground search.
#pragma once

#include <math.h>

static inline void vec_set(float out[3], float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

static inline void vec_copy(float out[3], const float a[3]) { vec_set(out, a[0], a[1], a[2]); }

static inline float vec_dot(const float a[3], const float b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static inline float vec_length_sq(const float a[3]) { return vec_dot(a, a); }

static inline float vec_length(const float a[3]) { return sqrtf(vec_dot(a, a)); }

// out = a - b
static inline void vec_sub(float out[3], const float a[3], const float b[3]) {
  vec_set(out, a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// out = a + b * s
static inline void vec_add_scaled(float out[3], const float a[3], const float b[3], float s) {
  vec_set(out, a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s);
}

static inline void vec_scale(float out[3], const float a[3], float s) {
  vec_set(out, a[0] * s, a[1] * s, a[2] * s);
}

// out = a x b; out may be a or b.
static inline void vec_cross(float out[3], const float a[3], const float b[3]) {
  vec_set(out, a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

// The larger of a and b; b when either is not a number. Inline where fmaxf is a call.
static inline float larger(float a, float b) { return a > b ? a : b; }

static inline int vec_finite(const float a[3]) {
  return isfinite(a[0]) && isfinite(a[1]) && isfinite(a[2]);
}
