// Kestrax: the program entry. Start-up, the frame loop until the player quits, shutdown.
#include <signal.h>
#include <string.h>

#include "frontend/startup.h"

// A terminating signal asks the loop to end like the quit page does, so that the shutdown
// order runs and the settings are saved.
static void request_quit(int) { quit_signal_received = 1; }

static void install_quit_signals() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = request_quit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A capture reader that goes away (a pipe into an encoder that stopped) must not end the game:
  // the write fails instead, and the capture stops with a log line.
  signal(SIGPIPE, SIG_IGN);
}

int main(int argc, char **argv) {
  install_quit_signals();
  static GameSession session;
  int result = game_start(argc, argv, &session);
  if (result >= 0) return result;
  if (result == kStartReady) frame_loop_run(&session.loop);
  game_shutdown(&session);
  return session.exit_code;
}
