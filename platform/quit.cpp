// The flag the terminating signals set, and their handlers.
#include "platform/quit.h"

#include <string.h>

volatile sig_atomic_t quit_signal_received;

static void request_quit(int) { quit_signal_received = 1; }

void quit_signals_install() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = request_quit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}
