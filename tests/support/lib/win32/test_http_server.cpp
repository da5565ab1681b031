// The server on Winsock. The TLS variant is POSIX only: it needs OpenSSL,
// which the Windows build does without.
#include <winsock2.h>

#include <algorithm>
#include <stdexcept>

#include "support/lib/test_http_server.hpp"

namespace kestrin::testing_support {
namespace {

// Other codes get a placeholder phrase, which keeps the status line complete.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Socket handles are small numbers handed out by the system; they fit the
// descriptors' int of the shared header.
SOCKET as_socket(int fd) { return static_cast<SOCKET>(fd); }

void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock did not start");
}

}  // namespace

// Without state, because the constructor refuses the TLS transport.
struct TestHttpServer::Tls {};

// Listens on a free loopback port and starts the accepting thread. That comes last, since
// accept_loop uses listener_ from its first step.
TestHttpServer::TestHttpServer(Transport transport) {
  if (transport == Transport::tls_self_signed) throw std::runtime_error("the TLS test server needs OpenSSL (POSIX)");
  start_winsock();
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The port was left at zero, so bind lets the system choose one; getsockname then writes the
  // choice into address.
  if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot start the test HTTP server");
  listener_ = static_cast<int>(listener);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Ends each thread before the members go away. The order matters: set the flag, wake the
// connection threads, end the accept, and only then join.
TestHttpServer::~TestHttpServer() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    // Shutting down both directions ends a recv or send in which a connection thread is blocked.
    // The flag is set under the same lock, so accept_loop adds no connection after this pass.
    for (int fd : open_connections_) ::shutdown(as_socket(fd), SD_BOTH);
  }
  stopping_changed_.notify_all();
  // Closing the listening socket is what ends a blocked accept on Windows.
  ::closesocket(as_socket(listener_));
  acceptor_.join();
  {
    // With the acceptor joined, no more threads can be added. They are moved out so that the joins
    // run without the mutex, which finish needs in each of them.
    std::lock_guard guard(mutex_);
    threads = std::move(connection_threads_);
  }
  for (auto& thread : threads) thread.join();
}

// Replaces an earlier reply for the path. A request already being answered goes on with its own
// copy.
void TestHttpServer::serve(const std::string& path, TestReply reply) {
  std::lock_guard guard(mutex_);
  replies_[path] = std::move(reply);
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Counts requests as soon as they have been read, including those for paths without a reply, which
// get a 404.
int TestHttpServer::requests_to(const std::string& path) const {
  std::lock_guard guard(mutex_);
  auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

void TestHttpServer::accept_loop() {
  for (;;) {
    SOCKET accepted = ::accept(as_socket(listener_), nullptr, nullptr);
    std::lock_guard guard(mutex_);
    // The flag is read under the mutex after accept returns, so a client that arrives during
    // shutdown is closed and not given a thread. Other accept failures are tried again.
    if (accepted == INVALID_SOCKET || stopping_) {
      if (accepted != INVALID_SOCKET) ::closesocket(accepted);
      if (stopping_) return;
      continue;
    }
    int fd = static_cast<int>(accepted);
    open_connections_.push_back(fd);
    connection_threads_.emplace_back([this, fd] { answer(fd); });
  }
}

// Runs on a thread of its own for one connection: reads the request, picks the reply, sends it,
// and ends through finish on each path.
void TestHttpServer::answer(int fd) {
  const SOCKET socket = as_socket(fd);
  // Limits each recv, so a client that connects and stays silent does not hold the thread for
  // good.
  DWORD patience = 10000;  // ms
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
  // One send may take only part of the bytes, hence the loop. False means that the connection is
  // gone.
  auto send_all = [&](const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      int n = ::send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  };
  // The handle leaves the list before it is closed; the system may reuse its number, and the
  // destructor would then shut down somebody else's socket.
  auto finish = [&] {
    {
      std::lock_guard guard(mutex_);
      std::erase(open_connections_, fd);
    }
    ::shutdown(socket, SD_BOTH);
    ::closesocket(socket);
  };

  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int got = ::recv(socket, buffer, sizeof buffer, 0);
    // A client that leaves before its headers are complete is not counted as a request.
    if (got <= 0) return finish();
    head.append(buffer, static_cast<size_t>(got));
  }
  // The request body (a pull's JSON) is read too, so that closing the
  // connection never resets it under the client's feet.
  size_t head_end = head.find("\r\n\r\n") + 4;
  std::string lower = head.substr(0, head_end);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break makes the name match only at the start of a header line, and `lower`
  // stops before the body. The pattern is 17 characters long, so the number is looked for after
  // it.
  if (size_t field = lower.find("\r\ncontent-length:"); field != std::string::npos) {
    // With 120 bytes of headers and a length of 30, reading goes on until head holds 150 bytes.
    size_t expected = std::stoul(lower.substr(field + 17)) + head_end;
    while (head.size() < expected) {
      int got = ::recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<size_t>(got));
    }
  }
  // The path lies between the first two spaces: "GET /a HTTP/1.1" gives /a. A query string would
  // stay part of it.
  size_t path_start = head.find(' ') + 1;
  std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);

  TestReply reply;
  {
    std::lock_guard guard(mutex_);
    ++counts_[path];
    auto found = replies_.find(path);
    // Copied under the lock, so the slow sending below runs without it.
    if (found != replies_.end()) reply = found->second;
    else reply = text("Not found", 404);
  }
  // A generated size other than zero takes precedence over body.
  const std::uint64_t size = reply.generated_size ? reply.generated_size : reply.body.size();
  std::string header = "HTTP/1.0 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) header += name + ": " + value + "\r\n";
  header += "Content-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
  if (!send_all(header)) return finish();

  // The header has announced the full size, so a cut shows to the client as a short body. With
  // size 1000 and cut_after 400, 400 bytes go out and the connection closes.
  const std::uint64_t limit = std::min({size, reply.cut_after.value_or(size), reply.stall_after.value_or(size)});
  for (std::uint64_t at = 0; at < limit;) {
    if (reply.pause.count() > 0) {
      bool stopping = false;
      {
        std::unique_lock guard(mutex_);
        // Waits on the condition and does not sleep, so that the destructor can interrupt a long
        // pause. The result is true only when the server is stopping.
        stopping = stopping_changed_.wait_for(guard, reply.pause, [&] { return stopping_; });
      }
      if (stopping) return finish();
    }
    size_t count = static_cast<size_t>(std::min<std::uint64_t>(reply.piece_size, limit - at));
    std::string piece = reply.generated_size ? generated_bytes(at, count) : reply.body.substr(at, count);
    if (!send_all(piece)) return finish();
    at += count;
  }
  if (reply.stall_after) {
    // Silent but open until the client hangs up or the server ends.
    std::unique_lock guard(mutex_);
    while (!stopping_) {
      // Waiting releases the mutex, so other requests go on meanwhile. Every 50 ms without a stop,
      // the socket is checked for a client that has left.
      if (stopping_changed_.wait_for(guard, std::chrono::milliseconds(50), [&] { return stopping_; })) break;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(socket, &readable);
      timeval now{0, 0};
      if (::select(0, &readable, nullptr, nullptr, &now) == 1) {
        char probe;
        // Peeking leaves any data in place; zero or an error means the other side is gone.
        if (::recv(socket, &probe, 1, MSG_PEEK) <= 0) break;  // the client closed
      }
    }
  }
  finish();
}

}  // namespace kestrin::testing_support
