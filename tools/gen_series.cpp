// Writes the points series of the default data: three championships on rabbithill, one of each
// round shape the standings know (single motos, two motos a round, three motos a round).
//
//   gen_series STAGING-FOLDER
#include <stdio.h>

#include <string>

namespace {

struct SeriesShape {
  const char *file;
  const char *name;
  const char *skill;
  int robots;
  int first_number;  // robots are roster numbers first_number, first_number + 1, ...
  int rounds;
  int motos_per_round;
  int minutes;
  int laps;
};

const SeriesShape kSeries[] = {
    {"rabbithill-sprint.series", "Rabbit Hill Sprint", "Novice", 9, 20, 3, 1, 0, 3},
    {"rabbithill-cup.series", "Rabbit Hill Cup", "Amateur", 19, 40, 3, 2, 5, 2},
    {"rabbithill-nationals.series", "Rabbit Hill Nationals", "Expert", 29, 60, 2, 3, 8, 2},
};

// Points by finishing position: 25, 22, 20, 18, 16, then one less per place down to 1.
int points_for(int position) {
  static const int kTop[] = {25, 22, 20, 18, 16};
  if (position < 5) return kTop[position];
  int points = 15 - (position - 5);
  return points > 0 ? points : 0;
}

void write_points(FILE *out, bool scored) {
  for (int i = 0; i < 160; i++) fprintf(out, "%d%c", scored ? points_for(i) : 0, i % 20 == 19 ? '\n' : ' ');
}

bool write_series(const std::string &folder, const SeriesShape &s) {
  FILE *out = fopen((folder + "/" + s.file).c_str(), "wb");
  if (!out) return false;
  fprintf(out, "\"%s\"\n%d %s\n", s.name, s.robots, s.skill);
  for (int i = 0; i < s.robots; i++) fprintf(out, "%d%c", s.first_number + i, i % 10 == 9 ? '\n' : ' ');
  fprintf(out, "\n%d\n", s.rounds * s.motos_per_round);
  for (int r = 0; r < s.rounds; r++) {
    for (int m = 0; m < s.motos_per_round; m++) {
      bool closes = m == s.motos_per_round - 1;
      if (s.motos_per_round > 1)
        fprintf(out, "\"Round %d Moto %d\" rabbithill\n%d %d\n", r + 1, m + 1, s.minutes, s.laps);
      else
        fprintf(out, "\"Round %d\" rabbithill\n%d %d\n", r + 1, s.minutes, s.laps);
      write_points(out, true);
      write_points(out, closes);
    }
  }
  return fclose(out) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gen_series STAGING-FOLDER\n");
    return 2;
  }
  for (const SeriesShape &s : kSeries) {
    if (!write_series(argv[1], s)) {
      fprintf(stderr, "gen_series: can't write %s\n", s.file);
      return 1;
    }
  }
  return 0;
}
