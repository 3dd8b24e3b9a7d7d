// Robot line analysis: which recorded lines of consecutive sections fit together, what each
// line costs under a skill rule, and the cheapest chains of lines through a run of sections.
//
// Skill rules: 0, 1 and 2 cost lines for the three robot skills from their robot runs; rule 3,
// the tester's, prefers lines that have been tried least.
#pragma once

#include "sim/robot_lines.h"

enum {
  kLineChainImpossible = 100000000,  // cost of a chain that cannot be ridden
  kLineChainNone = kLineSlots,       // choice-table mark: no line leads there
  kSkillRules = 4,
};

// The chosen-lines entry of skill rule (0..2) for database section section.
inline int *chosen_line_slot(int rule, int section) {
  return &chosen_lines[rule * line_section_count + section];
}

// The centre of the circle through a, b and c seen from above (x and z; y is a's). Three points
// in a line put it 10^6 times the first chord's length off to the side.
void circle_through_points(float out[3], const LinePoint *a, const LinePoint *b,
                           const LinePoint *c);

// What line slot of one section costs under skill rule (0..3), in ticks: a mean section time
// plus a failure penalty, 1000000 for a line with too few runs; under rule 3 the tester's
// preference for untried lines.
int line_cost(const LineRecord *slot, int rule);

// 1 when line next (of the section after line's) may follow line: it starts where line's last
// curve is heading, at a speed line can hand over.
int line_may_follow(const LineRecord *line, const LineRecord *next);

// The cheapest chains through the sections first .. first + count - 1 (as ridden; each maps to
// its database section with line_section_index, so the run may wrap round the repeating lap):
// cost[s][j] is the lowest cost of a chain that starts with line s of the first section and
// hands over to line j of the section after the run (kLineChainImpossible when none can);
// choice holds (count - 1) tables of kLineSlots x kLineSlots bytes, table N - 1 naming per
// [s][j] the line of section first + N through which the best chain reaches j (kLineChainNone
// for none). choice may be null when count is 1. Needs a line database and count >= 1.
void line_chain_costs(unsigned char *choice, int cost[kLineSlots][kLineSlots], int first,
                      int count, int rule);

// One row of chosen_lines: per database section the id of the line the cheapest lap for rule
// uses (the cheapest repeating lap, and the cheapest first lap handing over to it), 0 where the
// chosen line has fewer than 5 runs or no chain gets there. out holds line_section_count ids.
void choose_line_chain(int *out, int rule);

// Fills chosen_lines for the rules 0, 1 and 2 (race set-up, after the lines file is read).
void analyze_all_lines();
