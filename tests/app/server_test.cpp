// The service inside one process under requests in parallel: every request
// is answered while others are read, queued, answered and drained at the
// same time, and the service shuts down with requests in flight. Also built
// with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/server.hpp"
#include "catalog/catalogue.hpp"
#include "local_ai/client.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/http/held_connections.hpp"
#include "support/lib/http/raw_http.hpp"

namespace kestrin::app {
namespace {
using namespace testing_support;

// Runs a real server on a thread of its own for each test, with a new catalogue in a temporary
// folder, while the test's threads speak to it over HTTP.
class ParallelRequests : public testing::Test {
 protected:
  ParallelRequests()
      : catalogue((folder.path() / "data").string()),
        local_ai("127.0.0.1:" + std::to_string(free_port())),
        server(std::make_unique<Server>(catalogue, local_ai, ServiceSettings{free_port(), paths::Locations{}})) {
    serving = std::thread([this] { server->serve(); });
  }
  ~ParallelRequests() override {
    // A test may already have joined the thread and reset the server, so both are checked. A
    // std::thread destroyed while joinable would terminate the process.
    if (server) server->request_quit();
    if (serving.joinable()) serving.join();
  }

  // Members are destroyed in reverse order, so the server goes before the client, the catalogue
  // and the folder it was built on.
  TemporaryFolder folder;
  catalog::Catalogue catalogue;
  local_ai::Client local_ai;
  std::unique_ptr<Server> server;
  std::thread serving;
};

TEST_F(ParallelRequests, EveryClientIsAnsweredWhileOthersAreSlowOrIdle) {
  const int port = server->port();
  HeldConnections idle(port, 50);
  HeldConnections slow(port, 20);
  // The blank line that ends the headers is left out, so these twenty requests stay unfinished for
  // the whole test.
  slow.send_to_all("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
  std::atomic<int> states{0}, commands{0}, refusals{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 24; ++i) {
    clients.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        // 24 clients over three kinds make 8 of each, and 5 rounds give the 40 answers expected of
        // every kind.
        if (i % 3 == 0) {
          RawResponse answer = post_json(port, "/api/nothing", server->token);
          commands += answer.status == 404 && answer.json()["error"] == "Not found";
        } else if (i % 3 == 1) {
          states += http_get(port, "/api/state").json()["app"] == "Kestrin";
        } else {
          refusals += raw_exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n").status == 403;
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(commands, 8 * 5);
  EXPECT_EQ(states, 8 * 5);
  EXPECT_EQ(refusals, 8 * 5);
}

TEST_F(ParallelRequests, ShutsDownWithRequestsInFlight) {
  const int port = server->port();
  std::atomic<bool> going{true};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      while (going) {
        // An exception that left the thread's function would end the whole test process.
        try {
          raw_exchange(port, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n", false, 5);
        } catch (const std::exception&) {  // refused once the socket is closed
        }
      }
    });
  HeldConnections waiting(port, 10);
  EXPECT_EQ(http_get(port, "/api/state").status, 200);
  server->request_quit();
  // The thread uses the server through the pointer, so it has to end before the server is
  // destroyed.
  serving.join();
  server.reset();  // closes everything, waits for the requests being answered
  // The clients are told to stop only now, so they kept sending through the whole shutdown.
  going = false;
  for (auto& client : clients) client.join();
}

}  // namespace
}  // namespace kestrin::app
