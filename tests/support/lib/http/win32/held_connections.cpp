// Winsock's counterpart of the POSIX file: the same non-blocking sockets,
// polled with WSAPoll.
#include "support/lib/http/held_connections.hpp"

#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <stdexcept>
#include <string>

#include "support/lib/http/held_sockets.hpp"
#include "support/lib/http/win32/winsock.hpp"

namespace kestrin::testing_support {
namespace held_sockets {

// Winsock has to be started before the first socket call, or that call fails.
int connect_non_blocking(int port) {
  start_winsock();
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) throw std::runtime_error("socket failed: " + std::to_string(WSAGetLastError()));
  // Set before connect, so that connect returns at once instead of waiting for the handshake.
  u_long non_blocking = 1;
  ::ioctlsocket(socket, FIONBIO, &non_blocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, where POSIX uses
  // EINPROGRESS.
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    // Read before closesocket, which may replace the last error.
    int error = WSAGetLastError();
    ::closesocket(socket);
    throw std::runtime_error("connect failed: " + std::to_string(error));
  }
  // Socket handles are small numbers handed out by the system; they fit the
  // descriptors' int of the shared header.
  return static_cast<int>(socket);
}

void close_socket(int socket) { ::closesocket(as_socket(socket)); }

// Needs no counterpart to MSG_NOSIGNAL, since Windows raises no signal for a closed peer. The size
// must fit an int.
long send_some(int socket, const char* bytes, std::size_t size) {
  return ::send(as_socket(socket), bytes, static_cast<int>(size), 0);
}

long receive_some(int socket, char* buffer, std::size_t size) {
  return ::recv(as_socket(socket), buffer, static_cast<int>(size), 0);
}

// Winsock keeps its last error per thread, apart from errno, so ask on the thread whose call
// failed and before making another one.
bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

std::vector<Readiness> poll_sockets(const std::vector<int>& sockets, Direction direction, int milliseconds) {
  // WSAPoll reports errors and hang-ups without being asked, so just the wanted direction is
  // requested.
  const SHORT wanted = direction == Direction::receive ? POLLRDNORM : POLLWRNORM;
  std::vector<WSAPOLLFD> polls;
  for (int socket : sockets) polls.push_back({as_socket(socket), wanted, 0});
  ::WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), milliseconds);
  std::vector<Readiness> readiness;
  for (const WSAPOLLFD& polled : polls)
    readiness.push_back({(polled.revents & wanted) != 0, (polled.revents & (POLLERR | POLLHUP)) != 0});
  return readiness;
}

}  // namespace held_sockets

// Uses the working set as the counterpart of resident memory. The result is also 0 when the
// process cannot be opened or its counters cannot be read.
std::size_t resident_bytes(int pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return 0;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  std::size_t bytes = 0;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so opening it does
  // not prove that it runs; the exit code tells.
  if (::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
      ::GetProcessMemoryInfo(process, &counters, sizeof counters))
    bytes = counters.WorkingSetSize;
  ::CloseHandle(process);
  return bytes;
}

// Windows sets no limit of open sockets per process that a test would meet.
void allow_open_files(std::size_t) {}

}  // namespace kestrin::testing_support
