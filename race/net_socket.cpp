// The UDP socket layer over POSIX sockets. The error names are those the protocol's own
// messages have always shown, so a player's report reads the same on every system.
#include "race/net_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Turns host text into an IPv4 address, then opens a non-blocking UDP socket and moves single
// datagrams through it. Resolving, opening, sending and receiving share this one error name: they
// clear it on entry and set it on some failures, so it must be read before the next such call. The
// return value alone tells success from failure, since a failed lookup or an idle socket leaves
// the name null. Names are string literals and are not freed.
const char *net_last_error;

// The name for errno, null for "try again later".
static const char *error_name(int code) {
  switch (code) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since equal case labels would not build.
    case EWOULDBLOCK:
#endif
      return nullptr;
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EINPROGRESS: return "WSAEINPROGRESS";
    case ENOTSOCK:
    case EBADF: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case ENETDOWN: return "WSAENETDOWN";
    case ENETRESET: return "WSAENETRESET";
    case ECONNRESET:
    case ECONNREFUSED: return "WSAECONNRESET";
    case EISCONN: return "WSAEISCONN";
    case ESHUTDOWN: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    default: return "Programmer too lazy error";
  }
}

// The port of text after its last ":": 1 with *port set when that part reads as a number
// (then 0..65535 or -1 for anything else), 0 when it does not read as one.
static int parse_port(const char *digits, int *port) {
  int value;
  if (sscanf(digits, "%d", &value) != 1) return 0;
  char *end;
  errno = 0;
  long whole = strtol(digits, &end, 10);
  // The whole text must be digits: "80x" stops strtol at the x and "70000" exceeds the range, so
  // both give -1, while "abc" has already returned 0 above.
  int plain = errno == 0 && *end == 0 && digits[0] >= '0' && digits[0] <= '9';
  *port = plain && whole >= 1 && whole <= 65535 ? (int)whole : -1;
  return 1;
}

int net_resolve_address(NetAddress *out, const char *text, int default_port) {
  net_last_error = nullptr;
  memset(out, 0, sizeof *out);
  if (!text) return 0;
  char *host = strdup(text);
  if (!host) return 0;
  int port = default_port;
  // The search takes the last colon, and the text is cut there only once a valid port follows it.
  char *colon = strrchr(host, ':');
  if (colon) {
    int parsed;
    if (parse_port(colon + 1, &parsed)) {
      if (parsed < 0) {
        net_last_error = "bad port";
        free(host);
        return 0;
      }
      port = parsed;
      *colon = 0;
    }
  }
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  // Text such as ":19800" leaves an empty host, which fails here without a lookup.
  int ok = host[0] && getaddrinfo(host, nullptr, &hints, &found) == 0 && found;
  free(host);
  if (!ok) {
    if (found) freeaddrinfo(found);
    return 0;
  }
  out->length = (int)sizeof out->address;
  out->address.sin_family = AF_INET;
  out->address.sin_addr = ((const sockaddr_in *)found->ai_addr)->sin_addr;
  out->address.sin_port = htons((uint16_t)port);
  freeaddrinfo(found);
  return 1;
}

int net_open_udp_socket() {
  net_last_error = nullptr;
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    net_last_error = error_name(errno);
    return -1;
  }
  // The existing flags are read first so that adding O_NONBLOCK keeps them. Without it,
  // net_receive_all's loop would block once the queue is empty.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    net_last_error = error_name(errno);
    close(s);
    return -1;
  }
  return s;
}

int net_send_to(int socket, const void *bytes, int length, const NetAddress *to) {
  net_last_error = nullptr;
  ssize_t sent = sendto(socket, bytes, (size_t)length, MSG_NOSIGNAL,
                        (const sockaddr *)&to->address, (socklen_t)sizeof to->address);
  if (sent < 0) {
    net_last_error = error_name(errno);
    return -1;
  }
  return (int)sent;
}

int net_receive_from(int socket, void *buffer, int size, NetAddress *from) {
  net_last_error = nullptr;
  sockaddr_storage sender = {};
  socklen_t length = sizeof sender;
  // MSG_TRUNC makes Linux return the datagram's full length, so 1500 bytes arriving for a size of
  // 1023 show up as got > size below.
  ssize_t got = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC, (sockaddr *)&sender, &length);
  if (got < 0) {
    net_last_error = error_name(errno);
    return -1;
  }
  // A sender that is not IPv4 leaves *from zeroed, so it cannot equal a resolved server address.
  memset(from, 0, sizeof *from);
  if (sender.ss_family == AF_INET && length >= (socklen_t)sizeof(sockaddr_in)) {
    memcpy(&from->address, &sender, sizeof from->address);
    from->length = (int)sizeof from->address;
  }
  if (got > size) {
    net_last_error = "WSAEMSGSIZE";
    return -1;
  }
  return (int)got;
}

void net_close_socket(int socket) {
  // Descriptor 0 is valid, so only negative values are skipped.
  if (socket >= 0) close(socket);
}

// Compares field by field, leaving out length and the padding in sockaddr_in; both ports stay in
// network byte order.
int net_address_equal(const NetAddress *a, const NetAddress *b) {
  return a->address.sin_family == b->address.sin_family &&
         a->address.sin_port == b->address.sin_port &&
         a->address.sin_addr.s_addr == b->address.sin_addr.s_addr;
}

void net_cleanup() { net_last_error = nullptr; }
