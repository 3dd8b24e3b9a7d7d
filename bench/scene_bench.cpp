// The chase view of the default track at 1280 x 720: frames per second with N bikes on the
// starting grid, and the share of the frame spent composing ground textures, drawing the ground
// mesh, the models (bikes and statues) and the billboards. Run under Xvfb with Mesa's llvmpipe:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/scene_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <GL/gl.h>

#include "frontend/bike_setup.h"
#include "frontend/cameras.h"
#include "platform/window.h"
#include "race/race_harness.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "render/scene.h"
#include "services/gl_caps.h"
#include "sim/bike.h"
#include "terrain/terrain.h"

namespace {

const int kWidth = 1280, kHeight = 720;

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The chase camera behind the local bike, as the frame loop places it.
void chase_pose(Bike *bike, float eye[3], float rotation[9]) {
  ChaseCameraInput input = {};
  const float centre[3] = {0, 2.52f, 0.52f};
  chase_camera_follow(bike, centre, &input);
  input.own_bike = 1;
  chase_camera_pose(&input, track_terrain, eye, rotation);
}

void BM_ChaseView(benchmark::State &state) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  Window *window = window_open_gl("scene bench", kWidth, kHeight, 32, 0, 24, 0, 0);
  if (!window) {
    state.SkipWithError("no display");
    return;
  }
  FrameInfo *frame = nullptr;
  for (int tries = 0; !frame && tries < 200; tries++) frame = frame_begin(window);
  gl_probe_capabilities();
  glEnable(GL_CULL_FACE);
  int bikes = (int)state.range(0);
  int lineup[kMaxBikes] = {PARTICIPANT_HUMAN};
  for (int i = 1; i < bikes; i++) lineup[i] = PARTICIPANT_ROBOT;
  if (!frame || !race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup) ||
      !race_harness_setup(lineup, 0, 3, 0)) {
    state.SkipWithError("the race does not start");
    window_close_gl(window);
    return;
  }
  Bike *bike = nullptr;
  for (int slot = 0; slot < kMaxBikes; slot++)
    if (bike_table[slot] && bike_kinds[slot] == BIKE_LOCAL) bike = bike_table[slot];
  float eye[3], rotation[9];
  chase_pose(bike, eye, rotation);
  set_projection(kWidth, kHeight);
  // The near ring composed before measuring: a race view that has settled.
  for (int i = 0; i < 120; i++) render_scene(eye, rotation, -1);
  SceneTimes times = {};
  scene_times = &times;
  double start = seconds_now();
  for (auto _ : state) {
    render_scene(eye, rotation, -1);
    frame_end(window);
    frame = frame_begin(window);
    set_projection(kWidth, kHeight);
  }
  double wall = seconds_now() - start;
  scene_times = nullptr;
  state.counters["fps"] = wall > 0 ? (double)state.iterations() / wall : 0;
  double total = times.total > 0 ? times.total : 1;
  state.counters["ground_textures_%"] = 100 * times.ground_textures / total;
  state.counters["ground_mesh_%"] = 100 * times.ground_mesh / total;
  state.counters["models_%"] = 100 * times.models / total;
  state.counters["billboards_%"] = 100 * times.billboards / total;
  state.counters["ground_vertices"] = track_terrain->drawn_vertex_count;
  state.counters["billboards"] = billboards_drawn;
  race_harness_close();
  if (frame) frame_end(window);
  window_close_gl(window);
}
BENCHMARK(BM_ChaseView)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
