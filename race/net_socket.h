// The UDP socket layer of the multiplayer client: address resolution, one non-blocking IPv4
// datagram socket, sending and receiving, and a readable name for the last socket error.
#pragma once

#include <netinet/in.h>

// An IPv4 address and port as the socket calls take it: length 16, family AF_INET, port in
// network byte order.
struct NetAddress {
  int length;
  sockaddr_in address;
};

// The name of the last socket error (a static text), null when the last call succeeded or only
// found nothing to do. Every call below clears it first.
extern const char *net_last_error;

// Resolves text, a host name with an optional ":" and port, into *out (cleared first). When the
// part after the last ":" reads as a number it is the port, and must be 1..65535 (else 0 with
// net_last_error "bad port"); when it does not, the whole text is the host with default_port.
// The first IPv4 address of the host is taken. 1 on success, 0 when it does not resolve.
int net_resolve_address(NetAddress *out, const char *text, int default_port);

// A new IPv4 datagram socket, not bound to a port, non-blocking; -1 on failure (error kept).
int net_open_udp_socket();

// Sends length bytes to *to: the count sent, or -1 with the error name kept.
int net_send_to(int socket, const void *bytes, int length, const NetAddress *to);

// Receives one datagram into buffer (size bytes) and its sender into *from: its length, or -1
// when nothing is waiting (no error name) or on error (error name kept). A datagram longer than
// size is cut to it and gives -1 with "WSAEMSGSIZE".
int net_receive_from(int socket, void *buffer, int size, NetAddress *from);

// Closes the socket; -1 is ignored.
void net_close_socket(int socket);

// 1 when both hold the same IPv4 address and port.
int net_address_equal(const NetAddress *a, const NetAddress *b);

// Releases the socket layer at shutdown (POSIX sockets need no start-up: nothing is held).
void net_cleanup();
