// Small operations on the game's float vectors (float[3]), for the code that works in single
// precision beside ODE's dReal: the wheel and shape contacts, the spray, the rider pose and the
// engine sound's listener.
#pragma once

#include <math.h>

inline void vec3_set(float out[3], float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
inline void vec3_copy(float out[3], const float a[3]) { vec3_set(out, a[0], a[1], a[2]); }
inline void vec3_sub(float out[3], const float a[3], const float b[3]) {
  vec3_set(out, a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}
inline void vec3_add(float out[3], const float a[3], const float b[3]) {
  vec3_set(out, a[0] + b[0], a[1] + b[1], a[2] + b[2]);
}
inline void vec3_scale(float out[3], const float a[3], float s) {
  vec3_set(out, a[0] * s, a[1] * s, a[2] * s);
}
// out = a + b s
inline void vec3_add_scaled(float out[3], const float a[3], const float b[3], float s) {
  vec3_set(out, a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s);
}
inline float vec3_dot(const float a[3], const float b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline float vec3_length_sq(const float a[3]) { return vec3_dot(a, a); }
inline float vec3_length(const float a[3]) { return sqrtf(vec3_dot(a, a)); }
// out may be a or b.
inline void vec3_cross(float out[3], const float a[3], const float b[3]) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  vec3_set(out, x, y, z);
}
// a made unit; a zero (or not finite) vector is left as it is and 0 is returned, else 1.
inline int vec3_normalize(float a[3]) {
  float l = vec3_length(a);
  if (!(l > 0) || !isfinite(l)) return 0;
  vec3_scale(a, a, 1.0f / l);
  return 1;
}
inline int vec3_finite(const float a[3]) {
  return isfinite(a[0]) && isfinite(a[1]) && isfinite(a[2]);
}
