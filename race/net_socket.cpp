// The UDP socket layer. Not written yet; POSIX sockets need no clean-up of their own.
#include "race/net_socket.h"

void net_cleanup() {}
