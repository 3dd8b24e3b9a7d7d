// The multiplayer client. Not written yet: it never connects, so the game stays offline.
#include "race/net_client.h"

const char *net_server_address;
const char *net_password;
int net_socket = -1;
int net_no_arcade;
int net_server_tick;
int net_grid_position = 160;
int net_own_slot = 160;
const char *net_server_track;
int net_gate_drop_tick;
NetRider net_riders[160];
float fake_lag_seconds;
int fake_loss_percent;

void net_client_tick() {}

void net_disconnect() {}
