#include "local_ai/http_exchange.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "stand_in_fixture.hpp"

namespace kestrin::local_ai {
namespace {

using namespace std::chrono_literals;

class HttpExchange : public StandInTest {
 protected:
  void SetUp() override {
    // The base must run first: it starts the process, and stand_in() dereferences a null pointer
    // before that.
    StandInTest::SetUp();
    address_ = stand_in().address();
  }
  HttpRequest pull_request(const std::string& model, std::chrono::milliseconds timeout = 5s) const {
    HttpRequest request;
    request.url = model_server_url(address_) + "/api/pull";
    request.body = to_json_text(Json{{"model", model}});
    request.timeout = timeout;
    return request;
  }
  // Collects the events of a whole answer. The callback returns true for each line, so reading
  // goes on until the server ends the stream; a line that is not JSON makes parse_json fail the
  // test.
  std::vector<Json> read_lines(const HttpRequest& request, long* status = nullptr) {
    std::vector<Json> events;
    HttpResponse response = http_exchange_lines(request, [&](std::string_view line) {
      events.push_back(parse_json(line));
      return true;
    });
    if (status) *status = response.status;
    return events;
  }
  std::string address_;
};

TEST_F(HttpExchange, PullIsReadLineByLineAndInstallsTheModel) {
  stand_in().control({{"models", {"gemma3:4b"}}});
  long status = 0;
  auto events = read_lines(pull_request("embeddinggemma"), &status);
  EXPECT_EQ(status, 200);
  // Must stop the test on failure: with fewer than four events, the unsigned size() - 4 below
  // would wrap round to a huge index.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), (Json{{"status", "pulling manifest"}}));
  EXPECT_EQ(events.back(), (Json{{"status", "success"}}));
  EXPECT_TRUE(events[1].contains("total"));
  EXPECT_FALSE(events[1].contains("completed"));
  // Counted from the end, so the number of progress events before it may change: the event three
  // before "success" reports the download as complete.
  EXPECT_EQ(events[events.size() - 4]["completed"], events[events.size() - 4]["total"]);

  EXPECT_EQ(to_json_text(Client(stand_in().address()).health()),
            R"({"ready": true, "missing": [], "models": ["embeddinggemma:latest", "gemma3:4b"]})");
  // Request 0 is the pull, because the health call above came after it.
  EXPECT_EQ(stand_in().requests()[0]["content_type"], "application/json");
}

TEST_F(HttpExchange, ErrorEventEndsThePullWithoutInstalling) {
  stand_in().control({{"models", Json::array()}, {"fail", "pull-error"}, {"pull_error", "disk full"}});
  auto events = read_lines(pull_request("gemma3:4b"));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), (Json{{"error", "disk full"}}));
  // Progress was already reported before the error, so the pull broke off midway and was not
  // refused at the start.
  EXPECT_TRUE(events[events.size() - 2].contains("completed"));
  EXPECT_EQ(Client(stand_in().address()).health()["models"], Json::array());
}

TEST_F(HttpExchange, LineReaderCanStopEarly) {
  std::vector<std::string> lines;
  HttpResponse response = http_exchange_lines(pull_request("gemma3:4b"), [&](std::string_view line) {
    lines.emplace_back(line);
    return false;
  });
  // Stopping from the callback is no failure: the response still carries the status, and the
  // callback saw one line only.
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(lines, std::vector<std::string>{R"({"status": "pulling manifest"})"});
}

TEST_F(HttpExchange, ErrorStatusBodyIsCollectedInsteadOfLines) {
  // The body contains a line break on purpose: it has to come back in one piece in response.body
  // and must not be split up for the callback.
  stand_in().control({{"fail", "error-status"}, {"error_status", 503}, {"error_body", "line one\nline two"}});
  std::vector<std::string> lines;
  HttpResponse response = http_exchange_lines(pull_request("gemma3:4b"), [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, "line one\nline two");
  EXPECT_TRUE(lines.empty());
}

TEST_F(HttpExchange, TimeOutBoundsEachWaitNotTheWholeExchange) {
  // Nine lines 400 ms apart take longer than the time-out, but no single wait does.
  stand_in().control({{"pull_delay_ms", 400}});
  // Even eight gaps of 400 ms add up to 3200 ms, more than twice the 1500 ms allowed for a single
  // wait.
  auto events = read_lines(pull_request("gemma3:4b", 1500ms));
  EXPECT_EQ(events.back(), (Json{{"status", "success"}}));

  // Here nothing arrives at all, so the first wait runs past its 500 ms.
  stand_in().control({{"fail", "hang"}});
  EXPECT_THROW(read_lines(pull_request("gemma3:4b", 500ms)), IoFailure);
}

TEST_F(HttpExchange, StatusProbeNeedsNoContentTypeAndReadsNoBody) {
  HttpRequest probe;
  probe.url = model_server_url(stand_in().address()) + "/api/tags";
  probe.json_content_type = false;
  probe.timeout = 2s;
  EXPECT_EQ(http_status(probe), 200);
  auto sent = stand_in().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]["content_type"].is_null());

  stand_in().control({{"fail", "error-status"}});
  // An error status is a normal result of the probe; the stopped server below is what makes it
  // throw.
  EXPECT_EQ(http_status(probe), 500);
  stand_in().stop();
  EXPECT_THROW(http_status(probe), IoFailure);
}

}  // namespace
}  // namespace kestrin::local_ai
