// Winsock's counterpart of the POSIX file: the same non-blocking sockets,
// polled with WSAPoll.
#include "support/lib/held_connections.hpp"

#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <stdexcept>
#include <string>

namespace kestrin::testing_support {
namespace {

// Asio starts Winsock as well; this makes the file independent of it.
void start_winsock() {
  // A static initialiser runs once, even with several threads calling. A failure is remembered as
  // well, so later calls throw too.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock did not start");
}

// Returns while the connection may still be in progress; callers poll for writability before they
// send. The caller owns the socket.
SOCKET connect_non_blocking(int port) {
  start_winsock();
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) throw std::runtime_error("socket failed: " + std::to_string(WSAGetLastError()));
  u_long non_blocking = 1;
  ::ioctlsocket(socket, FIONBIO, &non_blocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a non-blocking socket, "would block" is the normal answer here and means that connecting
  // has begun.
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    // Read before closesocket, which may replace the thread's last error.
    int error = WSAGetLastError();
    ::closesocket(socket);
    throw std::runtime_error("connect failed: " + std::to_string(error));
  }
  return socket;
}

SOCKET as_socket(int fd) { return static_cast<SOCKET>(fd); }

// Holds only for the Winsock call made just before on this thread, so nothing may come between the
// two.
bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

}  // namespace

HeldConnections::HeldConnections(int port, std::size_t count) {
  fds_.reserve(count);
  // Socket handles are small numbers handed out by the system; they fit the
  // descriptors' int of the shared header.
  for (std::size_t i = 0; i < count; ++i) fds_.push_back(static_cast<int>(connect_non_blocking(port)));
  // received_ and ended_ run parallel to fds_: one index means the same connection in all three.
  received_.resize(count);
  ended_.resize(count, false);
}

HeldConnections::~HeldConnections() { close_all(); }

void HeldConnections::close_all() {
  // The entries stay in place as -1, which the other methods skip. That keeps the indexes valid
  // and makes a second call, such as the destructor's, do nothing.
  for (int& fd : fds_) {
    if (fd >= 0) ::closesocket(as_socket(fd));
    fd = -1;
  }
}

// Waits up to five seconds for a connection to become writable, then tries one send on each that
// is open and not marked as ended. A full send buffer does not count as an end.
void HeldConnections::send_to_all(const std::string& bytes) {
  std::vector<WSAPOLLFD> polls;
  for (int fd : fds_)
    if (fd >= 0) polls.push_back({as_socket(fd), POLLWRNORM, 0});
  ::WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), 5000);
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (fds_[i] < 0 || ended_[i]) continue;
    if (::send(as_socket(fds_[i]), bytes.data(), static_cast<int>(bytes.size()), 0) < 0 && !would_block())
      ended_[i] = true;
  }
}

// Feeds each connection up to `total` bytes, beginning with head_start and going on with header
// lines, until all are done or ended or the deadline passes. The result also counts connections
// that had ended before this call, since ended_ lasts between calls.
std::size_t HeldConnections::pour(const std::string& head_start, std::size_t total,
                                  std::chrono::steady_clock::time_point deadline) {
  std::string filler;
  while (filler.size() < 65536) filler += "X-Filler: " + std::string(100, 'f') + "\r\n";
  // Counts for this call only, so a second call begins with head_start again.
  std::vector<std::size_t> sent(fds_.size(), 0);
  for (;;) {
    std::vector<WSAPOLLFD> polls;
    // polls leaves out finished connections, so which[k] keeps the index in fds_ that polls[k]
    // stands for.
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0 || ended_[i] || sent[i] >= total) continue;
      polls.push_back({as_socket(fds_[i]), POLLWRNORM, 0});
      which.push_back(i);
    }
    // The deadline is checked between polls of at most 100 ms, so the call can overrun it by about
    // that much.
    if (polls.empty() || std::chrono::steady_clock::now() >= deadline) break;
    ::WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), 100);
    for (std::size_t k = 0; k < polls.size(); ++k) {
      std::size_t i = which[k];
      if (polls[k].revents & (POLLERR | POLLHUP)) {
        ended_[i] = true;
        continue;
      }
      if (!(polls[k].revents & POLLWRNORM)) continue;
      const std::string& piece = sent[i] == 0 ? head_start : filler;
      // The filler is 586 lines of 112 bytes, 65632 in all. With a total of 100000 and 65632 sent,
      // this allows 34368 more.
      std::size_t size = std::min(piece.size(), total - sent[i]);
      int n = ::send(as_socket(fds_[i]), piece.data(), static_cast<int>(size), 0);
      if (n > 0) sent[i] += static_cast<std::size_t>(n);
      else if (n < 0 && !would_block()) ended_[i] = true;
    }
  }
  std::size_t ended = 0;
  for (bool e : ended_) ended += e;
  return ended;
}

// Reads from each open connection until the peer closes it or the deadline passes. Returns how
// many were seen to close during this call; those closed by close_all are not counted.
std::size_t HeldConnections::wait_until_closed(std::chrono::steady_clock::time_point deadline,
                                               std::vector<std::string>* answers) {
  std::vector<bool> eof(fds_.size(), false);
  char buffer[65536];
  for (;;) {
    std::vector<WSAPOLLFD> polls;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      // Looks at eof and not at ended_, because a connection that failed while sending may still
      // have an answer to read.
      if (fds_[i] < 0 || eof[i]) continue;
      polls.push_back({as_socket(fds_[i]), POLLRDNORM, 0});
      which.push_back(i);
    }
    if (polls.empty() || std::chrono::steady_clock::now() >= deadline) break;
    ::WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), 100);
    for (std::size_t k = 0; k < polls.size(); ++k) {
      // Errors and hang-ups go on to recv as well: it hands over data still waiting before it
      // reports the end.
      if (!(polls[k].revents & (POLLRDNORM | POLLERR | POLLHUP))) continue;
      std::size_t i = which[k];
      int n = ::recv(as_socket(fds_[i]), buffer, sizeof buffer, 0);
      if (n > 0) {
        received_[i].append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || !would_block()) {
        eof[i] = true;
        ended_[i] = true;
      }
    }
  }
  // A copy of what has been received since construction, with one entry per connection, in order.
  if (answers) *answers = received_;
  std::size_t closed = 0;
  for (bool e : eof) closed += e;
  return closed;
}

// Gives 0 when the process cannot be opened, has ended or cannot be measured.
std::size_t resident_bytes(int pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return 0;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  std::size_t bytes = 0;
  DWORD code = 0;
  // A process that has ended can still be opened while someone holds a handle to it, so the exit
  // code is checked too.
  if (::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
      ::GetProcessMemoryInfo(process, &counters, sizeof counters))
    bytes = counters.WorkingSetSize;
  ::CloseHandle(process);
  return bytes;
}

// Windows sets no limit of open sockets per process that a test would meet.
void allow_open_files(std::size_t) {}

}  // namespace kestrin::testing_support
