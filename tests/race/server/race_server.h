// A small race server for the client tests, on 127.0.0.1 only: it accepts one client, checks its
// password proof, announces a race with one scripted rider, relays states, acknowledges and
// sends reliable messages, restarts the race and lets the client leave. The test's loop runs
// it between the client's steps; nothing waits on the network.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct TestServer {
  int socket = -1;
  int port = 0;

  // What it tells the client.
  int slot = 2;             // the client's slot
  uint32_t cookie = 0x5eed1234;
  uint32_t race_id = 7;
  int grid_position = 0;
  int time_limit = 0;
  int laps = 3;
  int gate_drop_tick = 300;
  uint8_t digest[20] = {};
  std::string track = "rabbithill";
  const char *password = nullptr;  // null: any proof passes; a wrong one is kicked
  uint32_t protocol_version = 5;   // the accept's
  int rider_slot = 5;                // the scripted rider; -1 = none
  std::string rider_info = "crf250(2008)|||||\n42\nScripted";
  float rider_offset = 12;           // ft the scripted rider rides beside the client (x)
  float extent = 1;                  // the field's extent (ft), for moving frames along x

  // What it saw.
  int have_client = 0;
  int hello_password_flag = -1;
  int proof_seen = 0, proof_ok = 0;
  uint32_t proof = 0;  // bytes 9-12 of the last client info
  std::string client_rider_info;
  int states_received = 0;
  int last_client_tick = 0;
  uint8_t last_client_frame[39] = {};  // also the scripted rider's pose, moved along x
  std::vector<std::string> chat;           // payloads of reliable type 19, in order
  std::vector<int> gate_steps;             // step indices of reliable type 21
  std::vector<int> gate_ticks;             // and their ticks
  std::vector<std::string> rider_updates;  // payloads of reliable type 3
  int acks_received = 0;                   // type 18 from the client
  int reliable_datagrams = 0;              // every type 17 seen, repeats included
  uint32_t expected_seq = 0;
  int restart_acks = 0;
  int disconnects = 0;
  int bike_acks = 0;
  int last_bike_ack_index = -1;
  int racing = 0;  // 1 once the client said ready

  int server_tick = 0;  // counts on past 0x7fffffff as the wire's 32 bits do (wrapping)

  // Its own reliable queue: payload datagrams by sequence, the head resent until acknowledged.
  std::vector<std::vector<uint8_t>> reliable_out;
  uint32_t reliable_next = 0;
  int reliable_acked = 0;  // messages acknowledged (the queue's head index)

  ~TestServer();

  // Binds 127.0.0.1 on a free port. 1 on success.
  int open();
  // Handles every datagram the client sent.
  void poll();
  // One server tick: every 4th a states packet with the scripted rider while racing; the head
  // of the reliable queue again every 16 ticks.
  void tick();
  // Sends raw bytes to the client.
  void send(const std::vector<uint8_t> &bytes);
  // Queues a reliable payload (type and bytes) for the client.
  void queue_reliable(int type, const std::string &payload);
  // Starts a new race: race id + 1, packet 14.
  void restart();
  // Passes a rider's gate report on to this client as gate times (reliable type 21).
  void relay_gate_report(int rider, int step, int tick);
  // The "host:port" text the client connects to.
  std::string address() const;

  void reply_accept();
  void reply_race_info();
  void reply_rider();
  void reply_start();
  void send_reliable_head();
};

// Little-endian field helpers for building datagrams.
void put32(std::vector<uint8_t> &out, uint32_t v);
uint32_t get32(const uint8_t *p);
