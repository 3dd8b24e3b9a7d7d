// The multiplayer client, receiving side: every datagram from the server, checked for its
// sender, its type's length and its indices before a field is used, and the reliable channel's
// in-order delivery.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "race/demo.h"
#include "race/net_client.h"
#include "race/net_client_local.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "services/small.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "sim/bike_frame.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

constexpr int kStateEntryBytes = 47;
constexpr int kNameRoom = 64;   // model and rider names kept per slot
constexpr int kTextRoom = 128;  // a line of the message log

static int valid_slot(int v) { return v >= 0 && v < kMaxBikes; }

// ---- Rider info ---------------------------------------------------------------------------------

// The models and names of the online riders live here, so a server cannot grow the string pool.
static char rider_models[kMaxBikes][kNameRoom];
static char rider_names[kMaxBikes][kNameRoom];

// The appearance list's own entry equal to the len bytes of name, null when it has none.
static const char *appearance_entry(const GrowArray *list, const uint8_t *name, int len) {
  for (int i = 0; list && i < list->count; i++) {
    const char *entry = grow_array_get<const char *>(list, i);
    if (entry && (int)strlen(entry) == len && memcmp(entry, name, (size_t)len) == 0) return entry;
  }
  return nullptr;
}

// The length of the field of text[0..end) that ends at stop (or end).
static int field_length(const uint8_t *text, int end, uint8_t stop) {
  int n = 0;
  while (n < end && text[n] != stop) n++;
  return n;
}

void net_parse_rider_info(int slot, const uint8_t *text, int length) {
  if (!valid_slot(slot) || !text || length <= 0) return;
  NetRider &r = net_riders[slot];
  int line = field_length(text, length, '\n');
  const GrowArray *lists[4] = {rider_texture_paths, bike_texture_paths, wheel_texture_paths,
                               head_texture_paths};
  const char **targets[4] = {&r.riding_gear, &r.bike_graphics, &r.wheel_graphics, &r.helmet};
  int at = 0;
  for (int field = 0; field < 5 && at <= line; field++) {
    int n = field_length(text + at, line - at, '|');
    if (field == 0) {
      net_copy_server_text(rider_models[slot], kNameRoom, text, n);
      r.model = rider_models[slot];
    } else {
      *targets[field - 1] = appearance_entry(lists[field - 1], text + at, n);
    }
    at += n + 1;
  }
  if (line >= length) return;
  const uint8_t *number = text + line + 1;
  int rest = length - line - 1;
  int number_line = field_length(number, rest, '\n');
  net_copy_server_text(r.number, sizeof r.number, number, number_line);
  if (number_line >= rest) return;
  const uint8_t *name = number + number_line + 1;
  int name_length = field_length(name, rest - number_line - 1, '\n');
  net_copy_server_text(rider_names[slot], kNameRoom, name, name_length);
  r.name = rider_names[slot];
}

// ---- The handshake ------------------------------------------------------------------------------

// The client refuses the race it was offered and says goodbye.
static void leave(const char *text) {
  if (text) message_log_print(text);
  net_state = NET_LEAVING;
  net_refused_race = 1;
}

static void take_accept(const uint8_t *d, int n) {
  if (n < 13 || net_state != NET_CONTACTING) return;
  int slot = get_s32(d + 1);
  if (!valid_slot(slot)) return;
  net_own_slot = slot;
  net_cookie = get_u32(d + 5);
  if (get_u32(d + 9) != kServerProtocolVersion) {
    leave("Server version does not match client version\n");
    return;
  }
  net_state = NET_ACCEPTED;
  net_send_for_state();
}

static void take_race_info(const uint8_t *d, int n) {
  if (n < 37 || (net_state != NET_ACCEPTED && net_state != NET_RESTARTING)) return;
  uint32_t race = get_u32(d + 1);
  if (net_race_id != 0 && race != net_race_id) return;
  // The time limit and laps are summed in the race's set-up and progress, and the gate drop
  // becomes the race's start tick, which the race subtracts from its own ticks: a race past the
  // bounds a demo's is held to cannot be run, and the player is told so rather than left waiting.
  int time_limit = get_s32(d + 5), laps = get_s32(d + 9), gate_drop = get_s32(d + 13);
  const char *why = nullptr;
  if (time_limit < 0 || time_limit > kRaceMaxTicks)
    why = "its time limit is out of range";
  else if (laps < 0 || laps > kRaceMaxLaps)
    why = "its number of laps is out of range";
  else if (gate_drop < 0 || gate_drop > kMaxServerTick)
    why = "its start time is out of range";
  if (why) {
    char text[kTextRoom];
    snprintf(text, sizeof text, "Can't join the server's race: %s\n", why);
    leave(text);
    return;
  }
  net_race_id = race;
  net_time_limit = time_limit;
  net_laps = laps;
  net_gate_drop_tick = gate_drop;
  memcpy(net_server_digest, d + 17, 20);
  int name_length = n - 37;
  char shown[160];
  net_copy_server_text(shown, sizeof shown, d + 37, name_length);
  // Only an installed folder is raced: the name must match the track list whole, byte for byte.
  const char *folder = nullptr;
  if (name_length > 0 && name_length < (int)sizeof shown && (int)strlen(shown) == name_length &&
      memcmp(shown, d + 37, (size_t)name_length) == 0 && vfs_name_stays_inside(shown) &&
      net_client_hooks.installed_track)
    folder = net_client_hooks.installed_track(net_client_hooks.user, shown);
  if (!folder) {
    char text[kTextRoom + 64];
    snprintf(text, sizeof text, "Can't find track '%.150s'\n", shown);
    leave(text);
    return;
  }
  net_server_track = folder;
  memset(net_riders, 0, sizeof net_riders);
  net_server_tick = net_latest_server_tick = net_reported_gates = 0;
  net_grid_position = net_last_rider_index = kNetNoSlot;
  frame_history_reset();
  net_state = NET_TRACK_KNOWN;
  net_send_for_state();
}

static void take_rider_info(const uint8_t *d, int n) {
  if (n < 9 || (net_state != NET_TRACK_KNOWN && net_state != NET_RECEIVING_RIDERS)) return;
  int index = get_s32(d + 5);
  if (!valid_slot(index)) return;
  if (net_last_rider_index != kNetNoSlot && index <= net_last_rider_index) return;
  net_parse_rider_info(index, d + 9, n - 9);
  net_riders[index].kind = 5;
  net_last_rider_index = index;
  net_state = NET_RECEIVING_RIDERS;
  net_send_for_state();
}

static int digest_matches() {
  return memcmp(track_digest.bytes, net_server_digest, sizeof net_server_digest) == 0;
}

static void take_start(const uint8_t *d, int n) {
  if (n < 9 || (net_state != NET_TRACK_KNOWN && net_state != NET_RECEIVING_RIDERS)) return;
  int grid = get_s32(d + 5);
  if (grid < 0) return;
  net_grid_position = grid < kNetNoSlot ? grid : kNetNoSlot;
  net_parse_rider_info(net_own_slot, d + 9, n - 9);
  net_riders[net_own_slot].kind = 1;
  int lineup[kMaxBikes];
  for (int slot = 0; slot < kMaxBikes; slot++) {
    int kind = net_riders[slot].kind;
    lineup[slot] = kind == 1 ? PARTICIPANT_HUMAN : kind == 5 ? PARTICIPANT_REMOTE : PARTICIPANT_EMPTY;
  }
  int record = net_client_hooks.record_demo && net_client_hooks.record_demo(net_client_hooks.user);
  setup_race(lineup, 0, record, net_time_limit, net_laps, 0);
  char text[kTextRoom + 128];
  if (!track_dir || !track_terrain || strcmp(track_dir, net_server_track) != 0) {
    snprintf(text, sizeof text, "Can't load track '%.100s'\n", net_server_track);
    leave(text);
    return;
  }
  if (!digest_matches()) {
    snprintf(text, sizeof text,
             "Client track modified - does not match server's track (%.100s)\n",
             net_server_track);
    leave(text);
    return;
  }
  net_state = NET_SET_UP;
  net_send_for_state();
}

// ---- Time and states ----------------------------------------------------------------------------

static int clamp_to_int(long long v) {
  return v > 0x7fffffff ? 0x7fffffff : v < -0x7fffffffLL - 1 ? (int)(-0x7fffffffLL - 1) : (int)v;
}

static void take_state_entries(const uint8_t *d, int n) {
  int count = get_s32(d + 13);
  for (int i = 0; i < count; i++) {
    const uint8_t *e = d + 17 + (long)i * kStateEntryBytes;
    if (17 + (long)(i + 1) * kStateEntryBytes > n) {
      message_log_print("State packet too small");
      return;
    }
    uint32_t word = get_u32(e);
    int index = (int)(word & 63);
    int tick = get_s32(e + 4);
    Bike *bike = bike_table[index];
    if (index == net_own_slot || !bike || bike_kinds[index] != BIKE_REMOTE) continue;
    NetRider &r = net_riders[index];
    if (tick <= r.last_state_tick) continue;
    if (net_grid_position >= 0 && net_grid_position < kNetNoSlot)
      apply_bike_frame(bike, e + 8, 5, clamp_to_int((long long)tick - r.last_state_tick));
    r.ping = (int)(word >> 6);
    r.last_state_tick = tick;
    frame_history_add(index, tick, e + 8);
  }
}

static void announce_race_length() {
  int minutes = (int)lround(net_time_limit * physics_step / 60.0);
  char text[64];
  // The time limit is asked first, as the HUD asks it: a race with neither is a race of laps
  // ("0 laps"), not of minutes.
  if (net_time_limit <= 0)
    snprintf(text, sizeof text, "%d laps", net_laps);
  else if (net_laps <= 0)
    snprintf(text, sizeof text, "%d minutes", minutes);
  else
    snprintf(text, sizeof text, "%d minutes + %d laps", minutes, net_laps);
  message_log_print(text);
}

static void take_time(const uint8_t *d, int n, int with_states) {
  if (n < (with_states ? 17 : 13) || (net_state != NET_SET_UP && net_state != NET_RACING)) return;
  // The race clock takes the server's tick and counts on from it: a wrapped (negative) or
  // absurd tick is refused, the whole packet with it, like a packet of another race.
  int server_tick = get_s32(d + 5);
  if (server_tick < 0 || server_tick > kMaxServerTick) return;
  if (with_states) take_state_entries(d, n);
  int echo = get_s32(d + 9);
  if (echo != 0) net_riders[net_own_slot].ping = clamp_to_int((long long)race_clock.tick - echo);
  if (net_latest_server_tick == 0) race_clock.tick = server_tick;
  if (server_tick > net_latest_server_tick) net_latest_server_tick = net_server_tick = server_tick;
  if (net_state == NET_SET_UP) {
    announce_race_length();
    net_state = NET_RACING;
  }
}

// ---- The reliable channel -----------------------------------------------------------------------

static void take_gate_times(const uint8_t *d, int n) {
  if (n < 14 || get_u32(d + 6) != net_race_id) return;
  int count = get_s32(d + 10);
  for (int i = 0; i < count && 14 + (long)(i + 1) * 12 <= n; i++) {
    const uint8_t *e = d + 14 + i * 12;
    int slot = get_s32(e), step = get_s32(e + 4), tick = get_s32(e + 8);
    if (!valid_slot(slot) || slot == net_own_slot || !bike_table[slot]) continue;
    // Step -1 is a rider cut back to no gates passed (the report of gates passed - 1 = -1):
    // no gate tick to store, only the progress to cut.
    if (step < -1 || step >= kMaxGateSteps) continue;
    bike_set_gate_tick(bike_table[slot], step, tick);
    bike_reset_progress(bike_table[slot], step + 1);
  }
  race_update_order_and_results();
}

static void take_rule(const uint8_t *d, int n) {
  char rule[kTextRoom];
  int length = n - 6;
  net_copy_server_text(rule, sizeof rule, d + 6, length);
  if (length == 9 && memcmp(d + 6, "no_arcade", 9) == 0) {
    net_no_arcade = 1;
    if (net_client_hooks.arcade_physics && net_client_hooks.arcade_physics(net_client_hooks.user))
      message_log_print("Arcade physics disabled");
    for (int slot = 0; slot < kMaxBikes; slot++) {
      if (bike_table[slot] && bike_kinds[slot] == BIKE_LOCAL)
        bike_set_arcade_physics(bike_table[slot], 0);
    }
    return;
  }
  float value;
  if (sscanf(rule, "off_course_bias %f", &value) == 1) {
    if (isfinite(value)) off_course_bias = value;
  } else if (sscanf(rule, "off_course_scale %f", &value) == 1) {
    if (isfinite(value)) off_course_scale = value;
  }
}

void net_handle_reliable_message(const uint8_t *d, int n) {
  if (n < 6) return;
  switch (d[5]) {
    case 19: {
      char text[kTextRoom];
      net_copy_server_text(text, sizeof text, d + 6, n - 6);
      message_log_print(text);
      break;
    }
    case 21: take_gate_times(d, n); break;
    case 24: take_rule(d, n); break;
    default: break;
  }
}

static void acknowledge(uint32_t seq) {
  uint8_t packet[13];
  packet[0] = 18;
  put_u32(packet + 1, (uint32_t)net_own_slot);
  put_u32(packet + 5, net_cookie);
  put_u32(packet + 9, seq);
  net_send_datagram(packet, sizeof packet);
}

// Keeps a message that came ahead of its turn, in order of numbers; a number already held, or
// one too far ahead, is dropped (the server sends it again until it is acknowledged and used).
static void keep_early(const uint8_t *d, int n, uint32_t seq) {
  if (seq - net_expected_seq >= (uint32_t)kReliableEarlyWindow) return;
  ReliableMessage **at = &net_reliable_early;
  while (*at && (*at)->seq < seq) at = &(*at)->next;
  if (*at && (*at)->seq == seq) return;
  ReliableMessage *node = reliable_node_new(d, n);
  node->seq = seq;
  node->next = *at;
  *at = node;
}

static void take_reliable(const uint8_t *d, int n) {
  if (n < 6) return;
  uint32_t seq = get_u32(d + 1);
  acknowledge(seq);
  if (seq < net_expected_seq) return;
  if (seq > net_expected_seq) {
    keep_early(d, n, seq);
    return;
  }
  net_expected_seq++;
  net_handle_reliable_message(d, n);
  while (net_reliable_early && net_reliable_early->seq <= net_expected_seq && net_socket != -1) {
    ReliableMessage *node = net_reliable_early;
    net_reliable_early = node->next;
    if (node->seq == net_expected_seq) {
      net_expected_seq++;
      net_handle_reliable_message(node->bytes, node->length);
    }
    free(node);
  }
}

static void take_acknowledgment(const uint8_t *d, int n) {
  if (n < 5 || !net_reliable_out || get_u32(d + 1) != net_reliable_out->seq) return;
  ReliableMessage *head = net_reliable_out;
  net_reliable_out = head->next;
  free(head);
}

// ---- Dispatch -----------------------------------------------------------------------------------

static void take_datagram(const uint8_t *d, int n) {
  if (n < 1 || d[0] > 18) return;
  int type = d[0];
  int has_slot = net_own_slot != kNetNoSlot;
  int same_race = n >= 5 && get_u32(d + 1) == net_race_id;
  char text[kTextRoom];
  switch (type) {
    case 1: message_log_print("Server is full\n"); break;
    case 2: take_accept(d, n); break;
    case 4:
      if (has_slot) take_race_info(d, n);
      break;
    case 6:
      if (has_slot && same_race) take_rider_info(d, n);
      break;
    case 8:
      if (has_slot && same_race) take_start(d, n);
      break;
    case 10:
    case 11:
      if (has_slot && same_race) take_time(d, n, type == 11);
      break;
    case 13:
      if (has_slot && n >= 5 && (net_state == NET_SET_UP || net_state == NET_RACING))
        net_server_value = get_u32(d + 1);
      break;
    case 14:
      if (has_slot && n >= 5 && (net_state == NET_SET_UP || net_state == NET_RACING) &&
          get_u32(d + 1) > net_race_id) {
        net_race_id = get_u32(d + 1);
        net_state = NET_RESTARTING;
      }
      break;
    case 15:
      message_log_print("Disconnected\n");
      net_reset_connection();
      break;
    case 16:
      net_copy_server_text(text, sizeof text, d + 1, n - 1);
      message_log_print(text);
      net_state = NET_LEAVING;
      net_send_for_state();
      break;
    case 17: take_reliable(d, n); break;
    case 18: take_acknowledgment(d, n); break;
    default: break;  // the client's own types and 12 are not the server's to send
  }
}

// ---- Reading the socket -------------------------------------------------------------------------

// "--fake-lag" and "--fake-loss": datagrams wait in a ring before they are handled.
enum { kDelayedSlots = 1024, kDelayedBytes = 1024 };
struct DelayedDatagram {
  double arrival;
  int length;
  uint8_t bytes[kDelayedBytes];
};
static DelayedDatagram delayed[kDelayedSlots];
static int delayed_first, delayed_count;

static void delay_datagram(const uint8_t *d, int n) {
  // The loss is drawn from 32768 values whatever the library's RAND_MAX, as the percent x 327
  // threshold assumes.
  if ((rand() & 0x7fff) < fake_loss_percent * 327) return;
  if (delayed_count == kDelayedSlots) return;  // a full ring loses the datagram like the wire
  DelayedDatagram &slot = delayed[(delayed_first + delayed_count++) % kDelayedSlots];
  slot.arrival = game_clock;
  slot.length = n;
  memcpy(slot.bytes, d, (size_t)n);
}

static void release_delayed() {
  while (delayed_count > 0 && net_socket != -1) {
    DelayedDatagram &slot = delayed[delayed_first];
    if (!(game_clock > slot.arrival + fake_lag_seconds)) return;
    delayed_first = (delayed_first + 1) % kDelayedSlots;
    delayed_count--;
    take_datagram(slot.bytes, slot.length < (int)kNetReceiveBytes ? slot.length : (int)kNetReceiveBytes);
  }
}

void net_receive_all() {
  if (net_socket == -1) {
    delayed_count = 0;
    return;
  }
  int impaired = fake_lag_seconds > 0 || fake_loss_percent > 0;
  static uint8_t buffer[kDelayedBytes];
  NetAddress from;
  int n;
  while ((n = net_receive_from(net_socket, buffer, impaired ? (int)kDelayedBytes : (int)kNetReceiveBytes,
                               &from)) >= 0) {
    if (!net_address_equal(&from, &net_server_addr)) continue;
    if (impaired) {
      delay_datagram(buffer, n);
      continue;
    }
    take_datagram(buffer, n);
    if (net_socket == -1) return;
  }
  if (net_last_error) message_log_print(net_last_error);
  if (impaired) release_delayed();
}
