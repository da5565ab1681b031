#pragma once
// Complete requests waiting for a thread, and the threads that answer them:
// at most `exchanges` at once, each request on a thread of its own until its
// answer is written. A request that finds no thread free within the queue
// time is refused with 503. A thread whose request is answered waits a while
// for the next one instead of ending, so that a busy page does not cost a
// thread per request; when the last idle thread ends after a busy spell, the
// memory the requests used is handed back to the system.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/http/connection.hpp"
#include "app/http/connection_limits.hpp"
#include "app/http/request.hpp"

namespace kestrin::app::http {

using RequestHandler = std::function<void(Connection& connection, HttpRequest request)>;

class ExchangeThreads {
 public:
  // `release` takes each socket back when its exchange ends; `refuse` answers
  // a request that waited too long. Both are called on the I/O thread.
  using Refuse = std::function<void(boost::asio::ip::tcp::socket socket, int status, const std::string& reason)>;
  ExchangeThreads(boost::asio::io_context& io, const ConnectionLimits& limits, Connection::Release release,
                  Refuse refuse);
  ExchangeThreads(const ExchangeThreads&) = delete;
  ExchangeThreads& operator=(const ExchangeThreads&) = delete;

  // Only after `start` are requests answered.
  void start(RequestHandler handler);
  // I/O thread: queues a request and starts a thread for it if one may run.
  // `body_deadline` bounds the reads of the rest of the body (see Connection).
  void add(boost::asio::ip::tcp::socket socket, HttpRequest request, std::string pending,
           Connection::Clock::time_point body_deadline = Connection::Clock::time_point::max());
  // I/O thread: refuses every request still waiting.
  void refuse_waiting();
  // Ends the idle threads and waits until no thread answers a request any
  // more; threads started after it end as soon as the queue is empty.
  void wait_until_idle();

 private:
  struct Waiting {
    boost::asio::ip::tcp::socket socket;
    HttpRequest request;
    std::string pending;
    Connection::Clock::time_point body_deadline;
    std::chrono::steady_clock::time_point since;
  };
  void answer_waiting();  // the body of each thread
  void arm_sweep();       // I/O thread
  void sweep();           // I/O thread: refuses what waited too long

  boost::asio::io_context& io_;
  const ConnectionLimits limits_;
  const Connection::Release release_;
  const Refuse refuse_;
  RequestHandler handler_;  // set once by start, before any thread runs
  boost::asio::steady_timer sweep_timer_;  // I/O thread only
  bool sweeping_ = false;                  // I/O thread only

  std::mutex lock_;
  std::condition_variable idle_;
  std::condition_variable work_;  // a request was queued, or the threads are to end
  std::deque<Waiting> waiting_;   // guarded by lock_
  std::size_t running_ = 0;       // threads alive, busy or idle; guarded by lock_
  std::size_t idle_threads_ = 0;  // threads waiting for a request; guarded by lock_
  std::size_t answered_ = 0;      // requests answered since memory was last returned; guarded by lock_
  bool ending_ = false;           // idle threads end at once; guarded by lock_
};

}  // namespace kestrin::app::http
