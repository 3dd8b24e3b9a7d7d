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

// An online race of this client in slot 0 (grid position 0) and a remote rider in slot 1 on
// "rabbithill" over 3 laps, the gate dropping at tick 1000, recorded to the default demo when
// record_demo is set; the client is a stand-in that sends nothing. go_offline undoes it.
void set_up_online_race(int record_demo);
void go_offline();
