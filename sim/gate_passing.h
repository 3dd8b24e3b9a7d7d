// Gate passing and robot line learning: once per tick, for every bike race control simulates,
// the next timing gate is searched for and a pass recorded; a human rider's path is sampled and
// offered to the line memory at each timed gate, and a robot's run along a recorded line is
// booked against that line.
#pragma once

struct Bike;
struct TimingGate;

// Asked after every gate pass, so that race control refreshes its running order; set by race
// control (null = nothing is asked).
extern void (*gate_pass_refresh)(void *user);
extern void *gate_pass_refresh_user;

// One tick of gate passing for bike, after its rider step. records_lines is 1 for a bike whose
// run is really ridden on this machine (the local human rider): only such a human's path is
// sampled and offered as a line; robots always book their results. Does nothing without a
// course or for a finished bike. Reads the race tick, final lap and leader through
// bike_race_hooks.
void update_bike_gates_and_lines(Bike *bike, int records_lines);

// Whether the front wheel of bike stands within gate's radius of its centre and not behind it
// along its direction, seen from above.
int bike_in_gate(const Bike *bike, const TimingGate *gate);
