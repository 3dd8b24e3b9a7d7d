// Robot line analysis: choosing, per robot skill, the chains of recorded lines the robots ride.
#pragma once

// Chooses the chains of lines for the skill rules 0 to 2 into chosen_lines. Not written yet:
// chooses none.
void analyze_all_lines();
