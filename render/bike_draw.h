// Drawing one bike with its rider from the current state of its bodies.
#pragma once

struct Bike;

// How the rider of a drawn bike is shown: the rider's own bike in the first-person view hides
// what the rider's eyes would not see.
enum BikeViewMode {
  kBikeViewNormal = 0,
  kBikeViewFirstPersonHidden = 1,  // first person, rider hidden
  kBikeViewFirstPersonBody = 2,    // first person, with the first-person body
};

// Draws bike and its rider as seen from eye (ft, world), with the material opacity
// bike_draw_alpha. Never changes the simulation.
void draw_bike(Bike *bike, int view_mode, const float eye[3]);
