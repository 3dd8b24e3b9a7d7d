// Measuring rendered sound: the strongest fundamental of a signal by its harmonics, and levels.
#pragma once

#include <vector>

// The repetition frequency (Hz) of signal sampled at rate, between lo and hi: from the shortest
// period at which its autocorrelation (computed by FFT) comes within 15 % of its best, refined
// between samples; 0 when nothing repeats.
double fundamental_frequency(const std::vector<double> &signal, double rate, double lo, double hi);

// Root mean square about the mean.
double rms_level(const std::vector<double> &signal);
