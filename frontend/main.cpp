// Kestrax: the program entry. Start-up, the frame loop until the player quits, shutdown.
#include "frontend/startup.h"
#include "platform/log.h"
#include "platform/quit.h"

int main(int argc, char **argv) {
  // A log sent to a descriptor the game was started with is looked up before the game opens
  // any of its own under those numbers.
  log_keep_start_descriptor();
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
