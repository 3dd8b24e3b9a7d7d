// How many bikes the simulation carries in real time: N assembled bikes ridden over a bumpy
// generated field through the race's tick order, timed per tick, with the heap each bike takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"

namespace {

// Rolling bumps 1.5 ft high, repeating every 64 ft in x and z.
constexpr float kBumpPeriod = 64;
float bump_height(float x, float z) {
  float w = 2 * (float)M_PI / kBumpPeriod;
  return 1.5f * sinf(w * x) * sinf(w * z);
}

// A k = 9 field (1024 cells of 2 ft a side) with one tile: friction 1, light rolling resistance.
Terrain *make_field() {
  Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
  const int k = 9, n = (1 << (k + 1)) + 1;
  const float spacing = 2;
  t->size_exponent = k;
  t->vertex_count = n;
  t->spacing = spacing;
  t->tile_size = 2 * spacing;
  t->extent = (n - 1) * spacing;
  t->heights = (float *)malloc(sizeof(float) * n * n);
  for (int row = 0; row < n; row++) {
    for (int col = 0; col < n; col++)
      t->heights[row * n + col] = bump_height(col * spacing, row * spacing);
  }
  t->min_height = -1.5f;
  t->max_height = 1.5f;
  t->tile_map = (uint8_t *)calloc((size_t)1 << (2 * k), 1);
  t->friction_value[0][0] = 1;
  t->friction_speed[0][0] = 1;
  t->roll_resist_speed[0][0] = 1;
  t->roll_resist_coef[0][0][0] = t->roll_resist_coef[0][0][1] = 2;
  t->tile_count = 1;
  return t;
}

int bench_tick = 0;
int hook_tick(void *) { return bench_tick; }

// The settings a new rider's bike gets, so the bikes ride with the usual aids.
void ride_like_a_new_rider(Bike *bike) {
  bike_set_arcade_physics(bike, 1);
  bike_set_auto_shift(bike, 1);
  bike_set_dab_when_stopped(bike, 1);
  bike_set_roll_damping(bike, 80);
  bike_set_roll_limit_angle(bike, 35 * 0.017453292f);
  bike_set_roll_limit_factor(bike, 32);
  bike_set_direct_steering(bike, 0);
  bike_set_slow_damping_speed(bike, 40);
  bike_set_slow_damping_factor(bike, 2);
  bike_set_max_dab_speed(bike, 20 * 1.4666667f);
}

struct Ride {
  Terrain *terrain;
  std::vector<Bike *> bikes;
  size_t heap_per_bike = 0;

  explicit Ride(int count) {
    terrain = make_field();
    track_terrain = terrain;
    bike_race_hooks = BikeRaceHooks{nullptr, hook_tick, nullptr, nullptr, nullptr};
    // The allocator's in-use count; blocks freed earlier and waiting in its per-thread caches
    // count as in use, so small N understates the figure: read it from the larger runs.
    size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    int side = (int)ceil(sqrt((double)count));
    for (int i = 0; i < count; i++) {
      Bike *bike = create_bike(bike_model_list[i % kBikeModelCount]->name, i, "1", nullptr,
                               nullptr, nullptr, nullptr);
      // On a grid 32 ft apart around the field's middle, pressed just into the ground.
      float x = 1024 + 32.0f * (i % side - side / 2), z = 1024 + 32.0f * (i / side - side / 2);
      translate_bike(bike, x, bump_height(x, z) + 1.5f, z);
      ride_like_a_new_rider(bike);
      bike->clutch = 1;
      bike->throttle = 0.4f + 0.1f * (i % 4);
      bikes.push_back(bike);
    }
    heap_per_bike = (mallinfo2().uordblks + mallinfo2().hblkhd - before) / (count ? count : 1);
  }
  ~Ride() {
    dJointGroupEmpty(step_joint_group);
    for (Bike *bike : bikes) destroy_bike(bike);
    free(terrain->heights);
    free(terrain->tile_map);
    free(terrain);
  }

  void tick() {
    for (Bike *bike : bikes) {
      add_wheel_terrain_contact(terrain, &bike->front_contact, 1);
      add_wheel_terrain_contact(terrain, &bike->rear_contact, 1);
    }
    if (!dWorldStep(ode_world, physics_step)) abort();
    dJointGroupEmpty(step_joint_group);
    for (Bike *bike : bikes) {
      // Each rider weaves gently; one that wanders far is carried back by whole bump periods,
      // where the ground under it is the same.
      bike->steer = 0.3f * sinf(bench_tick * (float)physics_step * 0.5f + bike->slot);
      step_bike_rider(bike, 1);
      const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
      float dx = fabsf((float)p[0] - 1024) > 640 ? (p[0] > 1024 ? -512.0f : 512.0f) : 0;
      float dz = fabsf((float)p[2] - 1024) > 640 ? (p[2] > 1024 ? -512.0f : 512.0f) : 0;
      if (dx != 0 || dz != 0) translate_bike(bike, dx, 0, dz);
    }
    bench_tick++;
  }
};

void BM_RideBikes(benchmark::State &state) {
  physics_world_create();
  {
    Ride ride((int)state.range(0));
    for (int i = 0; i < 256; i++) ride.tick();  // set down and rolling before timing
    for (auto _ : state) ride.tick();
    state.counters["sim_s_per_wall_s"] =
        benchmark::Counter((double)state.iterations() * physics_step, benchmark::Counter::kIsRate);
    state.counters["ticks_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["heap_per_bike_kB"] = (double)ride.heap_per_bike / 1024;
    int fallen = 0;
    for (Bike *bike : ride.bikes) fallen += fabsf(body_lean_angle(bike->bodies[kBodyFrame])) > 1.0f;
    state.counters["fallen"] = fallen;
  }
  physics_world_destroy();
}
BENCHMARK(BM_RideBikes)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)
    ->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
