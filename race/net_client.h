// The multiplayer client: the connection to one race server, the riders it tells about, the
// state packets 32 times a second and the small reliable, ordered channel beside them.
#pragma once

#include <stdint.h>

#include "race/net_socket.h"

enum {
  kClientVersion = 11,
  kServerProtocolVersion = 5,
  kDefaultServerPort = 19800,
  kNetNoSlot = 160,            // net_own_slot, net_grid_position, net_last_rider_index: none
  kNetReceiveBytes = 1023,     // the largest datagram the client takes
  kReliableNodeBytes = 484,    // the largest reliable datagram the client sends
  kReliableEarlyWindow = 256,  // how far ahead of the expected number a message is kept
  // The latest server tick the client takes (a time or state packet's, a race's gate drop):
  // a race's clock counts from its set-up, so 2^30 ticks (97 days) is no race's, and the race
  // clock that starts from it keeps as long again before its int would overflow.
  kMaxServerTick = 0x40000000,
};

// ClientState values of net_state.
enum ClientState {
  NET_CONTACTING = 0,
  NET_ACCEPTED = 3,
  NET_TRACK_KNOWN = 5,
  NET_RECEIVING_RIDERS = 7,
  NET_SET_UP = 9,
  NET_RACING = 11,
  NET_RESTARTING = 14,
  NET_LEAVING = 15,
};

// The server's address text (host with an optional ":port"; null = offline), written by
// "--connect" and the Multiplayer page; "--password" text (null = none), never logged.
extern const char *net_server_address;
extern const char *net_password;

// The open socket, -1 = offline everywhere; the server's resolved address.
extern int net_socket;
extern NetAddress net_server_addr;

// The client state (a ClientState).
extern int net_state;

// Estimate of the server's tick (0 until known, then one more per step; a server's tick is
// taken only in 0..kMaxServerTick, and the count stops at 0x7fffffff), and this client's start
// position (160 = not in the race: warm-up or spectating).
extern int net_server_tick;
extern int net_grid_position;

// What the server told: the slot it gave this client (160 = none) and its cookie; the race id
// (0 = none yet), its track folder (interned, null before one), the track's digest, time limit
// (ticks, 0..kRaceMaxTicks), laps (0..kRaceMaxLaps) and gate-drop tick (0..kMaxServerTick; a
// race info past any of these ends the join); the highest server tick received; the highest
// rider index of the rider list (160 = none); the last value of packet 13.
extern int net_own_slot;
extern uint32_t net_cookie;
extern uint32_t net_race_id;
extern const char *net_server_track;
extern uint8_t net_server_digest[20];
extern int net_time_limit;
extern int net_laps;
extern int net_gate_drop_tick;
extern int net_latest_server_tick;
extern int net_last_rider_index;
extern uint32_t net_server_value;

// game_clock of the last periodic send; the gates passed last reported to the server.
extern double net_last_send_time;
extern int net_reported_gates;

// Set by the menus and the console when the rider's name, bike or looks change: the racing
// client then sends its rider info again.
extern int net_resend_client_info;

// Set by the server's "no_arcade" rule; cleared when the connection ends.
extern int net_no_arcade;

// 1 once the client left because it cannot race what the server announced (a race info out of
// range, a track it lacks or that differs, a server of another version), at the first join or
// at a restart; 0 when a connection opens. The menus read and clear it to show the Multiplayer
// page again; a kick or the player's own leaving does not set it.
extern int net_refused_race;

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

// What the client needs of the front end: the rider's name, the installed tracks, the "Record
// Demo" and "Arcade Physics" choices and whether a page that edits the rider is open. Filled at
// start-up; a null function counts as "", not installed, off and no.
struct NetClientHooks {
  void *user;
  const char *(*rider_name)(void *user);
  const char *(*installed_track)(void *user, const char *folder);  // the list's name, or null
  int (*record_demo)(void *user);
  int (*arcade_physics)(void *user);
  int (*editing_rider)(void *user);  // 1 while the menu page 2 or 7 is open
};
extern NetClientHooks net_client_hooks;

// One step of the client; does nothing while no server is set. Runs before race_tick.
void net_client_tick();

// Handles every datagram waiting on the socket.
void net_receive_all();

// Sends the client info (packet 3) now.
void net_send_client_info();

// Sends the own state (packet 11) when this tick is one of every 4th and the client races.
void net_send_own_state();

// The local rider's RiderInfo text into buffer (room bytes with its terminator): the long form
// "model|gear|bike|wheel|helmet\nnumber\nname" when it fits, else "model\nnumber\nname".
void net_format_rider_info(char *buffer, int room);

// Splits a received RiderInfo of length bytes into net_riders[slot] (0..159); missing parts
// leave their fields as they were. Texture names not in their appearance list become null.
void net_parse_rider_info(int slot, const uint8_t *text, int length);

// Acts on one reliable datagram as received (payload type at byte 5), length >= 6.
void net_handle_reliable_message(const uint8_t *datagram, int length);

// Queues a reliable message of type with length payload bytes for the server: 1 when queued;
// 0 when not connected ("Not connected to server" in the message log: no socket, or no slot and
// cookie from the server's accept yet) or when the payload does not fit one message (470 bytes).
int net_queue_reliable(int type, const void *payload, int length);

// Leaves the server when connected (the disconnect packet, "Disconnecting\n" in the message log,
// the socket closed) and resets the client to offline either way.
void net_disconnect();
