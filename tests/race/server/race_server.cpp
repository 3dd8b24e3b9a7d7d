// The client tests' race server, written from the packet tables alone.
#include "race/server/race_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "services/ripemd160.h"

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01, and get32
// reads it back the same way.
void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int k = 0; k < 4; k++) out.push_back((uint8_t)(v >> (8 * k)));
}

// Does no length check of its own, so poll tests the datagram size before reading a word.
uint32_t get32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Kept at file scope, not per server: poll stores the sender of each datagram here and send uses
// it as the destination.
static sockaddr_in client_address;

TestServer::~TestServer() {
  if (socket >= 0) close(socket);
}

int TestServer::open() {
  socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (socket < 0) return 0;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads back the choice for address().
  a.sin_port = 0;
  if (bind(socket, (sockaddr *)&a, sizeof a) != 0) return 0;
  socklen_t length = sizeof a;
  getsockname(socket, (sockaddr *)&a, &length);
  port = ntohs(a.sin_port);
  // Without O_NONBLOCK, recvfrom in poll would wait for a datagram instead of returning once the
  // queue is empty.
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL, 0) | O_NONBLOCK);
  return 1;
}

std::string TestServer::address() const { return "127.0.0.1:" + std::to_string(port); }

void TestServer::send(const std::vector<uint8_t> &bytes) {
  // Until poll has heard from a client there is nowhere to send, so the datagram is dropped. A
  // reliable message stays queued and tick tries it again.
  if (!have_client) return;
  sendto(socket, bytes.data(), bytes.size(), 0, (sockaddr *)&client_address,
         sizeof client_address);
}

// Hashes the password, then the cookie low byte first. The first four digest bytes are joined high
// byte first, the opposite of get32: 01 02 03 04 gives 0x01020304.
static uint32_t expected_proof(const char *password, uint32_t cookie) {
  Ripemd160 state;
  ripemd160_init(&state);
  ripemd160_update(&state, password, (long)strlen(password));
  uint8_t c[4] = {(uint8_t)cookie, (uint8_t)(cookie >> 8), (uint8_t)(cookie >> 16),
                  (uint8_t)(cookie >> 24)};
  ripemd160_update(&state, c, 4);
  ripemd160_final(&state);
  const uint8_t *d = state.digest;
  return (uint32_t)d[0] << 24 | (uint32_t)d[1] << 16 | (uint32_t)d[2] << 8 | d[3];
}

void TestServer::reply_accept() {
  std::vector<uint8_t> p = {2};
  put32(p, (uint32_t)slot);
  put32(p, cookie);
  put32(p, protocol_version);
  send(p);
}

void TestServer::reply_race_info() {
  std::vector<uint8_t> p = {4};
  put32(p, race_id);
  put32(p, (uint32_t)time_limit);
  put32(p, (uint32_t)laps);
  put32(p, (uint32_t)gate_drop_tick);
  p.insert(p.end(), digest, digest + 20);
  p.insert(p.end(), track.begin(), track.end());
  send(p);
}

void TestServer::reply_rider() {
  std::vector<uint8_t> p = {6};
  put32(p, race_id);
  put32(p, (uint32_t)rider_slot);
  p.insert(p.end(), rider_info.begin(), rider_info.end());
  send(p);
}

void TestServer::reply_start() {
  std::vector<uint8_t> p = {8};
  put32(p, race_id);
  put32(p, (uint32_t)grid_position);
  p.insert(p.end(), client_rider_info.begin(), client_rider_info.end());
  send(p);
}

// reliable_acked is both the count of acknowledged messages and the index of the oldest one
// outstanding, so only one message is in flight at a time.
void TestServer::send_reliable_head() {
  if (reliable_acked >= (int)reliable_out.size()) return;
  send(reliable_out[reliable_acked]);
}

void TestServer::queue_reliable(int type, const std::string &payload) {
  std::vector<uint8_t> p = {17};
  put32(p, reliable_next++);
  p.push_back((uint8_t)type);
  p.insert(p.end(), payload.begin(), payload.end());
  reliable_out.push_back(p);
  // Sends at once only when nothing earlier is waiting: with 2 acknowledged, the third message
  // goes out now, but a fourth waits for the third's acknowledgment.
  if (reliable_acked == (int)reliable_out.size() - 1) send_reliable_head();
}

void TestServer::restart() {
  // The new id makes poll ignore state packets still arriving from the old race. Clearing racing
  // stops tick's state packets until the client sends type 9 again.
  race_id++;
  racing = 0;
  std::vector<uint8_t> p = {14};
  put32(p, race_id);
  send(p);
}

// A reliable message from the client: acknowledged every time, used once, in order (the
// client sends one at a time, so only repeats arrive out of turn).
static void take_reliable(TestServer *s, const uint8_t *d, int n) {
  s->reliable_datagrams++;
  uint32_t seq = get32(d + 9);
  // The server's acknowledgment carries the sequence at [1..4].
  std::vector<uint8_t> reply = {18};
  // Acknowledged before the sequence test, because a repeat can mean that the earlier
  // acknowledgment was lost.
  put32(reply, seq);
  s->send(reply);
  if (seq != s->expected_seq) return;
  s->expected_seq++;
  // The payload follows the type, slot, cookie, sequence and inner type bytes; the caller's n >=
  // 14 keeps this length from going negative.
  std::string payload((const char *)d + 14, (size_t)(n - 14));
  if (d[13] == 19) s->chat.push_back(payload);
  if (d[13] == 3) s->rider_updates.push_back(payload);
  if (d[13] == 21 && n >= 26) {
    s->gate_steps.push_back((int)get32(d + 18));
    s->gate_ticks.push_back((int)get32(d + 22));
  }
}

void TestServer::poll() {
  uint8_t d[2048];
  // Bounds one call, so a steady stream of datagrams cannot hold the test here.
  for (int guard = 0; guard < 1000; guard++) {
    sockaddr_in from = {};
    socklen_t length = sizeof from;
    ssize_t got = recvfrom(socket, d, sizeof d, 0, (sockaddr *)&from, &length);
    if (got <= 0) return;
    int n = (int)got;
    client_address = from;
    have_client = 1;
    // Type 0 is answered without this test, since its reply is what gives the client its slot and
    // cookie.
    int known = n >= 9 && get32(d + 1) == (uint32_t)slot && get32(d + 5) == cookie;
    switch (d[0]) {
      case 0:
        if (n != 13) break;
        hello_password_flag = d[1];
        reply_accept();
        break;
      case 3:
        if (n < 41 || !known) break;
        proof_seen = 1;
        proof = get32(d + 9);
        // With a null password any proof is accepted.
        proof_ok = !password || get32(d + 9) == expected_proof(password, cookie);
        if (!proof_ok) {
          std::string why = "Wrong password";
          std::vector<uint8_t> kick = {16};
          kick.insert(kick.end(), why.begin(), why.end());
          send(kick);
          break;
        }
        client_rider_info.assign((const char *)d + 41, (size_t)(n - 41));
        reply_race_info();
        break;
      case 5:
        if (n != 13 || !known) break;
        // With a scripted rider the start packet waits until the client acknowledges that rider
        // with type 7.
        if (rider_slot >= 0)
          reply_rider();
        else
          reply_start();
        break;
      case 7:
        if (n != 17 || !known) break;
        bike_acks++;
        last_bike_ack_index = (int)get32(d + 13);
        reply_start();
        break;
      case 9: {
        if (n != 13 || !known) break;
        racing = 1;
        std::vector<uint8_t> p = {10};
        put32(p, race_id);
        put32(p, (uint32_t)server_tick);
        put32(p, 0);
        send(p);
        break;
      }
      case 11:
        // 60 bytes is a 21-byte header plus the 39-byte frame.
        if (n != 60 || !known || get32(d + 9) != race_id) break;
        states_received++;
        last_client_tick = (int)get32(d + 17);
        memcpy(last_client_frame, d + 21, 39);
        break;
      case 14:
        if (n != 13 || !known || get32(d + 9) != race_id) break;
        restart_acks++;
        // Sends the client through the race info and start exchange again, now under the new id.
        reply_race_info();
        break;
      case 15: {
        if (n != 9 || !known) break;
        disconnects++;
        send({15});
        break;
      }
      case 17:
        if (n >= 14 && known) take_reliable(this, d, n);
        break;
      case 18:
        if (n == 13 && known) acks_received++;
        // Only an acknowledgment of the outstanding message advances the queue; a repeated older
        // one is counted and otherwise ignored.
        if (n == 13 && known && reliable_acked < (int)reliable_out.size() &&
            get32(d + 9) == get32(reliable_out[reliable_acked].data() + 1)) {
          reliable_acked++;
          send_reliable_head();
        }
        break;
      default: break;
    }
  }
}

// The scripted rider's frame: the client's own last frame moved rider_offset ft along x (the
// 24-bit x fraction of a 0..extent field), so it is a real pose beside the client.
static void scripted_frame(const TestServer *s, uint8_t out[39], float extent) {
  memcpy(out, s->last_client_frame, 39);
  uint32_t x = out[0] | out[1] << 8 | out[2] << 16;
  // Full scale 16777215 stands for extent, so 2 ft in an extent of 1000 adds about 33554.
  double moved = x + (double)s->rider_offset / extent * 16777215.0;
  // Past 24 bits the top would be cut off and the rider would jump to the low side.
  if (moved > 16777215) moved = 16777215;
  x = (uint32_t)moved;
  out[0] = (uint8_t)x;
  out[1] = (uint8_t)(x >> 8);
  out[2] = (uint8_t)(x >> 16);
}

void TestServer::relay_gate_report(int rider, int step, int tick) {
  std::string payload;
  for (uint32_t word : {race_id, 1u, (uint32_t)rider, (uint32_t)step, (uint32_t)tick})
    for (int k = 0; k < 4; k++) payload.push_back((char)(uint8_t)(word >> (8 * k)));
  queue_reliable(21, payload);
}

void TestServer::tick() {
  // Unsigned addition wraps, where signed overflow would be undefined.
  server_tick = (int)((uint32_t)server_tick + 1);
  if (racing && server_tick % 4 == 0) {
    std::vector<uint8_t> p = {11};
    put32(p, race_id);
    put32(p, (uint32_t)server_tick);
    put32(p, (uint32_t)last_client_tick);
    // An all-zero frame means no client pose to copy yet, so no rider is sent.
    int have_frame = 0;
    for (uint8_t byte : last_client_frame) have_frame |= byte != 0;
    int riders = rider_slot >= 0 && have_frame;
    put32(p, (uint32_t)riders);
    if (riders) {
      // The slot sits below bit 6: slot 5 gives 5 + 192 = 197.
      put32(p, (uint32_t)rider_slot | 3u << 6);  // a ping of 3 ticks
      put32(p, (uint32_t)server_tick);
      uint8_t frame[39];
      scripted_frame(this, frame, extent);
      p.insert(p.end(), frame, frame + 39);
    }
    send(p);
  }
  // Resends the outstanding message every 16 ticks, racing or not, to cover a lost datagram.
  if (server_tick % 16 == 0) send_reliable_head();
}
