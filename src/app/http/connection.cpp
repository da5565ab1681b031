#include "app/http/connection.hpp"

#include <boost/asio/write.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kestrin::app::http {
namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr auto WRITE_STALL_LIMIT = std::chrono::seconds(60);

// The outcome of one asynchronous operation, handed from the I/O thread
// that completes it to the thread that waits for it.
struct Outcome {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;   // guarded by mutex
  error_code error;    // guarded by mutex
  std::size_t transferred = 0;  // guarded by mutex
};

// Starts an operation on the shared context and waits for it until the
// deadline; then it is cancelled and its end awaited. Returns whether the
// deadline passed.
template <class Start>
bool wait_for(asio::ip::tcp::socket& socket, Connection::Clock::time_point deadline, error_code& error,
              std::size_t& transferred, Start&& start) {
  auto outcome = std::make_shared<Outcome>();
  start([outcome](const error_code& ec, std::size_t n) {
    std::lock_guard guard(outcome->mutex);
    outcome->error = ec;
    outcome->transferred = n;
    outcome->done = true;
    outcome->finished.notify_all();
  });
  std::unique_lock lock(outcome->mutex);
  bool timed_out = !outcome->finished.wait_until(lock, deadline, [&] { return outcome->done; });
  if (timed_out) {
    lock.unlock();
    error_code ignored;
    socket.cancel(ignored);
    lock.lock();
    outcome->finished.wait(lock, [&] { return outcome->done; });
  }
  error = outcome->error;
  transferred = outcome->transferred;
  return timed_out;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, std::string pending, Release release,
                       Clock::time_point body_deadline)
    : socket_(std::move(socket)),
      pending_(std::move(pending)),
      release_(std::move(release)),
      body_deadline_(body_deadline) {
  // Reads and writes are tried at once on this thread; only when they would
  // block does the shared context wait for the socket.
  error_code ignored;
  socket_.non_blocking(true, ignored);
}

Connection::~Connection() {
  try {
    close();
  } catch (...) {
  }
}

Connection::Clock::time_point Connection::deadline_for(std::optional<Clock::time_point> explicit_deadline) const {
  Clock::time_point deadline = explicit_deadline.value_or(Clock::time_point::max());
  if (time_out_) deadline = std::min(deadline, Clock::now() + *time_out_);
  return deadline;
}

std::size_t Connection::read_some(char* data, std::size_t size, Clock::time_point deadline) {
  error_code error;
  std::size_t n = socket_.read_some(asio::buffer(data, size), error);
  if (error == asio::error::would_block) {
    bool timed_out = wait_for(socket_, deadline, error, n, [&](auto handler) {
      socket_.async_read_some(asio::buffer(data, size), std::move(handler));
    });
    if (timed_out) throw ReadFailure("The request did not arrive in time.");
  }
  if (error == asio::error::eof) return 0;
  if (error) throw ReadFailure("The request could not be read: " + error.message());
  return n;
}

std::string Connection::read_body(std::size_t count, Clock::time_point deadline) {
  std::string body = pending_.substr(0, std::min(count, pending_.size()));
  pending_.erase(0, body.size());
  char chunk[8192];
  while (body.size() < count) {
    std::size_t n = read_some(chunk, std::min(sizeof chunk, count - body.size()),
                              std::min(deadline_for(deadline), body_deadline_));
    if (n == 0) break;
    body.append(chunk, n);
  }
  return body;
}

void Connection::write(std::string_view bytes) {
  if (closed_) throw WriteFailure("The answer could not be sent: the connection is closed.");
  while (!bytes.empty()) {
    error_code error;
    std::size_t n = socket_.write_some(asio::buffer(bytes.data(), bytes.size()), error);
    if (error == asio::error::would_block) {
      auto deadline = std::min(deadline_for(std::nullopt), Clock::now() + WRITE_STALL_LIMIT);
      bool timed_out = wait_for(socket_, deadline, error, n, [&](auto handler) {
        asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), std::move(handler));
      });
      if (timed_out) throw WriteFailure("The answer could not be sent in time.");
    }
    if (error) throw WriteFailure("The answer could not be sent: " + error.message());
    bytes.remove_prefix(n);
  }
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket_.non_blocking(false, ignored);
  release_(std::move(socket_));
}

}  // namespace kestrin::app::http
