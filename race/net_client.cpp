// The multiplayer client, sending side: the connection's state, the packets each state repeats,
// the own bike's state 32 times a second, the rider info and the reliable out queue.
#include "race/net_client.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "race/demo.h"
#include "race/net_client_local.h"
#include "race/race_tick.h"
#include "services/ripemd160.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/bike_frame.h"
#include "sim/lap_progress.h"

// Runs one connection to a race server, advanced by net_client_tick. A tick opens the socket if
// needed, stores the own bike's frame in its history, takes in what has arrived and then sends
// whatever net_state calls for. Every packet but the hello starts with the own slot and cookie, so
// those globals must be current before anything else is sent. Messages that must arrive go through
// a linked queue whose head alone is repeated. A null net_server_address means idle, and
// net_reset_connection returns everything to that condition.
const char *net_server_address;
const char *net_password;
// -1 means no open socket; net_client_tick takes that as the cue to open one.
int net_socket = -1;
NetAddress net_server_addr;
int net_state;
int net_server_tick;
int net_grid_position = kNetNoSlot;
int net_own_slot = kNetNoSlot;
uint32_t net_cookie;
uint32_t net_race_id;
const char *net_server_track;
uint8_t net_server_digest[20];
int net_time_limit;
int net_laps;
int net_gate_drop_tick;
int net_latest_server_tick;
int net_last_rider_index = kNetNoSlot;
uint32_t net_server_value;
double net_last_send_time;
// The gates_passed value last reported, so report_gates queues a message only when the count
// changes.
int net_reported_gates;
int net_resend_client_info;
int net_no_arcade;
int net_refused_race;
NetRider net_riders[160];
float fake_lag_seconds;
int fake_loss_percent;
NetClientHooks net_client_hooks;

ReliableMessage *net_reliable_out;
ReliableMessage *net_reliable_early;
// Stamped on the next queued message and then increased; it starts at 0 again with each
// connection.
uint32_t net_next_seq;
uint32_t net_expected_seq;

constexpr double kResendInterval = 1.0;           // net_resend_interval: the handshake's repeat
constexpr double kReliableResendInterval = 0.5;   // the head of the reliable queue's repeat
constexpr int kClientInfoRoom = 982;              // RiderInfo room of packet 3 (1023 - 41)
constexpr int kReliableRiderInfoRoom = 465;       // RiderInfo room of a reliable message
constexpr int kReliableHeader = 14;               // reliable datagram bytes before the payload

// ---- Small pieces -------------------------------------------------------------------------------

ReliableMessage *reliable_node_new(const uint8_t *bytes, int length) {
  // Header and bytes share one allocation, with the bytes right behind the struct, so a single
  // free of the node releases both.
  auto *node = (ReliableMessage *)checked_alloc(sizeof(ReliableMessage) + (size_t)length);
  *node = ReliableMessage{};
  node->bytes = (uint8_t *)(node + 1);
  node->length = length;
  memcpy(node->bytes, bytes, (size_t)length);
  return node;
}

static void free_queue(ReliableMessage **queue) {
  while (*queue) {
    // The link is read before the free, since the node's memory may not be touched afterwards.
    ReliableMessage *next = (*queue)->next;
    free(*queue);
    *queue = next;
  }
}

void net_copy_server_text(char *out, int room, const uint8_t *bytes, int length) {
  int n = 0;
  for (int i = 0; i < length && n < room - 1; i++) {
    uint8_t c = bytes[i];
    out[n++] = c >= 32 && c < 127 ? (char)c : '?';
  }
  out[n] = 0;
}

static void log_send_error() {
  char text[128];
  if (net_last_error)
    snprintf(text, sizeof text, "sendto error (%.100s)", net_last_error);
  else
    snprintf(text, sizeof text, "sendto error");
  message_log_print(text);
}

int net_send_datagram(const uint8_t *bytes, int length) {
  if (net_send_to(net_socket, bytes, length, &net_server_addr) == length) return 1;
  log_send_error();
  return 0;
}

// A datagram that begins with type, own slot and cookie; its length is at.
static int start_packet(uint8_t *out, int type) {
  // Layout: type at 0, slot at 1 to 4, cookie at 5 to 8. Callers put their own fields from offset
  // 9 on.
  out[0] = (uint8_t)type;
  put_u32(out + 1, (uint32_t)net_own_slot);
  put_u32(out + 5, net_cookie);
  return 9;
}

// A packet of own slot, cookie and race id, with a message on success.
static void send_short_packet(int type, const char *note) {
  uint8_t packet[13];
  start_packet(packet, type);
  put_u32(packet + 9, net_race_id);
  if (net_send_datagram(packet, sizeof packet) && note) message_log_print(note);
}

static void send_hello() {
  // Built without start_packet: byte 1 holds the password flag where other packets begin the slot,
  // and bytes 2 to 8 stay zero.
  uint8_t packet[13] = {};
  packet[0] = 0;
  packet[1] = net_password ? 1 : 0;
  put_u32(packet + 9, kClientVersion);
  if (net_send_datagram(packet, sizeof packet)) message_log_print("Contacting server\n");
}

static void send_bike_acknowledgment() {
  uint8_t packet[17];
  start_packet(packet, 7);
  put_u32(packet + 9, net_race_id);
  put_u32(packet + 13, (uint32_t)net_last_rider_index);
  if (net_send_datagram(packet, sizeof packet)) {
    char text[64];
    snprintf(text, sizeof text, "Sending bike acknowledgment %d\n", net_last_rider_index);
    message_log_print(text);
  }
}

static void send_disconnect() {
  uint8_t packet[9];
  start_packet(packet, 15);
  if (net_send_datagram(packet, sizeof packet)) message_log_print("Disconnecting\n");
}

static Bike *own_bike() {
  // A slot outside the table gives null instead of a bad index, and an empty table entry may be
  // null too, so callers test the result before packing a frame.
  if (net_own_slot < 0 || net_own_slot >= kMaxBikes) return nullptr;
  return bike_table[net_own_slot];
}

static int in_race() { return net_grid_position >= 0 && net_grid_position < kNetNoSlot; }

// ---- Rider info ---------------------------------------------------------------------------------

void net_format_rider_info(char *buffer, int room) {
  if (room <= 0) return;
  // Filled in before the hook runs, so the text still has a model when no local_rider hook is set.
  LocalRiderLook look = {bike_model_list[0]->name, "1", nullptr, nullptr, nullptr, nullptr};
  if (race_presentation.local_rider) race_presentation.local_rider(race_presentation.user, &look);
  const char *name = net_client_hooks.rider_name ? net_client_hooks.rider_name(net_client_hooks.user)
                                                 : nullptr;
  auto text = [](const char *s) { return s ? s : ""; };
  const char *fields[7] = {text(look.model),          text(look.riding_gear),
                           text(look.bike_graphics),  text(look.wheel_graphics),
                           text(look.helmet),         text(look.number),
                           text(name)};
  // The 6 counts the four '|' and two line breaks of the long form. The test is strictly less to
  // leave space for the terminator: with room 465, a sum of 464 still fits, while 465 falls back
  // to model, number and name, cut off if even that is too long.
  size_t sum = 6;
  for (const char *f : fields) sum += strlen(f);
  if (sum < (size_t)room)
    snprintf(buffer, (size_t)room, "%s|%s|%s|%s|%s\n%s\n%s", fields[0], fields[1], fields[2],
             fields[3], fields[4], fields[5], fields[6]);
  else
    snprintf(buffer, (size_t)room, "%s\n%s\n%s", fields[0], fields[5], fields[6]);
}

// The password proof: the first four bytes of RIPEMD-160 (password, cookie as four
// little-endian bytes) as a big-endian number. The password itself never leaves this machine.
static uint32_t password_proof() {
  if (!net_password) return 0;
  Ripemd160 state;
  ripemd160_init(&state);
  ripemd160_update(&state, net_password, (long)strlen(net_password));
  uint8_t cookie[4];
  put_u32(cookie, net_cookie);
  ripemd160_update(&state, cookie, 4);
  ripemd160_final(&state);
  const uint8_t *d = state.digest;
  // A digest starting 12 34 56 78 (hex) gives 0x12345678, which put_u32 then writes low byte
  // first.
  uint32_t proof = (uint32_t)d[0] << 24 | (uint32_t)d[1] << 16 | (uint32_t)d[2] << 8 | d[3];
  memset(&state, 0, sizeof state);
  return proof;
}

void net_send_client_info() {
  // Zeroed because bytes 13 to 40, between the proof and the text, are sent without being filled
  // in.
  uint8_t packet[41 + kClientInfoRoom] = {};
  start_packet(packet, 3);
  put_u32(packet + 9, password_proof());
  char info[kClientInfoRoom];
  net_format_rider_info(info, sizeof info);
  int n = (int)strlen(info);
  memcpy(packet + 41, info, (size_t)n);
  // A failed send returns before the flag is cleared, so a pending request to resend the info
  // survives.
  if (!net_send_datagram(packet, 41 + n)) return;
  message_log_print("Sending client info\n");
  net_resend_client_info = 0;
}

// ---- The reliable out queue ---------------------------------------------------------------------

int net_queue_reliable(int type, const void *payload, int length) {
  // Every reliable datagram carries the slot and cookie of the server's accept. One stamped
  // before the accept would be refused at each resend and hold up everything queued behind it.
  if (net_socket == -1 || net_own_slot == kNetNoSlot) {
    message_log_print("Not connected to server");
    return 0;
  }
  // Header and payload together must fit kReliableNodeBytes, the size of the stack buffer below.
  if (length < 0 || length > kReliableNodeBytes - kReliableHeader) return 0;
  uint8_t datagram[kReliableNodeBytes] = {};
  start_packet(datagram, 17);
  put_u32(datagram + 9, net_next_seq);
  datagram[13] = (uint8_t)type;
  // The payload is copied, so callers may pass a local buffer; with length 0 the pointer is not
  // read.
  if (length > 0) memcpy(datagram + kReliableHeader, payload, (size_t)length);
  ReliableMessage *node = reliable_node_new(datagram, kReliableHeader + length);
  node->seq = net_next_seq++;
  // Walks the links rather than the nodes, so an empty queue needs no special case. Appending at
  // the end keeps the queue in sequence order.
  ReliableMessage **tail = &net_reliable_out;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return 1;
}

// Sends the head of the out queue again once its time has come.
static void resend_reliable_head() {
  ReliableMessage *head = net_reliable_out;
  // Only the head is sent, so later messages wait until it leaves the queue. Sent at clock 10.0,
  // it goes out again once the clock is past 10.5, and a failed send waits just as long.
  if (!head || !(head->send_time < game_clock)) return;
  head->send_time = game_clock + kReliableResendInterval;
  net_send_datagram(head->bytes, head->length);
}

// ---- Racing -------------------------------------------------------------------------------------

void net_send_own_state() {
  Bike *bike = own_bike();
  // One tick in four: at 128 ticks a second this gives the 32 sends.
  if (!in_race() || !bike || race_clock.tick % 4 != 0) return;
  uint8_t packet[60];
  start_packet(packet, 11);
  put_u32(packet + 9, net_race_id);
  put_u32(packet + 13, (uint32_t)net_latest_server_tick);
  put_u32(packet + 17, (uint32_t)race_clock.tick);
  // 21 bytes of header and a 39-byte frame fill the 60-byte packet exactly.
  pack_bike_frame(bike, packet + 21);
  net_send_datagram(packet, sizeof packet);
}

static void report_gates(Bike *bike) {
  int passed = bike->gates_passed;
  if (passed == net_reported_gates) return;
  net_reported_gates = passed;
  uint8_t payload[12];
  put_u32(payload, net_race_id);
  // Gates are sent as a zero-based index: with 5 passed, index 4 goes out with the tick of that
  // gate.
  put_u32(payload + 4, (uint32_t)(passed - 1));
  put_u32(payload + 8, (uint32_t)bike_gate_tick(bike, passed - 1));
  net_queue_reliable(21, payload, sizeof payload);
}

static void racing_step() {
  Bike *bike = own_bike();
  if (in_race() && bike) report_gates(bike);
  net_send_own_state();
  int editing = net_client_hooks.editing_rider && net_client_hooks.editing_rider(net_client_hooks.user);
  // While the rider is being edited the flag stays set, so the info goes out once editing ends
  // rather than at every change.
  if (net_resend_client_info && !editing) {
    char info[kReliableRiderInfoRoom];
    net_format_rider_info(info, sizeof info);
    net_queue_reliable(3, info, (int)strlen(info));
    net_resend_client_info = 0;
  }
}

void net_send_for_state() {
  // Stamped on every call, so a send between repeats also pushes the next repeat back a full
  // interval.
  net_last_send_time = game_clock;
  switch (net_state) {
    case NET_CONTACTING: send_hello(); break;
    case NET_ACCEPTED: net_send_client_info(); break;
    case NET_TRACK_KNOWN: send_short_packet(5, "Sending track acknowledgment\n"); break;
    case NET_RECEIVING_RIDERS: send_bike_acknowledgment(); break;
    case NET_SET_UP: send_short_packet(9, nullptr); break;
    case NET_RACING: racing_step(); break;
    case NET_RESTARTING: send_short_packet(14, "Sending restart\n"); break;
    case NET_LEAVING: send_disconnect(); break;
    default: break;
  }
}

// ---- The connection -----------------------------------------------------------------------------

static int open_connection() {
  if (!net_resolve_address(&net_server_addr, net_server_address, kDefaultServerPort)) {
    if (net_last_error && strcmp(net_last_error, "bad port") == 0)
      message_log_print("The server's port must be a number from 1 to 65535\n");
    message_log_print("Can't resolve address\n");
    // Clearing the address stops net_client_tick from trying again on every tick.
    net_server_address = nullptr;
    return 0;
  }
  net_socket = net_open_udp_socket();
  if (net_socket == -1) {
    message_log_print("Can't create socket\n");
    net_server_address = nullptr;
    return 0;
  }
  net_state = NET_CONTACTING;
  net_refused_race = 0;
  // Counts the hello below as the latest send, so the rest of this same tick does not send a
  // second one.
  net_last_send_time = game_clock;
  send_hello();
  return 1;
}

void net_client_tick() {
  if (!net_server_address) return;
  if (net_socket == -1 && !open_connection()) return;
  // Keeps the server's tick running between packets. Zero, the value after a reset, does not
  // advance, and the upper bound prevents signed overflow.
  if (net_server_tick > 0 && net_server_tick < INT_MAX) net_server_tick++;
  Bike *bike = own_bike();
  if (in_race() && bike) {
    uint8_t frame[kBikeFrameBytes];
    pack_bike_frame(bike, frame);
    frame_history_add(net_own_slot, race_clock.tick, frame);
  }
  net_receive_all();
  // Handling received datagrams can leave the socket closed, and then there is nothing to send on.
  if (net_socket == -1) return;
  resend_reliable_head();
  // Racing skips the wait, since net_send_own_state and report_gates decide for themselves when to
  // send.
  if (net_state != NET_RACING && game_clock - net_last_send_time < kResendInterval) return;
  net_send_for_state();
}

void net_reset_connection() {
  net_close_socket(net_socket);
  net_socket = -1;
  net_server_address = nullptr;
  net_state = NET_CONTACTING;
  net_own_slot = net_grid_position = kNetNoSlot;
  net_cookie = net_race_id = 0;
  net_time_limit = net_laps = net_gate_drop_tick = 0;
  net_server_tick = net_latest_server_tick = net_reported_gates = 0;
  net_next_seq = net_expected_seq = 0;
  net_last_send_time = 0;
  net_resend_client_info = net_no_arcade = 0;
  off_course_bias = 10.0f;
  off_course_scale = 1.5f;
  // Queued datagrams carry the old slot, cookie and sequence numbers, so none may outlive the
  // connection.
  free_queue(&net_reliable_out);
  free_queue(&net_reliable_early);
}

void net_disconnect() {
  // Must come before the reset, which wipes the socket, address, slot and cookie this packet
  // needs. It is sent once and not repeated.
  if (net_socket != -1) send_disconnect();
  net_reset_connection();
}
