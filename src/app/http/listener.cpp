#include "app/http/listener.hpp"

#include <boost/asio/post.hpp>
#include <csignal>
#include <cstdio>
#include <future>

#include "core/errors.hpp"
#include "platform/conventions.hpp"

namespace kestrin::app::http {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// After a failed accept (out of descriptors, most likely) the next try waits
// this long, so that the loop never spins.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(50);
// Connections taken from the backlog at once, without waiting for the next
// turn of the I/O loop: one per turn would leave a new client behind a long
// queue of hostile ones.
constexpr int ACCEPT_BURST = 256;

}  // namespace

Listener::Listener(int port, ConnectionLimits limits)
    : acceptor_(io_),
      interrupts_(io_),
      retry_timer_(io_),
      limits_(limits),
      pool_(io_, limits_),
      work_(io_.get_executor()) {
  if (port < 0 || port > 65535) throw InvalidInput("Port " + std::to_string(port) + " is not a TCP port.");
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor_.open(endpoint.protocol());
  if (platform::reuse_listening_address()) acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  bound_port_ = acceptor_.local_endpoint().port();
  acceptor_.non_blocking(true);  // for the bursts; waiting is done asynchronously
  interrupts_.add(SIGINT);
}

Listener::~Listener() { shut_down(); }

void Listener::serve(RequestHandler on_request, std::function<void()> on_interrupt) {
  pool_.start(std::move(on_request), [this] {
    if (accept_paused_ && pool_.has_room()) {
      accept_paused_ = false;
      accept_next();
    }
  });
  interrupts_.async_wait([this](const error_code& error, int) {
    if (error) return;
    std::lock_guard guard(lock_);
    interrupted_ = true;
    changed_.notify_all();
  });
  accepting_ = true;
  asio::post(io_, [this] { accept_next(); });
  io_thread_ = std::thread([this] { run_io(); });

  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return stop_asked_ || interrupted_; });
  bool interrupted = interrupted_ && !stop_asked_;
  guard.unlock();
  // Requests go on being answered while the interrupt waits for the scan.
  if (interrupted) on_interrupt();
  on_io_thread([this] {
    accepting_ = false;
    error_code ignored;
    acceptor_.cancel(ignored);
    retry_timer_.cancel();
  });
}

void Listener::stop() {
  std::lock_guard guard(lock_);
  stop_asked_ = true;
  changed_.notify_all();
}

void Listener::close() {
  on_io_thread([this] {
    accepting_ = false;
    error_code ignored;
    acceptor_.close(ignored);
  });
}

void Listener::shut_down() {
  {
    std::lock_guard guard(lock_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  on_io_thread([this] {
    accepting_ = false;
    error_code ignored;
    acceptor_.close(ignored);
    retry_timer_.cancel();
    interrupts_.cancel(ignored);
    pool_.close_waiting();
  });
  if (!io_thread_.joinable()) return;
  // Exchanges still running need the I/O thread to finish their answers.
  pool_.wait_for_exchanges();
  work_.reset();
  io_.stop();
  io_thread_.join();
}

void Listener::run_io() {
  // A failure inside a completion handler must not end the service: the
  // loop is entered again, as the I/O context allows.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "The HTTP service's I/O failed: %s\n", error.what());
    }
  }
}

void Listener::on_io_thread(const std::function<void()>& work) {
  if (!io_thread_.joinable() || io_.stopped()) return work();
  std::promise<void> done;
  asio::post(io_, [&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

void Listener::accept_next() {
  if (!accepting_) return;
  if (!pool_.has_room()) {
    accept_paused_ = true;  // the pool calls back when a connection closes
    return;
  }
  acceptor_.async_accept([this](const error_code& error, tcp::socket socket) { accepted(error, std::move(socket)); });
}

void Listener::accepted(const error_code& error, tcp::socket socket) {
  if (error == asio::error::operation_aborted || !accepting_) return;
  if (error) {
    // Out of descriptors, most likely: closing a connection frees one, and
    // accepting goes on after a pause. Said once per run of failures.
    pool_.make_room();
    if (!accept_failing_) std::fprintf(stderr, "Accepting a connection failed: %s\n", error.message().c_str());
    accept_failing_ = true;
    retry_timer_.expires_after(ACCEPT_RETRY);
    retry_timer_.async_wait([this](const error_code& e) {
      if (!e) accept_next();
    });
    return;
  }
  accept_failing_ = false;
  pool_.admit(std::move(socket));
  for (int i = 0; i < ACCEPT_BURST && accepting_ && pool_.has_room(); ++i) {
    error_code failure;
    tcp::socket next = acceptor_.accept(failure);
    if (failure) break;  // nothing more waiting, or a failure the next wait will meet
    pool_.admit(std::move(next));
  }
  accept_next();
}

}  // namespace kestrin::app::http
