// Platform-internal: returns the log and the option text to their state before the first call,
// so a test can start a fresh log with another environment.
#pragma once

void log_reset();
