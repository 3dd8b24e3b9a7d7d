// Key-binding texts and the stability presets.
#pragma once

struct BindingWidget;

// Replaces binding with the one text describes: "(low,high)name" binds the axis name (read
// from low, control 0, to high, control 1; an empty name still makes an axis binding), anything
// else the key named by the text without a leading "(k)"; leading blanks are skipped. Key code
// and axis handle are cleared: start-up resolves them. An axis range that is not two finite
// floats apart (also as the "%f" text the config saves) would make the control divide by zero:
// it is refused with a log line, the binding stays as it was and the result is 0; else 1.
int parse_key_binding(BindingWidget *binding, const char *text);

// The spelling a captured key keeps, shows and is saved in: the platform's name of code in
// lower case, as the default bindings are written ("x", "right ctrl"; names are looked up
// without regard to case); a device button's name as it stands, since its device name is
// matched exactly. Interned; null when name is null.
const char *binding_key_spelling(const char *name, int code);

// Writes binding in the form parse_key_binding reads into text (size bytes): "(k)" and the key
// name, or "(%f,%f)" and the axis name; an empty text when the binding has neither. 1 when
// there was something to write.
int format_key_binding(const BindingWidget *binding, char *text, int size);

// The twelve Advanced Stability settings at Stability 0, 20, 40, 60, 80 and 100; between
// those the values are interpolated linearly.
enum { kStabilitySettings = 12, kStabilityColumns = 6 };
extern const float stability_preset_table[kStabilitySettings][kStabilityColumns];

// Sets the twelve Advanced Stability sliders from stability (a whole number; below 0 acts as 0,
// above 100 as 100) along the preset table, without the sliders' own clamping; returns the
// table column used (0..4).
int apply_stability_preset(int stability);
