/*
 * Queues complete requests and answers them on a bounded set of detached threads. `add` either
 * wakes an idle thread or starts a new one; each thread loops in `answer_waiting`, taking the
 * oldest request and running the handler until the queue stays empty. Meanwhile a timer on the I/O
 * thread refuses requests that waited too long. The queue and the thread counts share one lock,
 * and the handler must be set before the first `add`.
 */
#include "app/http/exchange_threads.hpp"

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/memory.hpp"

namespace kestrin::app::http {
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// How long a thread with nothing to answer waits for the next request.
constexpr auto THREAD_IDLE_TIME = std::chrono::seconds(15);
// Returning memory walks the allocator's heaps: only after real work.
constexpr std::size_t ANSWERS_BEFORE_TRIM = 64;

}  // namespace

ExchangeThreads::ExchangeThreads(asio::io_context& io, const ConnectionLimits& limits, Connection::Release release,
                                 Refuse refuse)
    : io_(io), limits_(limits), release_(std::move(release)), refuse_(std::move(refuse)), sweep_timer_(io) {}

void ExchangeThreads::start(RequestHandler handler) { handler_ = std::move(handler); }

void ExchangeThreads::add(asio::ip::tcp::socket socket, HttpRequest request, std::string pending,
                          Connection::Clock::time_point body_deadline) {
  bool start_thread = false;
  {
    std::lock_guard guard(lock_);
    waiting_.push_back({std::move(socket), std::move(request), std::move(pending), body_deadline, Clock::now()});
    // An idle thread stays counted until it has woken and holds the lock, so the count is compared
    // with the whole queue. With one idle thread and two quick requests, the second sees 1 >= 2
    // fail and gets a thread of its own.
    if (idle_threads_ >= waiting_.size()) {
      work_.notify_one();
    } else if (running_ < limits_.exchanges) {
      // Counted before the thread exists, so that the limit holds and `wait_until_idle` cannot
      // miss a thread about to start.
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
      std::unique_lock guard(lock_);
      if (waiting_.empty() && !ending_) {
        ++idle_threads_;
        work_.wait_for(guard, THREAD_IDLE_TIME, [&] { return !waiting_.empty() || ending_; });
        --idle_threads_;
      }
      // Reached after a timeout or when ending. A request still queued is answered first, even
      // while ending.
      if (waiting_.empty()) {
        bool trim = --running_ == 0 && answered_ >= ANSWERS_BEFORE_TRIM;
        if (trim) answered_ = 0;
        idle_.notify_all();
        guard.unlock();
        // Nothing of this object is touched after the count drops.
        if (trim) platform::return_free_memory();
        return;
      }
      // Moved out under the lock, so that the handler runs without holding it.
      next.emplace(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    try {
      Connection connection(std::move(next->socket), std::move(next->pending), release_, next->body_deadline);
      handler_(connection, std::move(next->request));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "A request failed: %s\n", error.what());
    }
    next.reset();
    std::lock_guard guard(lock_);
    ++answered_;
  }
}

void ExchangeThreads::arm_sweep() {
  if (sweeping_) return;
  sweeping_ = true;
  // Checking four times per queue time bounds the delay: with a queue time of 8 s, a request is
  // refused after roughly 8 to 10 s.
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
    // Requests are queued in order of arrival, so the first one still within its time ends the
    // search.
    while (!waiting_.empty() && now - waiting_.front().since >= limits_.queue_time) {
      expired.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    more = !waiting_.empty();
  }
  // Refused after the lock is released, so that writing answers does not hold up the threads.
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
  ending_ = true;
  work_.notify_all();
  // Idle threads count as running too, which is why they are woken first instead of being left to
  // their timeout.
  idle_.wait(guard, [&] { return running_ == 0; });
}

}  // namespace kestrin::app::http
