// The multiplayer client: the connection to one race server and the riders it tells about.
#pragma once

// The server's address text (host with an optional ":port"; null = offline), written by
// "--connect" and the Multiplayer page; "--password" text (null = none).
extern const char *net_server_address;
extern const char *net_password;

// The open socket, -1 = offline everywhere.
extern int net_socket;

// Set while the server's rules forbid arcade physics; the bike setup then pushes it off.
extern int net_no_arcade;

// Estimate of the server's tick (0 until known), and this client's start position (160 = not
// in the race: warm-up or spectating).
extern int net_server_tick;
extern int net_grid_position;

// The slot the server gave this client (160 = none), the track folder and gate-drop tick of
// the race it announced (null and 0 before one).
extern int net_own_slot;
extern const char *net_server_track;
extern int net_gate_drop_tick;

// An online rider per slot: kind (0 none, 1 this client, 5 remote rider), model, number text,
// name, the four appearance textures (interned, null = none), the tick of its last state and
// its ping in ticks.
struct NetRider {
  int kind;
  const char *model;
  char number[4];
  const char *name;
  const char *riding_gear, *helmet, *bike_graphics, *wheel_graphics;
  int last_state_tick;
  int ping;
};
extern NetRider net_riders[160];

// Network impairment for tests: "--fake-lag" in seconds (0..1) and "--fake-loss" in percent.
extern float fake_lag_seconds;
extern int fake_loss_percent;

// One step of the client; does nothing while no server is set.
void net_client_tick();

// Leaves the server when connected (the disconnect packet, "Disconnecting\n" in the message log,
// the socket closed) and resets the client to offline either way.
void net_disconnect();
