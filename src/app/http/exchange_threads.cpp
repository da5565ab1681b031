#include "app/http/exchange_threads.hpp"

#include <cstdio>
#include <thread>
#include <vector>

namespace kestrin::app::http {
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

ExchangeThreads::ExchangeThreads(asio::io_context& io, const ConnectionLimits& limits, Connection::Release release,
                                 Refuse refuse)
    : io_(io), limits_(limits), release_(std::move(release)), refuse_(std::move(refuse)), sweep_timer_(io) {}

void ExchangeThreads::start(RequestHandler handler) { handler_ = std::move(handler); }

void ExchangeThreads::add(asio::ip::tcp::socket socket, HttpRequest request, std::string pending) {
  bool start_thread = false;
  {
    std::lock_guard guard(lock_);
    waiting_.push_back({std::move(socket), std::move(request), std::move(pending), Clock::now()});
    if (running_ < limits_.exchanges) {
      ++running_;
      start_thread = true;
    }
  }
  if (start_thread) {
    try {
      std::thread([this] { answer_waiting(); }).detach();
    } catch (const std::system_error& error) {
      // No thread to be had now: the request waits for a running one, or
      // for its time to run out.
      std::fprintf(stderr, "A thread for a request could not be started: %s\n", error.what());
      std::lock_guard guard(lock_);
      --running_;
      idle_.notify_all();
    }
  }
  arm_sweep();
}

void ExchangeThreads::answer_waiting() {
  for (;;) {
    std::optional<Waiting> next;
    {
      std::lock_guard guard(lock_);
      if (waiting_.empty()) {
        --running_;
        idle_.notify_all();
        return;  // nothing of this object is touched after the count drops
      }
      next.emplace(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    try {
      Connection connection(std::move(next->socket), std::move(next->pending), release_);
      handler_(connection, std::move(next->request));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "A request failed: %s\n", error.what());
    }
  }
}

void ExchangeThreads::arm_sweep() {
  if (sweeping_) return;
  sweeping_ = true;
  sweep_timer_.expires_after(limits_.queue_time / 4);
  sweep_timer_.async_wait([this](const boost::system::error_code& error) {
    sweeping_ = false;
    if (!error) sweep();
  });
}

void ExchangeThreads::sweep() {
  std::vector<Waiting> expired;
  bool more;
  {
    std::lock_guard guard(lock_);
    auto now = Clock::now();
    while (!waiting_.empty() && now - waiting_.front().since >= limits_.queue_time) {
      expired.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    more = !waiting_.empty();
  }
  for (auto& request : expired) refuse_(std::move(request.socket), 503, "Too many requests at once");
  if (more) arm_sweep();
}

void ExchangeThreads::refuse_waiting() {
  std::deque<Waiting> all;
  {
    std::lock_guard guard(lock_);
    all.swap(waiting_);
  }
  for (auto& request : all) refuse_(std::move(request.socket), 503, "Kestrin is stopping");
  sweep_timer_.cancel();
}

void ExchangeThreads::wait_until_idle() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [&] { return running_ == 0; });
}

}  // namespace kestrin::app::http
