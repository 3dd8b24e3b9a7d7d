// A request to end the game from outside it: the terminating signals (SIGTERM, SIGINT) set a
// flag that the frame loop ends on, and that the long loops of a load look at to give up early.
#pragma once

#include <signal.h>

// Set by the signal handler that quit_signals_install puts in place, never cleared: the frame
// loop ends at its next frame as if the player had quit (so the shutdown order runs and the
// settings are saved), and a track load in progress stops decoding pictures so that the loop
// gets there within moments.
extern volatile sig_atomic_t quit_signal_received;

// Makes SIGTERM and SIGINT set quit_signal_received, and SIGPIPE ignored: a capture reader that
// goes away (a pipe into an encoder that stopped) must not end the game; the write fails
// instead, and the capture stops with a log line.
void quit_signals_install();
