// A plain radix-2 FFT and the harmonic product spectrum over it.
#include "render/sound_analysis.h"

#include <math.h>

#include <complex>

namespace {

// Transforms in place, forward and without scaling; the size must be a power of two.
void fft(std::vector<std::complex<double>> &a) {
  size_t n = a.size();
  // j runs through the bit-reversed values of i: for n = 8, i = 3 gives j = 6. Swapping only when
  // i < j exchanges each pair once.
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = -2 * M_PI / (double)len;
    std::complex<double> step(cos(angle), sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; k++) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

}  // namespace

// An empty signal gives NaN, from 0 / 0.
double rms_level(const std::vector<double> &signal) {
  double mean = 0, sum = 0;
  for (double v : signal) mean += v;
  mean /= (double)signal.size();
  for (double v : signal) sum += (v - mean) * (v - mean);
  return sqrt(sum / (double)signal.size());
}

double fundamental_frequency(const std::vector<double> &signal, double rate, double lo, double hi) {
  // Padding to twice the length keeps the circular correlation from wrapping the end onto the
  // start.
  size_t count = signal.size(), n = 1;
  while (n < 2 * count) n *= 2;
  double mean = 0;
  for (double v : signal) mean += v;
  mean /= (double)count;
  // The autocorrelation through the power spectrum of the zero-padded signal.
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < count; i++) a[i] = signal[i] - mean;
  fft(a);
  // The power spectrum is real and even, so a second forward transform serves as the inverse,
  // leaving a factor n that the later ratios cancel.
  for (auto &x : a) x = std::conj(x * std::conj(x));
  fft(a);
  std::vector<double> r(n / 2);
  // Dividing by the overlapping sample count stops long lags from fading.
  for (size_t lag = 0; lag < n / 2; lag++)
    r[lag] = a[lag].real() / (double)(count - (lag < count ? lag : count - 1));
  // At rate 48000, 50 to 400 Hz gives lags 120 to 961.
  size_t first = (size_t)(rate / hi), last = (size_t)(rate / lo) + 1;
  if (last + 1 >= r.size()) last = r.size() - 2;
  double top = 0;
  for (size_t lag = first; lag <= last; lag++) top = std::max(top, r[lag]);
  // The shortest lag that repeats the signal nearly as well as the best one: the period, not a
  // multiple of it.
  size_t period = 0;
  for (size_t lag = first; lag <= last && !period; lag++)
    if (r[lag] >= 0.85 * top && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) period = lag;
  if (!period) return 0;
  double l = r[period - 1], m = r[period], rr = r[period + 1];
  // Vertex of the parabola through three points: 0.8, 1, 0.9 gives about +0.17 samples.
  double shift = (l - 2 * m + rr) != 0 ? 0.5 * (l - rr) / (l - 2 * m + rr) : 0;
  return rate / ((double)period + shift);
}
