// The one rigid-body world of a sim test program, made before its first case and destroyed after
// its last, and the dynamics library's messages (its solver's complaints) counted.
#pragma once

// Messages of the dynamics library since the program started. In a program built with
// KX_ODE_MESSAGES_FAIL each message also fails the case it came in.
extern int ode_messages;
