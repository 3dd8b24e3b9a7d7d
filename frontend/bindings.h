// Key-binding texts and the stability presets.
#pragma once

// Sets the twelve Advanced Stability settings from stability (a whole number, 0..100) along
// the preset table; returns the table column used (0..4).
int apply_stability_preset(int stability);
