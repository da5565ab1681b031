/*
 * Gives one connection blocking reads and writes on top of asynchronous socket operations: each is
 * started, then the connection's context runs on the calling thread until the handler has fired. A
 * request goes through read_head, which keeps surplus bytes in pending_, and then read_body, which
 * takes those first, so the head must be read before the body. Failures surface as ReadFailure or
 * WriteFailure. After the answer, close drains leftover input before it closes the socket.
 */
#include "app/connection.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace kestrin::app {
namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Runs one asynchronous operation on the connection's own context, until it
// completes or the deadline passes (the operation is then cancelled).
template <class Start>
std::pair<error_code, size_t> run_operation(asio::io_context& context, asio::ip::tcp::socket& socket,
                                            const std::optional<Connection::Clock::time_point>& deadline,
                                            bool& timed_out, Start&& start) {
  error_code result;
  size_t transferred = 0;
  bool done = false;
  // The handler writes to this call's locals by reference, so the function must not return before
  // it has run.
  start([&](const error_code& ec, size_t n) {
    result = ec;
    transferred = n;
    done = true;
  });
  // A context that ran out of work stays stopped, and run would return at once without this reset.
  context.restart();
  timed_out = false;
  if (deadline) {
    context.run_until(*deadline);
    if (!done) {
      error_code ignored;
      socket.cancel(ignored);
      // The handler of a cancelled operation is still delivered; running the context again lets it
      // fire while the locals exist.
      context.restart();
      context.run();
      timed_out = true;
    }
  } else {
    context.run();
  }
  return {result, transferred};
}

}  // namespace

Connection::Connection(std::shared_ptr<asio::io_context> context, asio::ip::tcp::socket socket)
    : context_(std::move(context)), socket_(std::move(socket)) {}

Connection::~Connection() {
  if (!closed_) {
    error_code ignored;
    socket_.close(ignored);
  }
}

std::optional<Connection::Clock::time_point> Connection::deadline_for(
    std::optional<Clock::time_point> explicit_deadline) const {
  std::optional<Clock::time_point> deadline = explicit_deadline;
  if (time_out_) {
    // Counted afresh for each operation, while an explicit deadline stays fixed; the earlier one
    // wins.
    auto own = Clock::now() + *time_out_;
    if (!deadline || own < *deadline) deadline = own;
  }
  return deadline;
}

size_t Connection::read_some(char* data, size_t size, std::optional<Clock::time_point> deadline) {
  bool timed_out = false;
  auto [ec, n] = run_operation(*context_, socket_, deadline_for(deadline), timed_out, [&](auto handler) {
    socket_.async_read_some(asio::buffer(data, size), handler);
  });
  // Tested first, as a cancelled operation also sets ec and would be reported as a broken read.
  if (timed_out) throw ReadFailure("The request did not arrive in time.");
  if (ec == asio::error::eof) return 0;
  if (ec) throw ReadFailure("The request could not be read: " + ec.message());
  return n;
}

std::optional<std::string> Connection::read_head(size_t limit) {
  std::string head;
  char chunk[4096];
  for (;;) {
    // A head ends at the first empty line; bare line feeds are tolerated.
    size_t end = std::string::npos;
    // The whole text is searched after each chunk, so an ending split across two reads is still
    // found.
    if (auto crlf = head.find("\r\n\r\n"); crlf != std::string::npos) end = crlf + 4;
    // The earlier ending wins: in "A\n\nB\r\n\r\n" the head is the first three bytes.
    if (auto lf = head.find("\n\n"); lf != std::string::npos && (end == std::string::npos || lf + 2 < end)) end = lf + 2;
    if (end == std::string::npos && head.rfind("\r\n", 0) == 0) end = 2;  // empty request line
    if (end == std::string::npos && head.rfind("\n", 0) == 0) end = 1;
    if (end != std::string::npos) {
      pending_ = head.substr(end);
      head.resize(end);
      return head;
    }
    if (head.size() > limit) throw ReadFailure("Request head too long");
    size_t n = read_some(chunk, sizeof chunk);
    if (n == 0) {
      if (head.empty()) return std::nullopt;
      throw ReadFailure("The client closed the connection before the request was complete.");
    }
    head.append(chunk, n);
  }
}

std::string Connection::read_body(size_t count, Clock::time_point deadline) {
  std::string body = pending_.substr(0, std::min(count, pending_.size()));
  pending_.erase(0, body.size());
  char chunk[8192];
  while (body.size() < count) {
    // Asks for no more than is missing: with count 10 and 4 pending bytes, at most 6 are read.
    size_t n = read_some(chunk, std::min(sizeof chunk, count - body.size()), deadline);
    if (n == 0) break;
    body.append(chunk, n);
  }
  return body;
}

void Connection::write(std::string_view bytes) {
  bool timed_out = false;
  auto [ec, n] = run_operation(*context_, socket_, deadline_for(std::nullopt), timed_out, [&](auto handler) {
    asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), handler);
  });
  if (timed_out) throw WriteFailure("The answer could not be sent in time.");
  if (ec) throw WriteFailure("The answer could not be sent: " + ec.message());
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  // Unread input (a refused body, say) would make the system reset the
  // connection and the client could lose the answer; read it away first.
  auto deadline = Clock::now() + std::chrono::seconds(2);
  char sink[8192];
  size_t drained = 0;
  try {
    // One deadline covers the whole loop, and about 1 MiB is the most it reads, so a client that
    // keeps sending cannot hold the thread.
    while (drained < (1u << 20)) {
      size_t n = read_some(sink, sizeof sink, deadline);
      if (n == 0) break;
      drained += n;
    }
  } catch (const ReadFailure&) {
  }
  socket_.close(ignored);
}

}  // namespace kestrin::app
