#include "app/http/connection_pool.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "app/http/body_length.hpp"
#include "app/http/exchange.hpp"
#include "core/text.hpp"

namespace kestrin::app::http {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t READ_CHUNK = 4096;
constexpr auto REFUSAL_TIME = std::chrono::seconds(10);
// A client still sending (a head far over the limit, a body never read) is
// read on and ignored for a while after its answer, so that it gets to read
// the answer instead of a reset; the time bounds what a client can make it
// cost.
constexpr auto LINGER_TIME = std::chrono::seconds(2);
constexpr std::size_t LINGER_BYTES = 64 * 1024 * 1024;

}  // namespace

struct ConnectionPool::Lingering {
  Lingering(tcp::socket s, asio::io_context& io) : socket(std::move(s)), timer(io) {}
  tcp::socket socket;
  asio::steady_timer timer;
  std::size_t drained = 0;
  Lingerings::iterator place;  // in lingering_
  bool done = false;
};

struct ConnectionPool::Arrival {
  Arrival(tcp::socket s, asio::io_context& io, std::size_t limit) : socket(std::move(s)), timer(io), scanner(limit) {}
  tcp::socket socket;
  asio::steady_timer timer;  // the first byte's deadline, then the whole head's
  std::string received;      // while a read is pending, its buffer is the tail
  std::size_t filled = 0;    // how much of `received` holds bytes read
  HeadScanner scanner;
  Arrivals::iterator place;  // in waiting_
  bool waiting = true;       // false once handed on or closed
  bool started = false;      // a first byte has arrived
  // Once the head is in: the request, and where its body ends in `received`.
  std::optional<HttpRequest> request;
  std::size_t head_length = 0;
  std::size_t body_end = 0;
};

namespace {

// The length of a body to read before the request is handed on, or 0. A
// length the body rules refuse is left to the exchange, which answers it
// without reading; so is a client that waits for "100 Continue", which only
// the exchange may send, once the request has passed the guard.
std::size_t body_to_read(const HttpRequest& request) {
  if (request.method != "POST") return 0;
  if (case_fold(request.header("Expect").value_or("")) == "100-continue") return 0;
  try {
    return announced_body_length(request, BODY_LIMIT);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

ConnectionPool::ConnectionPool(asio::io_context& io, const ConnectionLimits& limits)
    : io_(io),
      limits_(limits),
      exchanges_(
          io, limits,
          [this](tcp::socket socket) {
            // From an exchange's thread: the socket is closed on the I/O thread.
            asio::post(io_, [this, socket = std::move(socket)]() mutable { linger(std::move(socket)); });
          },
          [this](tcp::socket socket, int status, const std::string& reason) {
            refuse(std::move(socket), status, reason);
          }),
      drain_(16384, '\0') {}

void ConnectionPool::start(RequestHandler handler, std::function<void()> on_room) {
  exchanges_.start(std::move(handler));
  on_room_ = std::move(on_room);
}

bool ConnectionPool::has_room() const {
  return open_ < limits_.connections || !lingering_.empty() || !waiting_.empty();
}

void ConnectionPool::admit(tcp::socket socket) {
  ++open_;
  if (open_ > limits_.connections) make_room();
  auto arrival = std::make_shared<Arrival>(std::move(socket), io_, limits_.head_bytes);
  waiting_.push_back(arrival);
  arrival->place = std::prev(waiting_.end());
  arrival->timer.expires_after(limits_.head_time);
  arrival->timer.async_wait([this, arrival](const error_code& error) {
    if (!error) time_out(arrival);
  });
  read_more(arrival);
}

void ConnectionPool::read_more(const std::shared_ptr<Arrival>& arrival) {
  std::size_t old = arrival->received.size();
  arrival->filled = old;
  arrival->received.resize(old + READ_CHUNK);
  arrival->socket.async_read_some(
      asio::buffer(arrival->received.data() + old, READ_CHUNK),
      [this, arrival, old](const error_code& error, std::size_t n) {
        if (!arrival->waiting) return;
        arrival->received.resize(old + n);
        arrival->filled = old + n;
        // A client that closes or resets before its head is complete has
        // nobody left to answer; one whose body broke off gets the
        // exchange's answer to what did arrive.
        if (error && arrival->request) return hand_on(arrival, Connection::Clock::now());
        if (error) return drop(*arrival);
        if (!arrival->started) {
          arrival->started = true;
          arrival->timer.expires_after(limits_.head_time);
          arrival->timer.async_wait([this, arrival](const error_code& e) {
            if (!e) time_out(arrival);
          });
        }
        received(arrival);
      });
}

void ConnectionPool::received(const std::shared_ptr<Arrival>& arrival) {
  if (arrival->request) {
    if (arrival->received.size() >= arrival->body_end) return hand_on(arrival, Connection::Clock::time_point::max());
    return read_more(arrival);
  }
  switch (arrival->scanner.scan(arrival->received)) {
    case HeadScanner::State::incomplete:
      return read_more(arrival);
    case HeadScanner::State::empty:
      stop_waiting(*arrival);
      return linger(std::move(arrival->socket));
    case HeadScanner::State::malformed:
      stop_waiting(*arrival);
      return refuse(std::move(arrival->socket), 400, "Bad request syntax");
    case HeadScanner::State::too_long:
      stop_waiting(*arrival);
      if (arrival->scanner.request_line_too_long())
        return refuse(std::move(arrival->socket), 414, "Request-URI Too Long");
      return refuse(std::move(arrival->socket), 431, "Request header fields too large");
    case HeadScanner::State::complete:
      break;
  }
  std::size_t length = arrival->scanner.length();
  HeadParse parsed;
  try {
    parsed = parse_request_head(std::string_view(arrival->received).substr(0, length));
  } catch (const std::exception&) {  // out of memory: the connection is still answered
    stop_waiting(*arrival);
    return refuse(std::move(arrival->socket), 400, "Bad request syntax");
  }
  if (!parsed.request) {
    stop_waiting(*arrival);
    if (parsed.refusal_status == 0) return linger(std::move(arrival->socket));
    return refuse(std::move(arrival->socket), parsed.refusal_status, parsed.refusal_reason);
  }
  // The body is read here too, so that a client slow to send it holds no
  // thread; it has the body's time from now, as on the exchange's thread.
  arrival->head_length = length;
  arrival->body_end = length + body_to_read(*parsed.request);
  arrival->request = std::move(parsed.request);
  if (arrival->received.size() >= arrival->body_end) return hand_on(arrival, Connection::Clock::time_point::max());
  arrival->timer.cancel();
  arrival->timer.expires_after(limits_.body_time);
  arrival->timer.async_wait([this, arrival](const error_code& error) {
    if (!error) time_out(arrival);
  });
  read_more(arrival);
}

void ConnectionPool::hand_on(const std::shared_ptr<Arrival>& arrival, Connection::Clock::time_point body_deadline) {
  stop_waiting(*arrival);
  arrival->received.resize(arrival->filled);  // without the buffer of a read cut short
  exchanges_.add(std::move(arrival->socket), std::move(*arrival->request),
                 arrival->received.substr(arrival->head_length), body_deadline);
  arrival->received = std::string();
}

void ConnectionPool::time_out(const std::shared_ptr<Arrival>& arrival) {
  if (!arrival->waiting) return;
  // The body's time ran out: the exchange answers the request as one whose
  // body did not arrive in time, without waiting any longer.
  if (arrival->request) return hand_on(arrival, Connection::Clock::now());
  // A connection opened ahead of need that never asked anything is closed
  // without an answer, which a browser takes as a cue to open a new one.
  if (!arrival->started) return drop(*arrival);
  stop_waiting(*arrival);
  refuse(std::move(arrival->socket), 400, "Request head not complete in time");
}

void ConnectionPool::stop_waiting(Arrival& arrival) {
  arrival.waiting = false;
  waiting_.erase(arrival.place);
  arrival.timer.cancel();
  error_code ignored;
  arrival.socket.cancel(ignored);  // a read still pending ends as aborted
}

void ConnectionPool::drop(Arrival& arrival) {
  if (!arrival.waiting) return;
  stop_waiting(arrival);
  error_code ignored;
  arrival.socket.close(ignored);
  closed();
}

bool ConnectionPool::make_room() {
  if (!lingering_.empty()) {
    auto oldest = lingering_.front();  // keeps it alive while it ends
    end_linger(*oldest);
    return true;
  }
  if (waiting_.empty()) return false;
  auto oldest = waiting_.front();
  drop(*oldest);
  return true;
}

void ConnectionPool::close_waiting() {
  while (!waiting_.empty()) drop(*waiting_.front());
  exchanges_.refuse_waiting();
}

void ConnectionPool::refuse(tcp::socket socket, int status, const std::string& reason) {
  struct Refusal {
    Refusal(tcp::socket s, asio::io_context& io, std::string t) : socket(std::move(s)), timer(io), text(std::move(t)) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::string text;
  };
  auto refusal = std::make_shared<Refusal>(std::move(socket), io_, protocol_refusal_text(status, reason));
  refusal->timer.expires_after(REFUSAL_TIME);
  refusal->timer.async_wait([refusal](const error_code& error) {
    error_code ignored;
    if (!error) refusal->socket.cancel(ignored);
  });
  asio::async_write(refusal->socket, asio::buffer(refusal->text), [this, refusal](const error_code& error, std::size_t) {
    refusal->timer.cancel();
    if (!error) return linger(std::move(refusal->socket));
    error_code ignored;
    refusal->socket.close(ignored);
    closed();
  });
}

void ConnectionPool::linger(tcp::socket socket) {
  auto lingering = std::make_shared<Lingering>(std::move(socket), io_);
  lingering_.push_back(lingering);
  lingering->place = std::prev(lingering_.end());
  error_code ignored;
  lingering->socket.shutdown(tcp::socket::shutdown_send, ignored);
  lingering->timer.expires_after(LINGER_TIME);
  lingering->timer.async_wait([lingering](const error_code& error) {
    error_code ignored;
    if (!error) lingering->socket.cancel(ignored);
  });
  drain(lingering);
}

void ConnectionPool::drain(const std::shared_ptr<Lingering>& lingering) {
  lingering->socket.async_read_some(asio::buffer(drain_), [this, lingering](const error_code& error, std::size_t n) {
    if (lingering->done) return;
    lingering->drained += n;
    if (!error && lingering->drained < LINGER_BYTES) return drain(lingering);
    end_linger(*lingering);
  });
}

void ConnectionPool::end_linger(Lingering& lingering) {
  if (lingering.done) return;
  lingering.done = true;
  lingering_.erase(lingering.place);
  lingering.timer.cancel();
  error_code ignored;
  lingering.socket.close(ignored);
  closed();
}

void ConnectionPool::closed() {
  --open_;
  if (on_room_) on_room_();
}

}  // namespace kestrin::app::http
