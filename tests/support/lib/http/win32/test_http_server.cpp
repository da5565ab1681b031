// The server on Winsock. The TLS variant is POSIX only: it needs OpenSSL,
// which the Windows build does without.
#include <winsock2.h>

#include <algorithm>
#include <stdexcept>

#include "support/lib/http/test_http_connection.hpp"
#include "support/lib/http/test_http_server.hpp"
#include "support/lib/http/win32/winsock.hpp"

namespace kestrin::testing_support {
namespace {

// Borrows the socket and does not close it: answer() shuts the handle down and closes it once
// converse() returns.
class WinsockConnection final : public ServedConnection {
 public:
  explicit WinsockConnection(SOCKET socket) : socket_(socket) {}

  int receive(char* buffer, int size) override { return ::recv(socket_, buffer, size, 0); }
  bool send_all(const std::string& bytes) override {
    // One send may take only part of the bytes, so the loop resumes at the offset: of 1000 bytes,
    // a first send of 600 leaves 400 starting at byte 600.
    size_t sent = 0;
    while (sent < bytes.size()) {
      int n = ::send(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // A zero timeout makes select a poll. A socket that is readable yet yields no byte has been
  // closed or has failed; MSG_PEEK leaves a real byte in place for the next receive().
  bool client_closed() override {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval now{0, 0};
    if (::select(0, &readable, nullptr, nullptr, &now) != 1) return false;
    char probe;
    return ::recv(socket_, &probe, 1, MSG_PEEK) <= 0;
  }

 private:
  SOCKET socket_;
};

}  // namespace

struct TestHttpServer::Tls {};

TestHttpServer::TestHttpServer(Transport transport) {
  if (transport == Transport::tls_self_signed) throw std::runtime_error("the TLS test server needs OpenSSL (POSIX)");
  start_winsock();
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The port was left at zero, so bind lets the system choose one, and getsockname writes that
  // choice back into the address.
  if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot start the test HTTP server");
  listener_ = static_cast<int>(listener);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    // Shutting the sockets down wakes connection threads blocked in recv, so the joins below need
    // not sit out their receive timeout.
    for (int fd : open_connections_) ::shutdown(as_socket(fd), SD_BOTH);
  }
  stopping_changed_.notify_all();
  // Closing the listening socket is what ends a blocked accept on Windows.
  ::closesocket(as_socket(listener_));
  acceptor_.join();
  {
    std::lock_guard guard(mutex_);
    // The acceptor has ended, so no thread can be added now. They are joined outside the lock
    // because answer() takes the same mutex before it finishes.
    threads = std::move(connection_threads_);
  }
  for (auto& thread : threads) thread.join();
}

void TestHttpServer::accept_loop() {
  for (;;) {
    SOCKET accepted = ::accept(as_socket(listener_), nullptr, nullptr);
    std::lock_guard guard(mutex_);
    // A connection accepted after the destructor went through the open ones is closed here, since
    // nothing would shut it down later.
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

void TestHttpServer::answer(int fd) {
  const SOCKET socket = as_socket(fd);
  DWORD patience = 10000;  // ms
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
  WinsockConnection connection(socket);
  converse(connection);
  {
    std::lock_guard guard(mutex_);
    // Taken off the list before the handle is closed, so the destructor cannot shut down a number
    // the system has handed out again.
    std::erase(open_connections_, fd);
  }
  ::shutdown(socket, SD_BOTH);
  ::closesocket(socket);
}

}  // namespace kestrin::testing_support
