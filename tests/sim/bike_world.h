// A small world for riding bikes in tests: a generated height field and the
// per-tick order of the race (wheel contacts, one world step, the joint group emptied, then each
// bike's rider step), with the race clock the bikes see.
#pragma once

#include <functional>
#include <vector>

#include "sim/bike.h"
#include "terrain/terrain.h"

// A terrain record holding what the bikes read: heights from a function of world (x, z), one
// tile kind everywhere with constant friction and rolling resistance (lbf per wheel).
struct TestField {
  Terrain *terrain = nullptr;

  // k: 2^(k+1) cells per side; spacing in ft.
  TestField(int k, float spacing, const std::function<float(float, float)> &height,
            float friction = 1, float rolling_resistance = 0);
  ~TestField();
  TestField(const TestField &) = delete;
  TestField &operator=(const TestField &) = delete;

  float height(float x, float z) const { return terrain_height_at(terrain, x, z); }
  float extent() const { return terrain->extent; }
};

class BikeWorld {
 public:
  explicit BikeWorld(Terrain *terrain);
  explicit BikeWorld(TestField *field) : BikeWorld(field->terrain) {}
  ~BikeWorld();
  BikeWorld(const BikeWorld &) = delete;
  BikeWorld &operator=(const BikeWorld &) = delete;

  // A bike of the model, reset, turned to heading yaw (rad about y; 0 faces -z) and pitched
  // down by pitch (rad, nose toward -z lower), then set with its wheels touching the ground at
  // (x, z). The world destroys it.
  Bike *add_bike(const char *model, float x, float z, float yaw = 0, float pitch = 0);

  // One race tick for every bike. Fails the test when the world step fails.
  void step();
  void run(int ticks) {
    for (int i = 0; i < ticks; i++) step();
  }

  int tick = 0;
  int start_tick = 0;
  std::vector<Bike *> bikes;
  Terrain *terrain;

 private:
  Terrain *saved_track = nullptr;
  BikeRaceHooks saved_hooks = {};
};

// The settings a new rider's default bike setup pushes into a bike (stability 100, arcade
// physics, automatic shifting, dab when stopped, front antilock, max dab speed 20 mph): the
// game's own bike setup with the settings' defaults.
void apply_new_rider_setup(Bike *bike);

// Speed (ft/s) of the frame and its horizontal heading (rad, atan2 of the forward axis' x and
// -z: 0 facing -z, positive turned right).
double frame_speed(const Bike *bike);
double frame_heading(const Bike *bike);
