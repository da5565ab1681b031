// The POST body time-out of one connection, served in this process with a
// short limit so that the test does not sit out the service's ten seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/http/dispatch.hpp"
#include "app/http/listener.hpp"
#include "support/lib/http/raw_http.hpp"

namespace kestrin::app::http {
namespace {

using namespace std::chrono_literals;
using testing_support::raw_exchange;

TEST(BodyTimeOut, BodyThatNeverArrivesIsRefusedWhenTheTimeOutEnds) {
  EXPECT_EQ(Service{}.body_time_out, 10s);

  EXPECT_EQ(ConnectionLimits{}.body_time, 10s);

  RouteTable routes;
  // The body is read before a thread is taken, with the listener's limit;
  // the service's own applies where the exchange reads it.
  ConnectionLimits limits;
  limits.body_time = 300ms;
  Listener listener(0, limits);
  const Service service{listener.port(), "token", [] { return false; }, &routes, 300ms};
  std::thread serving([&] {
    listener.serve(
        [&](Connection& connection, HttpRequest request) { serve_request(service, connection, std::move(request)); },
        [] {});
  });
  const std::string host = "127.0.0.1:" + std::to_string(listener.port());
  auto started = std::chrono::steady_clock::now();
  auto answer =
      raw_exchange(listener.port(), "POST /api/nothing HTTP/1.1\r\nHost: " + host +
                                        "\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"a\"");
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(answer.json().contains("error"));
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 10s);

  // Within the limit the same request is read whole (and then refused by the guard).
  auto on_time = raw_exchange(listener.port(), "POST /api/nothing HTTP/1.1\r\nHost: " + host +
                                                   "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_EQ(on_time.status, 403);
  listener.stop();
  serving.join();
}

}  // namespace
}  // namespace kestrin::app::http
