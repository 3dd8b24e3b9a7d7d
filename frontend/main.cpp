// Kestrax: the program entry. Start-up, the frame loop until the player quits, shutdown.
#include "frontend/startup.h"
#include "platform/quit.h"

int main(int argc, char **argv) {
  // A terminating signal asks the loop to end like the quit page does, so that the shutdown
  // order runs and the settings are saved.
  quit_signals_install();
  static GameSession session;
  int result = game_start(argc, argv, &session);
  if (result >= 0) return result;
  if (result == kStartReady) frame_loop_run(&session.loop);
  game_shutdown(&session);
  return session.exit_code;
}
