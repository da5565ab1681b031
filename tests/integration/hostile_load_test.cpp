// The service under hostile load, started with a small open-file limit as a
// stingy system would start it: idle connections, slow heads and floods of
// header bytes must neither end it, nor lock a normal client out, nor make
// its memory grow with what they send.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/lib/http/held_connections.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"

namespace kestrin::testing_support {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int OPEN_FILES = 256;
// A normal client's request is answered within this many seconds, whatever
// the load.
constexpr int ANSWER_SECONDS = 1;
// What the service may hold beyond its resident memory at start: its bounded
// heads (96 connections of at most 68 KiB here), allocator slack and the
// sanitizer's own bookkeeping. Unbounded heads took over a gigabyte.
constexpr std::size_t MEMORY_ALLOWANCE = 160u << 20;

class HostileLoad : public testing::Test {
 protected:
  void SetUp() override {
    // The sanitizer keeps freed memory aside for a while; a small quarantine
    // keeps the figure about what the service holds.
    std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    instance = std::make_unique<KestrinInstance>(
        std::vector<std::string>{"--no-window"},
        std::map<std::string, std::optional<std::string>>{{"ASAN_OPTIONS", sanitizer + ":quarantine_size_mb=16"}},
        nullptr, OPEN_FILES);
    pid = instance->run().pid();
    port = instance->port();
    start_memory = resident_bytes(pid);
    ASSERT_GT(start_memory, 0u);
  }

  std::string state_request() const {
    return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  }
  // A normal client asks for the state and gets it in time.
  void expect_state_answered(const std::string& while_what) {
    RawResponse answer = raw_exchange(port, state_request(), false, ANSWER_SECONDS);
    EXPECT_EQ(answer.status, 200) << while_what;
    EXPECT_TRUE(instance->run().running()) << while_what << "\n" << instance->run().error_output();
  }
  void expect_memory_bounded(const std::string& while_what) {
    std::size_t now = resident_bytes(pid);
    peak_memory = std::max(peak_memory, now);
    EXPECT_LT(now, start_memory + MEMORY_ALLOWANCE) << while_what << ": " << (now >> 20) << " MiB resident, "
                                                    << (start_memory >> 20) << " MiB at start";
  }
  // Once the hostile clients are gone, the service serves as before.
  void expect_recovered() {
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 16; ++i)
      clients.emplace_back([&] { answered += raw_exchange(port, state_request(), false, 10).status == 200; });
    for (auto& client : clients) client.join();
    EXPECT_EQ(answered, 16);
    expect_state_answered("after the load");
  }

  std::unique_ptr<KestrinInstance> instance;
  int pid = 0;
  int port = 0;
  std::size_t start_memory = 0;
  std::size_t peak_memory = 0;
};

TEST_F(HostileLoad, IdleConnectionsDoNotLockOthersOut) {
  HeldConnections idle(port, 2000);
  expect_state_answered("while 2000 connections are held open");
  expect_memory_bounded("while 2000 connections are held open");
  // More of them, once the first have been shed.
  HeldConnections more(port, 500);
  expect_state_answered("while 500 more are opened");
  idle.close_all();
  more.close_all();
  expect_recovered();
}

TEST_F(HostileLoad, SlowHeadsAreAnsweredOrClosedWithinTheHeadTime) {
  HeldConnections slow(port, 300);
  slow.send_to_all("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
  expect_state_answered("while 300 heads are left unfinished");
  // Each is closed at the latest when its head time (10 s) is over; those
  // still waiting then are told why.
  std::vector<std::string> answers;
  EXPECT_EQ(slow.wait_until_closed(Clock::now() + std::chrono::seconds(30), &answers), 300u);
  std::size_t refused = 0;
  for (const auto& answer : answers) {
    if (answer.empty()) continue;  // shed to make room for a newer connection
    EXPECT_EQ(answer.substr(0, 13), "HTTP/1.0 400 ") << answer;
    ++refused;
  }
  EXPECT_GT(refused, 0u);
  expect_recovered();
}

TEST_F(HostileLoad, SlowBodiesHoldNoThread) {
  HeldConnections slow(port, 300);
  slow.send_to_all("POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nContent-Type: application/json\r\nContent-Length: 20000\r\n\r\n{\"a\": \"");
  for (int i = 0; i < 3; ++i) expect_state_answered("while 300 bodies are left unfinished");
  // Each is answered or closed once its body time (10 s) is over.
  EXPECT_EQ(slow.wait_until_closed(Clock::now() + std::chrono::seconds(40)), 300u);
  expect_recovered();
}

TEST_F(HostileLoad, FloodOfHalfHeadsKeepsMemoryBounded) {
  HeldConnections flood(port, 1000);
  const std::string head_start = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::thread pouring([&] { flood.pour(head_start, 1 << 20, Clock::now() + std::chrono::seconds(60)); });
  for (int i = 0; i < 5; ++i) {
    expect_state_answered("while 1000 connections pour header bytes");
    expect_memory_bounded("while 1000 connections pour header bytes");
  }
  pouring.join();
  expect_memory_bounded("after the flood");
  // Every one of them was refused or shed: none waits any more.
  EXPECT_EQ(flood.wait_until_closed(Clock::now() + std::chrono::seconds(30)), 1000u);
  flood.close_all();
  expect_recovered();
  std::printf("resident memory: %zu MiB at start, %zu MiB at most\n", start_memory >> 20, peak_memory >> 20);
}

}  // namespace
}  // namespace kestrin::testing_support
