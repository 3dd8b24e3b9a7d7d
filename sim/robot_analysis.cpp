// Robot line analysis: fit tables between the lines of neighbouring sections, line costs per
// skill rule, and the dynamic programme over the line slots that finds the cheapest chains.
#include "sim/robot_analysis.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/settings.h"
#include "services/small.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"

constexpr int kNoRuns = 1000000;     // cost of a line without enough robot runs
constexpr int kChosenRuns = 5;       // runs a line needs to be costed under rules 0 and 1, and
                                     // to be handed to the robots as chosen
constexpr float kFitWindow = 2.5f;   // ft either side of the last curve's radius
constexpr float kFitSpread = 2;      // ft the next line's first two points may differ in radius
constexpr float kFitSpeedDrop = 15;  // ft/s a line may end above the next one's start

void circle_through_points(float out[3], const LinePoint *a, const LinePoint *b,
                           const LinePoint *c) {
  double dx = b->x - a->x, dz = b->z - a->z;
  double ex = (c->x - b->x) / 2, ez = (c->z - b->z) / 2;
  double m1x = a->x + dx / 2, m1z = a->z + dz / 2;
  double m2x = b->x + ex, m2z = b->z + ez;
  double nx = dz, nz = -dx;
  double h = nx * ex + nz * ez;
  double v = fabs(h) > 1e-6 ? ((m2x - m1x) * ex + (m2z - m1z) * ez) / h : 1e6;
  out[0] = (float)(m1x + v * nx);
  out[1] = a->y;
  out[2] = (float)(m1z + v * nz);
}

static int bit_length(int64_t v) {
  int k = 0;
  while (v > 0) k++, v >>= 1;
  return k;
}

int line_cost(const LineRecord *slot, int rule) {
  int64_t runs = slot->runs, failures = slot->failures;
  if (rule == 3) {
    if (!line_in_use(slot) || (runs == 0 && failures == 0)) return 0;
    if (runs + failures >= 6 && failures > 4 * runs) return 100000;
    return 1000 * (bit_length(runs + 4 * failures) + 4);
  }
  static const int kMinRuns[3] = {kChosenRuns, kChosenRuns, 1};
  static const double kFailureWeight[3] = {1, 1.1428572, 4};
  if (rule < 0 || rule > 2 || runs < kMinRuns[rule] || runs + failures <= 0) return kNoRuns;
  double share = kFailureWeight[rule] * (double)failures / (double)(runs + failures);
  int64_t cost = (int64_t)slot->section_time_sum / runs + (int64_t)(640 * fmin(1.0, share));
  return cost > kNoRuns ? kNoRuns : (int)cost;
}

static float distance_xz(const float o[3], const LinePoint &p) {
  float dx = p.x - o[0], dz = p.z - o[2];
  return sqrtf(dx * dx + dz * dz);
}

// What the fit of a line to its successors needs: the centre of its last curve, the window of
// radii a following line must start in and its end speed. usable is 0 for a line that nothing
// may follow.
struct LineEnd {
  int usable;
  float centre[3];
  float low2, high2;  // squared radii of the window
  float speed;
};

static LineEnd line_end(const LineRecord *line) {
  LineEnd end = {};
  if (!line_in_use(line) || line->point_count < 3) return end;
  const LinePoint *p = line->points + line->point_count - 3;
  circle_through_points(end.centre, &p[0], &p[1], &p[2]);
  float r = distance_xz(end.centre, p[2]);
  float low = fmaxf(r - kFitWindow, 0), high = r + kFitWindow;
  end.low2 = low * low;
  end.high2 = high * high;
  end.speed = fabsf(p[2].speed);
  end.usable = isfinite(r);
  return end;
}

static int fits(const LineEnd &end, const LineRecord *next) {
  if (!end.usable || !line_in_use(next) || next->point_count < 2) return 0;
  const LinePoint &q0 = next->points[0], &q1 = next->points[1];
  if (end.speed > fabsf(q0.speed) + kFitSpeedDrop) return 0;
  float dx = q0.x - end.centre[0], dz = q0.z - end.centre[2];
  float d2 = dx * dx + dz * dz;
  if (d2 < end.low2 || d2 > end.high2) return 0;
  return fabsf(distance_xz(end.centre, q1) - distance_xz(end.centre, q0)) <= kFitSpread;
}

int line_may_follow(const LineRecord *line, const LineRecord *next) {
  return fits(line_end(line), next);
}

// The fit table of one database section against the next: fit[i][j] is 1 when line j of next
// may follow line i of section.
static void fit_table(unsigned char fit[kLineSlots][kLineSlots], int section, int next) {
  const LineRecord *a = line_sections[section].slots, *b = line_sections[next].slots;
  for (int i = 0; i < kLineSlots; i++) {
    LineEnd end = line_end(&a[i]);
    for (int j = 0; j < kLineSlots; j++) fit[i][j] = end.usable && fits(end, &b[j]);
  }
}

void line_chain_costs(unsigned char *choice, int cost[kLineSlots][kLineSlots], int first,
                      int count, int rule) {
  unsigned char fit[kLineSlots][kLineSlots];
  int c[kLineSlots];
  int section = line_section_index(first), next = line_section_index(first + 1);
  fit_table(fit, section, next);
  for (int i = 0; i < kLineSlots; i++) c[i] = line_cost(&line_sections[section].slots[i], rule);
  for (int s = 0; s < kLineSlots; s++) {
    for (int j = 0; j < kLineSlots; j++) cost[s][j] = fit[s][j] ? c[s] : kLineChainImpossible;
  }
  int fresh[kLineSlots][kLineSlots];
  for (int n = 1; n < count; n++) {
    section = next;
    next = line_section_index(first + n + 1);
    fit_table(fit, section, next);
    for (int i = 0; i < kLineSlots; i++) c[i] = line_cost(&line_sections[section].slots[i], rule);
    unsigned char *table = choice + (size_t)(n - 1) * kLineSlots * kLineSlots;
    for (int s = 0; s < kLineSlots; s++) {
      for (int j = 0; j < kLineSlots; j++) {
        int64_t best = kLineChainImpossible;
        int via = kLineChainNone;
        for (int i = 0; i < kLineSlots; i++) {
          // A chain that cannot reach line i cannot go on through it.
          if (!fit[i][j] || cost[s][i] >= kLineChainImpossible) continue;
          int64_t total = (int64_t)c[i] + cost[s][i];
          if (total < best) best = total, via = i;
        }
        // A long enough run of unrun lines must still count as possible.
        if (via != kLineChainNone && best >= kLineChainImpossible) best = kLineChainImpossible - 1;
        fresh[s][j] = (int)best;
        table[s * kLineSlots + j] = (unsigned char)via;
      }
    }
    memcpy(cost, fresh, sizeof fresh);
  }
}

// Walks the choice table of a run of count sections back from its last section to its second,
// from hand-over line j on row s, writing the slot of each section into slots[]; slots[0] = s.
// A section that no chain reaches ends the walk: it and every earlier section get -1.
static void walk_back(const unsigned char *choice, int count, int s, int j, int *slots) {
  slots[0] = s;
  for (int n = count - 1; n >= 1; n--) {
    int i = choice[(size_t)(n - 1) * kLineSlots * kLineSlots + s * kLineSlots + j];
    if (i == kLineChainNone) {
      for (int m = n; m >= 0; m--) slots[m] = -1;
      return;
    }
    slots[n] = i;
    j = i;
  }
}

static int chosen_id(int section, int slot) {
  if (slot < 0) return 0;
  const LineRecord &line = line_sections[section].slots[slot];
  return line_in_use(&line) && line.runs >= kChosenRuns ? line.line_id : 0;
}

void choose_line_chain(int *out, int rule) {
  for (int s = 0; s < line_section_count; s++) out[s] = 0;
  int first = first_lap_timed, normal = normal_lap_timed;
  if (normal <= 0 || first + normal != line_section_count) return;
  int longest = first > normal ? first : normal;
  unsigned char *choice =
      (unsigned char *)checked_alloc((size_t)longest * kLineSlots * kLineSlots);
  int *slots = (int *)checked_alloc(sizeof(int) * (size_t)longest);
  int cost[kLineSlots][kLineSlots];

  line_chain_costs(choice, cost, first, normal, rule);
  int f = 0;
  for (int s = 1; s < kLineSlots; s++) {
    if (cost[s][s] < cost[f][f]) f = s;
  }
  int normal_cost = cost[f][f];
  if (normal_cost < kLineChainImpossible) {
    walk_back(choice, normal, f, f, slots);
    for (int n = 0; n < normal; n++) out[first + n] = chosen_id(first + n, slots[n]);
  }
  int first_cost = kLineChainImpossible;
  if (first > 0 && normal_cost < kLineChainImpossible) {
    line_chain_costs(choice, cost, 0, first, rule);
    int w = 0;
    for (int s = 1; s < kLineSlots; s++) {
      if (cost[s][f] < cost[w][f]) w = s;
    }
    first_cost = cost[w][f];
    if (first_cost < kLineChainImpossible) {
      walk_back(choice, first, w, f, slots);
      for (int n = 0; n < first; n++) out[n] = chosen_id(n, slots[n]);
    }
  }
  if (debug_level > 0) {
    log_printf("First lap: %f\n", first_cost * physics_step);
    log_printf("Normal lap: %f\n", normal_cost * physics_step);
  }
  free(slots);
  free(choice);
}

void analyze_all_lines() {
  if (line_section_count <= 0 || !chosen_lines) return;
  for (int rule = 0; rule < 3; rule++) choose_line_chain(chosen_line_slot(rule, 0), rule);
}
