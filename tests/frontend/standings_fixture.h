// A points series made in memory for the standings page: any field and any number of rounds,
// every event raced, so that every cell of the table has its text.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "race/series.h"

// riders (robots and the human, at most 160) over rounds rounds of motos motos each (1, 2 or
// 3), every event completed with the finishing order turned by one place each event.
struct StandingsSeries {
  Series series = {};
  std::vector<SeriesEvent> events;
  StandingsSeries(int riders, int rounds, int motos) {
    events.resize((size_t)rounds * motos);
    series.name = "Standings Test Series";
    series.robot_count = riders - 1;
    for (int k = 0; k < riders - 1; k++) series.robot_numbers[k] = 100 + k;
    for (size_t e = 0; e < events.size(); e++) {
      SeriesEvent &event = events[e];
      memset(&event, 0, sizeof event);
      event.name = "Moto";
      for (int p = 0; p < kSeriesMaxRiders; p++) event.moto_points[p] = p < 20 ? 25 - p : 0;
      if ((int)(e % motos) == motos - 1)
        for (int p = 0; p < kSeriesMaxRiders; p++) event.round_points[p] = p < 20 ? 50 - 2 * p : 1;
      for (int r = 0; r < riders; r++) event.finishing_position[r] = (int)(r + e) % riders;
    }
    series.events = events.data();
    series.event_count = (int)events.size();
    series.completed_events = series.event_count;
    series_index_rounds(&series);
    series_compute_round_placings(&series);
  }
  ~StandingsSeries() { free(series.round_first); }
  StandingsSeries(const StandingsSeries &) = delete;
  StandingsSeries &operator=(const StandingsSeries &) = delete;
};
