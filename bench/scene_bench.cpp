// The chase view of the default track at 1280 x 720: frames per second with N bikes, on the
// starting grid and mid-race, and the share of the frame spent composing ground textures, drawing
// the ground mesh, the models (bikes and statues), the bikes alone and the billboards. Mid-race
// the camera follows the rider that has the most of the field ahead in view, so that the figure
// is one of N bikes racing; `bikes_in_view` counts the bikes within 150 ft in the measured
// view. Every case sets up the same race whatever case ran before it. Run under Xvfb with
// Mesa's llvmpipe:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/scene_bench
// One window and one GL context serve every case (the benchmark library calls a case several
// times), with the shader programs the game builds. The measured frame of the 20-bike cases is
// saved as scene_bench_20.png (grid) and scene_bench_20_race.png (mid-race) under the test
// output folder, so that a figure can be checked against the picture it was measured on.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "frontend/cameras.h"
#include "platform/window.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "render/scene.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "services/model.h"
#include "sim/bike.h"
#include "terrain/terrain.h"
#include "ui/bike_setup.h"

namespace {

const int kWidth = 1280, kHeight = 720;
const int kRaceTicks = 25 * 128;  // mid-race: the pack strung out along the first lap
const float kFieldReach = 150;   // ft: the bikes of the field the race view is to show

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The window, its context and the race every case draws; the race is set up again only when a
// case asks for another field or phase.
struct BenchScene {
  int opened;  // 1 when open, -1 when it cannot be
  Window *window;
  FrameInfo *frame;
  int bikes, mid_race;
  Bike *followed;
};
BenchScene scene;

void close_scene() {
  if (scene.opened != 1) return;
  race_harness_close();
  if (scene.frame) frame_end(scene.window);
  window_close_gl(scene.window);
  scene.opened = 0;
}

int open_scene() {
  if (scene.opened) return scene.opened == 1;
  scene.opened = -1;
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  scene.window = window_open_gl("scene bench", kWidth, kHeight, 32, 0, 24, 0, 0);
  if (!scene.window) return 0;
  for (int tries = 0; !scene.frame && tries < 200; tries++) scene.frame = frame_begin(scene.window);
  if (!scene.frame) return 0;
  // As the game starts its graphics with "Use Shader Programs" on.
  gl_probe_capabilities();
  if (gl_ext_fragment_shader && !shader_build_all()) gl_ext_fragment_shader = gl_ext_vertex_shader = 0;
  glEnable(GL_CULL_FACE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) return 0;
  scene.opened = 1;
  atexit(close_scene);
  return 1;
}

// The chase camera behind the followed bike, as the frame loop places it.
void chase_pose(Bike *bike, float eye[3], float rotation[9]) {
  ChaseCameraInput input = {};
  const float centre[3] = {0, 2.52f, 0.52f};
  chase_camera_follow(bike, centre, &input);
  input.own_bike = 1;
  chase_camera_pose(&input, track_terrain, eye, rotation);
}

// Bikes whose frame lies inside the view from eye (set_projection's half extents) and within
// reach ft of it.
int bikes_in_view(const float eye[3], const float rotation[9], float reach) {
  int seen = 0;
  for (Bike *bike : bike_table) {
    if (!bike) continue;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    float d[3] = {(float)p[0] - eye[0], (float)p[1] - eye[1], (float)p[2] - eye[2]};
    float x = rotation[0] * d[0] + rotation[3] * d[1] + rotation[6] * d[2];
    float y = rotation[1] * d[0] + rotation[4] * d[1] + rotation[7] * d[2];
    float depth = -(rotation[2] * d[0] + rotation[5] * d[1] + rotation[8] * d[2]);
    seen += depth > 0.25f && depth < reach && fabsf(x) < depth * view_half_width &&
            fabsf(y) < depth * view_half_height;
  }
  return seen;
}

// A race of bikes riders on the grid (the player and robots, following the player), or run on
// until the pack is strung out, following the rider whose chase view holds the most of the field
// near enough to be drawn in full (the first of the running order among equals): from behind
// the leading group, the camera looks at the field. 0 when the race does not start.
int set_race(int bikes, int mid_race) {
  if (scene.followed && scene.bikes == bikes && scene.mid_race == mid_race) return 1;
  scene.followed = nullptr;
  // Mid-race every rider is a robot, so that the followed one rides too.
  int lineup[kMaxBikes] = {mid_race ? PARTICIPANT_ROBOT : PARTICIPANT_HUMAN};
  for (int i = 1; i < bikes; i++) lineup[i] = PARTICIPANT_ROBOT;
  // Set-up shuffles the robots from the clock of the last race: from the same clock, and on a
  // track freshly read, each case sets up the same race whatever ran before it.
  race_clock.tick = 0;
  force_track_reload = 1;
  if (!race_harness_setup(lineup, 0, 3, 0)) return 0;
  Bike *bike = nullptr;
  for (int slot = 0; slot < kMaxBikes; slot++)
    if (bike_table[slot] && bike_kinds[slot] == BIKE_LOCAL) bike = bike_table[slot];
  set_projection(kWidth, kHeight);
  if (mid_race) {
    race_harness_run(race_clock.start_tick - race_clock.tick + kRaceTicks, nullptr, nullptr);
    int most = -1;
    for (int r = 0; r < running_order_count; r++) {
      Bike *candidate = bike_table[running_order[r].slot];
      if (!candidate) continue;
      float eye[3], rotation[9];
      chase_pose(candidate, eye, rotation);
      int seen = bikes_in_view(eye, rotation, kFieldReach);
      if (seen > most) {
        most = seen;
        bike = candidate;
      }
    }
  }
  if (!bike) return 0;
  scene.bikes = bikes;
  scene.mid_race = mid_race;
  scene.followed = bike;
  float eye[3], rotation[9];
  chase_pose(bike, eye, rotation);
  set_projection(kWidth, kHeight);
  // The near ring composed before measuring: a race view that has settled.
  for (int i = 0; i < 120; i++) render_scene(eye, rotation, -1);
  return 1;
}

std::string output_path(const char *name) {
  const char *root = getenv("KX_TEST_OUTPUT");
  std::string folder = root && *root ? root : KX_TEST_OUTPUT_DIR;
  mkdir(folder.c_str(), 0777);
  return folder + "/" + name;
}

void save_frame(const char *name) {
  std::vector<unsigned char> pixels((size_t)kWidth * kHeight * 3);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  image_write_png_rgb_bottom_up(output_path(name).c_str(), pixels.data(), kWidth, kHeight);
}

void BM_ChaseView(benchmark::State &state) {
  if (!open_scene()) {
    state.SkipWithError("no display, or the track does not load");
    return;
  }
  int bikes = (int)state.range(0), mid_race = (int)state.range(1);
  if (!set_race(bikes, mid_race)) {
    state.SkipWithError("the race does not start");
    return;
  }
  float eye[3], rotation[9];
  chase_pose(scene.followed, eye, rotation);
  SceneTimes times = {};
  scene_times = &times;
  double start = seconds_now();
  for (auto _ : state) {
    set_projection(kWidth, kHeight);
    render_scene(eye, rotation, -1);
    frame_end(scene.window);
    scene.frame = frame_begin(scene.window);
  }
  double wall = seconds_now() - start;
  scene_times = nullptr;
  // The frame measured, drawn once more into the back buffer and read before any swap.
  render_scene(eye, rotation, -1);
  if (bikes == 20) save_frame(mid_race ? "scene_bench_20_race.png" : "scene_bench_20.png");
  state.counters["fps"] = wall > 0 ? (double)state.iterations() / wall : 0;
  double total = times.total > 0 ? times.total : 1;
  state.counters["ground_textures_%"] = 100 * times.ground_textures / total;
  state.counters["ground_mesh_%"] = 100 * times.ground_mesh / total;
  state.counters["models_%"] = 100 * times.models / total;
  state.counters["bikes_%"] = 100 * times.bikes / total;
  state.counters["billboards_%"] = 100 * times.billboards / total;
  state.counters["ground_vertices"] = track_terrain->drawn_vertex_count;
  state.counters["billboards"] = billboards_drawn;
  state.counters["model_triangles"] = models_triangles_drawn;
  state.counters["bikes_in_view"] = bikes_in_view(eye, rotation, kFieldReach);
}
BENCHMARK(BM_ChaseView)
    ->ArgNames({"bikes", "mid_race"})
    ->Args({1, 0})
    ->Args({20, 0})
    ->Args({40, 0})
    ->Args({1, 1})
    ->Args({20, 1})
    ->Args({40, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
