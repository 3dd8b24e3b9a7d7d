// What the two halves of the multiplayer client share: the sending side (net_client.cpp) and
// the receiving side (net_receive.cpp).
#pragma once

#include <stdint.h>

// A queued reliable message: its next send time (game_clock s; 0 = at once), sequence number
// and datagram bytes, which follow the node in the same allocation.
struct ReliableMessage {
  double send_time;
  ReliableMessage *next;
  uint32_t seq;
  int length;
  uint8_t *bytes;
};

// The messages waiting for the server's acknowledgment (head first) and those received ahead
// of their turn (ascending numbers); the next number to send and the one expected.
extern ReliableMessage *net_reliable_out;
extern ReliableMessage *net_reliable_early;
extern uint32_t net_next_seq;
extern uint32_t net_expected_seq;

// A new node holding a copy of length bytes (out of memory is fatal).
ReliableMessage *reliable_node_new(const uint8_t *bytes, int length);

// Little-endian 32-bit fields of a datagram.
inline uint32_t get_u32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline int get_s32(const uint8_t *p) { return (int)get_u32(p); }
inline void put_u32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Sends bytes to the server; a failure goes to the message log as "sendto error (NAME)".
// 1 when sent.
int net_send_datagram(const uint8_t *bytes, int length);

// The packet the current state repeats, sent now (net_last_send_time = game_clock).
void net_send_for_state();

// Closes the socket and resets the connection to offline (the riders are kept).
void net_reset_connection();

// Copies length bytes of server text into out (room bytes with the terminator), each character
// outside printable ASCII shown as '?', cut to the room.
void net_copy_server_text(char *out, int room, const uint8_t *bytes, int length);
