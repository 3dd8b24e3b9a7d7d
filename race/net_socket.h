// The UDP socket layer of the multiplayer client.
#pragma once

// Releases the socket layer at shutdown.
void net_cleanup();
