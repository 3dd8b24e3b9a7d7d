// Makes the class engine sounds: for each of the four bike classes a grid of engine-cycle
// recordings (rows of rpm, loads 0 and 1), the SOUNDTABLE that lists them and the class's
// ".braap" definition. Every cycle is built from a combustion pulse, the damped ringing of the
// exhaust and cases at fixed frequencies, a noise burst and a valve or reed tick, with small
// cycle-to-cycle changes from a seeded generator; the files are the same on every run.
//
// The recordings are dry: the game adds the pipe's comb echo. Each cell is rendered at its row's
// own cycle length, so the resonances stay at their frequencies in Hz as the engine revs.
//
// Usage: gen_engine_sounds <staging folder>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

const int kRate = 44100;
const int kCycles = 4;  // recorded cycles per cell
const double kPi = 3.14159265358979323846;

struct Ring {
  double hz, decay_s, amplitude;
};

// One class's character.
struct EngineClass {
  const char *tag;
  double firings_per_revolution;
  std::vector<double> rpms;
  double pulse_ms;  // rise and fall of the combustion pulse
  Ring rings[3];
  double noise;            // burst amplitude
  double hiss;             // steady noise, mostly heard off the throttle
  double tick;             // mechanical tick half-way through the cycle
  const char *definition;  // the ".braap" lines before the soundtable line
  uint32_t seed;
};

const EngineClass kClasses[] = {
    {"450f",
     0.5,
     {1500, 3000, 4500, 6000, 7500, 9000, 10500, 12000},
     1.4,
     {{95, 0.014, 0.55}, {310, 0.006, 0.35}, {780, 0.0025, 0.18}},
     0.16,
     0.012,
     0.05,
     "# Big four-stroke: a long pipe, a deep thump at low rpm.\n"
     "pipe 4.8 0.9 -0.82\nminrpm 1200\nlowtorque -4\nhightorque 6\n"
     "scale 1 1.011 0.993 1.004 0.989 1.008\n",
     0x450fu},
    {"250f",
     0.5,
     {1500, 3250, 5000, 6750, 8500, 10250, 12000, 13750},
     1.1,
     {{130, 0.011, 0.5}, {420, 0.005, 0.35}, {960, 0.002, 0.2}},
     0.18,
     0.014,
     0.06,
     "# Small four-stroke: a shorter pipe and a higher bark.\n"
     "pipe 4.0 0.8 -0.8\nminrpm 1300\nlowtorque -3\nhightorque 4\n"
     "scale 1 1.009 0.995 1.006 0.99\n",
     0x250fu},
    {"125",
     1.0,
     {1500, 3250, 5000, 6750, 8500, 10250, 12000, 13500},
     0.7,
     {{290, 0.006, 0.5}, {370, 0.004, 0.4}, {1350, 0.0015, 0.2}},
     0.3,
     0.03,
     0.02,
     "# Two-stroke: the expansion chamber's ring and a rasp of noise.\n"
     "pipe 2.3 0.5 -0.72\nminrpm 1300\nlowtorque -3.5\nhightorque 3.5\n"
     "scale 1 1.014 0.99 1.007 0.992 1.01 0.996\n",
     0x125u},
    {"50",
     1.0,
     {1500, 3500, 5500, 7500, 9500, 11500, 13500},
     0.55,
     {{380, 0.005, 0.5}, {520, 0.003, 0.35}, {1700, 0.0012, 0.2}},
     0.34,
     0.035,
     0.02,
     "# Little two-stroke: a tiny chamber, buzzy and thin.\n"
     "pipe 1.6 0.3 -0.7\nminrpm 1300\nlowtorque -3.5\nhightorque 1.5\n"
     "scale 1 1.016 0.99 1.008 0.993\n",
     0x50u},
};

// xorshift32: small, fixed and the same everywhere.
struct Random {
  uint32_t state;
  double next() {  // -1..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (double)state / 2147483648.0 - 1.0;
  }
};

// kCycles cycles of one cell, each cycle the natural length at rpm.
std::vector<double> render_cell(const EngineClass &c, double rpm, int load, Random &random) {
  int length = (int)lround(kRate * 60.0 / (rpm * c.firings_per_revolution));
  std::vector<double> out((size_t)length * kCycles, 0.0);
  for (int cycle = 0; cycle < kCycles; cycle++) {
    double strength = (load ? 1.0 : 0.22) * (1.0 + 0.08 * random.next());
    double shift = 1.0 + 0.02 * random.next();  // the burn comes a little early or late
    // The exhaust rings in step with the burn, a little differently every time.
    double phase[3];
    for (int r = 0; r < 3; r++) phase[r] = 0.4 * r + 0.15 * random.next();
    // Off the throttle a cycle now and then misfires into a pop.
    double pop = !load && random.next() > 0.5 ? 0.35 : 0.0;
    double tau_rise = c.pulse_ms * 0.2e-3 * shift, tau_fall = c.pulse_ms * 1e-3 * shift;
    for (int i = 0; i < length; i++) {
      double t = (double)i / kRate;
      double y = strength * (exp(-t / tau_fall) - exp(-t / tau_rise)) * 1.6;
      for (int r = 0; r < 3; r++) {
        const Ring &ring = c.rings[r];
        double a = ring.amplitude * (load ? 1.0 : 0.35) * strength;
        y += a * exp(-t / ring.decay_s) * sin(2 * kPi * ring.hz * shift * t + phase[r]);
      }
      double burst = exp(-t / 0.003);
      y += random.next() * (c.noise * strength * burst + c.hiss * (load ? 0.5 : 1.5));
      if (pop > 0) y += pop * random.next() * exp(-t / 0.006);
      double mid = t - 0.5 * length / kRate;
      if (mid >= 0) y += c.tick * exp(-mid / 0.0006) * sin(2 * kPi * 2400 * mid);
      if (load) y = tanh(1.6 * y) / tanh(1.6);
      out[(size_t)cycle * length + i] = y;
    }
  }
  // Take out the offset and bring the peak to 0.7 of full scale.
  double mean = 0, peak = 0;
  for (double v : out) mean += v;
  mean /= (double)out.size();
  for (double &v : out) {
    v -= mean;
    peak = fabs(v) > peak ? fabs(v) : peak;
  }
  double gain = peak > 0 ? 0.7 / peak : 0;
  for (double &v : out) v *= gain;
  return out;
}

bool write_file(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "gen_engine_sounds: cannot write %s\n", path.c_str());
    return false;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = fclose(f) == 0 && ok;
  return ok;
}

std::string raw_samples(const std::vector<double> &samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (double v : samples) {
    long s = lround(v * 32767.0);
    s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
    uint16_t u = (uint16_t)(int16_t)s;
    bytes.push_back((char)(u & 0xff));
    bytes.push_back((char)(u >> 8));
  }
  return bytes;
}

bool make_class(const EngineClass &c, const std::string &stage) {
  Random random = {c.seed * 2654435761u + 1u};
  std::string table = "SOUNDTABLE " + std::to_string(c.rpms.size()) + " 2\n";
  for (double rpm : c.rpms) table += std::to_string((int)rpm) + " ";
  table += "\n0 1\n";
  for (double rpm : c.rpms) {
    for (int load = 0; load < 2; load++) {
      char name[64];
      snprintf(name, sizeof name, "engine/%s_%d_%d.raw", c.tag, (int)rpm, load);
      if (!write_file(stage + "/" + name, raw_samples(render_cell(c, rpm, load, random))))
        return false;
      // The recorded cycles are played in a shuffled order, so no two firings in a row repeat.
      char cell[128];
      snprintf(cell, sizeof cell, "2 0 3 1 -1 %d @%s\n", kCycles, name);
      table += cell;
    }
  }
  std::string table_name = std::string("engine/") + c.tag + ".soundtable";
  std::string definition = std::string(c.definition) + "soundtable @" + table_name + "\n";
  return write_file(stage + "/" + table_name, table) &&
         write_file(stage + "/default" + c.tag + ".braap", definition);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gen_engine_sounds <staging folder>\n");
    return 2;
  }
  std::string stage = argv[1];
  mkdir((stage + "/engine").c_str(), 0755);
  for (const EngineClass &c : kClasses)
    if (!make_class(c, stage)) return 1;
  return 0;
}
