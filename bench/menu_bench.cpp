// The Series Standings page at 1024 x 768: milliseconds a frame for a full field of 160 riders
// over 1 to 10000 rounds of one moto, and over rounds of two and three motos, with every event
// raced. Run under Xvfb with Mesa's llvmpipe:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/menu_bench
// The frame is drawn as the frame loop draws a menu page, and finished (glFinish) before the
// clock is read, so the figure holds the drawing as well as the calls.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <GL/gl.h>

#include <memory>

#include "frontend/menu_local.h"
#include "frontend/standings_fixture.h"
#include "platform/window.h"
#include "render/scene.h"
#include "services/font.h"

namespace {

const int kWidth = 1024, kHeight = 768;

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

struct BenchWindow {
  int opened;  // 1 when open, -1 when it cannot be
  Window *window;
  FrameInfo *frame;
};
BenchWindow bench;

void close_window() {
  if (bench.opened != 1) return;
  if (bench.frame) frame_end(bench.window);
  window_close_gl(bench.window);
  bench.opened = 0;
}

int open_window() {
  if (bench.opened) return bench.opened == 1;
  bench.opened = -1;
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  bench.window = window_open_gl("menu bench", kWidth, kHeight, 32, 0, 16, 0, 0);
  if (!bench.window) return 0;
  for (int tries = 0; !bench.frame && tries < 200; tries++) bench.frame = frame_begin(bench.window);
  if (!bench.frame) return 0;
  screen_width = kWidth;
  screen_height = kHeight;
  set_projection(kWidth, kHeight);
  load_fonts();
  bench.opened = 1;
  atexit(close_window);
  return 1;
}

void BM_SeriesStandings(benchmark::State &state) {
  if (!open_window()) {
    state.SkipWithError("no display");
    return;
  }
  const int rounds = (int)state.range(0), motos = (int)state.range(1);
  std::unique_ptr<StandingsSeries> made(new StandingsSeries(kSeriesMaxRiders, rounds, motos));
  Series *saved = series_list;
  int saved_count = series_count;
  series_list = &made->series;
  series_count = 1;
  series_selected = 0;
  current_menu = MENU_SERIES_STANDINGS;
  double start = seconds_now();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    menu_draw_current_screen();
    glFinish();
  }
  double wall = seconds_now() - start;
  double frames = (double)state.iterations();
  state.counters["ms_per_frame"] = frames > 0 ? 1000 * wall / frames : 0;
  state.counters["drawn"] = standings_drawn;
  current_menu = MENU_NONE;
  series_list = saved;
  series_count = saved_count;
}
BENCHMARK(BM_SeriesStandings)
    ->ArgNames({"rounds", "motos"})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({16, 1})
    ->Args({64, 1})
    ->Args({128, 1})
    ->Args({1250, 1})
    ->Args({10000, 1})
    ->Args({3333, 3})
    ->Args({5000, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
