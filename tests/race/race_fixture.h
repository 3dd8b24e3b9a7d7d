// The world every race test runs in: a private home folder (tests run side by side), the
// build's data folder with the generated track, and the headless race opened on "rabbithill".
#pragma once

#include <string>

// Registers the environment; call once per test program (see race_fixture.cpp).
void use_race_environment();

// A file of the private home folder.
std::string home_file(const std::string &name);

// A lineup of codes: codes for the first slots, empty after them.
struct Lineup {
  int codes[160] = {};
  Lineup(std::initializer_list<int> first);
};
