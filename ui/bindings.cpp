// Key-binding texts and the stability presets.
#include "ui/bindings.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/keys.h"
#include "platform/log.h"
#include "services/small.h"
#include "ui/settings.h"

// A range is kept in floats and saved with "%f": its ends must be finite floats that stay
// apart in that text too, or the control would divide by zero now or after the next start.
static int axis_range_usable(float low, float high) {
  if (!isfinite(low) || !isfinite(high) || !(low != high)) return 0;
  char a[64], b[64];
  snprintf(a, sizeof a, "%f", low);
  snprintf(b, sizeof b, "%f", high);
  return strcmp(a, b) != 0;
}

int parse_key_binding(BindingWidget *binding, const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  if (text[0] == '(' && strchr(text, ')')) {
    // "(low,high)": two numbers in the C locale, a comma between them.
    locale_t c = c_number_locale();
    char *end;
    double low = strtod_l(text + 1, &end, c);
    const char *p = end;
    if (p != text + 1 && *p == ',') {
      const char *second = p + 1;
      double high = strtod_l(second, &end, c);
      if (end != second) {
        if (!axis_range_usable((float)low, (float)high)) {
          log_printf("Binding \"%.100s\" refused: its range is empty or not finite\n", text);
          return 0;
        }
        binding->key_name = nullptr;
        binding->key_code = 0;
        binding->axis_name = intern_string(strchr(text, ')') + 1);
        binding->axis = nullptr;
        binding->axis_low = (float)low;
        binding->axis_high = (float)high;
        return 1;
      }
    }
  }
  if (strncmp(text, "(k)", 3) == 0) text += 3;
  binding->key_name = intern_string(text);
  binding->key_code = 0;
  binding->axis_name = nullptr;
  binding->axis = nullptr;
  binding->axis_low = 0;
  binding->axis_high = 1;
  return 1;
}

const char *binding_key_spelling(const char *name, int code) {
  if (!name) return nullptr;
  if (code < kKeyFirst || code > kKeyMouseRight) return intern_string(name);
  char lower[256];
  snprintf(lower, sizeof lower, "%s", name);
  for (char *p = lower; *p; p++) *p = (char)tolower((unsigned char)*p);
  return intern_string(lower);
}

int format_key_binding(const BindingWidget *binding, char *text, int size) {
  if (size < 1) return 0;
  text[0] = 0;
  if (binding->key_name) {
    snprintf(text, (size_t)size, "(k)%s", binding->key_name);
    return 1;
  }
  if (binding->axis_name) {
    snprintf(text, (size_t)size, "(%f,%f)%s", binding->axis_low, binding->axis_high,
             binding->axis_name);
    return 1;
  }
  return 0;
}

const float stability_preset_table[kStabilitySettings][kStabilityColumns] = {
    {20, 20, 20, 20, 20, 20},              // Leveling
    {40, 50, 60, 70, 75, 80},              // Roll Damping
    {90, 45, 45, 40, 35, 35},              // Roll Limit Angle (degrees)
    {0, 5, 10, 32, 32, 32},                // Roll Limit Factor
    {45, 45, 45, 45, 45, 45},              // Steering Damping
    {75, 75, 75, 75, 75, 75},              // Steering Strength
    {400, 400, 400, 400, 400, 400},        // Max Steering Force
    {1, 1, 1, 1, 1, 0},                    // Direct Steering
    {40, 40, 40, 40, 40, 40},              // Slow Damping Speed
    {1, 1, 1.5f, 2, 2, 2},                 // Slow Damping Factor
    {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f},  // Landing Damping Falloff
    {1, 1.5f, 2, 2, 2, 2},                 // Landing Damping Factor
};

int apply_stability_preset(int stability) {
  SliderWidget *const sliders[kStabilitySettings] = {
      &setting_leveling,           &setting_roll_damping,         &setting_roll_limit_angle,
      &setting_roll_limit_factor,  &setting_steering_damping,     &setting_steering_strength,
      &setting_max_steering_force, &setting_direct_steering,      &setting_slow_damping_speed,
      &setting_slow_damping_factor, &setting_land_damping_falloff, &setting_land_damping_factor,
  };
  float x = (float)stability * 5 * 0.01f;
  x = x < 0 ? 0 : (x > 5 ? 5 : x);
  int i = (int)floorf(x);
  i = i < 0 ? 0 : (i > 4 ? 4 : i);
  float f = x - (float)i;
  for (int k = 0; k < kStabilitySettings; k++) {
    const float *t = stability_preset_table[k];
    sliders[k]->value = t[i] + f * (t[i + 1] - t[i]);
  }
  return i;
}
