#pragma once
// The socket calls of HeldConnections, one implementation per system: non-
// blocking sockets on 127.0.0.1, as descriptors of type int (Winsock's handles
// are small numbers that fit).
#include <cstddef>
#include <vector>

namespace kestrin::testing_support::held_sockets {

// A connection being set up; fails when the system refuses a socket.
int connect_non_blocking(int port);
void close_socket(int socket);

// As much as the socket takes, or receives, now: the byte count, or < 0 on a
// failure, which would_block() then tells apart from having to wait.
long send_some(int socket, const char* bytes, std::size_t size);
long receive_some(int socket, char* buffer, std::size_t size);
bool would_block();

enum class Direction { receive, send };
struct Readiness {
  bool ready = false;   // may receive, or send, now
  bool failed = false;  // an error or a hang-up is pending
};
// Waits at most `milliseconds` until one of the sockets is ready in that
// direction; one readiness a socket, in order.
std::vector<Readiness> poll_sockets(const std::vector<int>& sockets, Direction direction, int milliseconds);

}  // namespace kestrin::testing_support::held_sockets
