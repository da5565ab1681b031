// The HTTP client's readers against the model-server stand-in, whose pull
// answer is a stream of lines and whose failures can be switched on.
#include "net/http_reading.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::net {
namespace {

using namespace std::chrono_literals;

class HttpReading : public testing::Test {
 protected:
  void SetUp() override {
    stand_in_ = std::make_unique<testing_support::ModelStandInProcess>(KESTRIN_MODEL_STAND_IN);
  }
  testing_support::ModelStandInProcess& stand_in() { return *stand_in_; }
  std::string url(const std::string& path) const { return "http://" + stand_in_->address() + path; }

  // The body makes this a POST. The timeout bounds each single wait, not the pull as a whole, so a
  // short one can still see a slow pull through to its end.
  Request pull_request(const std::string& model, std::chrono::milliseconds timeout = 5s) const {
    Request request;
    request.url = url("/api/pull");
    request.body = to_json_text(Json{{"model", model}});
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = timeout;
    return request;
  }
  // Parses each line as it arrives and always asks for the next. An error status delivers no lines
  // at all, so the result can be empty; check its size before using front() or back().
  std::vector<Json> read_lines(const Request& request, long* status = nullptr) {
    std::vector<Json> events;
    Response response = fetch_lines(request, [&](std::string_view line) {
      events.push_back(parse_json(line));
      return true;
    });
    if (status) *status = response.status;
    return events;
  }
  // The names the stand-in lists as installed.
  std::vector<std::string> installed() {
    Request request;
    request.url = url("/api/tags");
    std::vector<std::string> names;
    Json tags = parse_json(fetch(request).body);
    for (const auto& model : tags["models"]) names.push_back(model["name"]);
    return names;
  }

 private:
  std::unique_ptr<testing_support::ModelStandInProcess> stand_in_;
};

TEST_F(HttpReading, PullIsReadLineByLineAndInstallsTheModel) {
  stand_in().control({{"models", {"gemma3:4b"}}});
  long status = 0;
  auto events = read_lines(pull_request("embeddinggemma"), &status);
  EXPECT_EQ(status, 200);
  // The checks below index from both ends. With fewer than four events, size() - 4 would wrap
  // around to a huge index, so this has to stop the test first.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), (Json{{"status", "pulling manifest"}}));
  EXPECT_EQ(events.back(), (Json{{"status", "success"}}));
  EXPECT_TRUE(events[1].contains("total"));
  EXPECT_FALSE(events[1].contains("completed"));
  // The last progress event stands fourth from the end, with three closing events after it. Its
  // completed count must have reached the total, while the event at index 1 announces a total with
  // no completed count yet.
  EXPECT_EQ(events[events.size() - 4]["completed"], events[events.size() - 4]["total"]);

  // A name pulled without a tag is listed with ":latest" and comes after the models already there.
  // This listing is itself a request, but a later one, so requests()[0] below is still the pull.
  EXPECT_EQ(installed(), (std::vector<std::string>{"gemma3:4b", "embeddinggemma:latest"}));
  EXPECT_EQ(stand_in().requests()[0]["content_type"], "application/json");
}

TEST_F(HttpReading, ErrorEventEndsThePullWithoutInstalling) {
  stand_in().control({{"models", Json::array()}, {"fail", "pull-error"}, {"pull_error", "disk full"}});
  auto events = read_lines(pull_request("gemma3:4b"));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), (Json{{"error", "disk full"}}));
  // The event before the error carries progress, so the pull breaks off partway and not before it
  // has begun.
  EXPECT_TRUE(events[events.size() - 2].contains("completed"));
  // The failure is switched off so that the listing gets a normal answer. The model list is left
  // alone, because its being empty is the result under test.
  stand_in().control({{"fail", "none"}});
  EXPECT_TRUE(installed().empty());
}

TEST_F(HttpReading, LineReaderCanStopEarly) {
  std::vector<std::string> lines;
  Response response = fetch_lines(pull_request("gemma3:4b"), [&](std::string_view line) {
    lines.emplace_back(line);
    return false;
  });
  EXPECT_EQ(response.status, 200);
  // The line arrives as raw text without its line break, and nothing is delivered after the
  // callback has returned false.
  EXPECT_EQ(lines, std::vector<std::string>{R"({"status": "pulling manifest"})"});
}

TEST_F(HttpReading, ErrorStatusBodyIsCollectedInsteadOfLinesOrBlocks) {
  // The body has two lines on purpose: passed to the line callback it would give two entries, but
  // it must arrive whole in response.body with its line break kept.
  stand_in().control(
      {{"fail", "error-status"}, {"error_status", 503}, {"error_format", "text"}, {"error_body", "line one\nline two"}});
  std::vector<std::string> lines;
  Response response = fetch_lines(pull_request("gemma3:4b"), [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, "line one\nline two");
  EXPECT_TRUE(lines.empty());

  bool started = false;
  response = fetch_blocks(
      pull_request("gemma3:4b"), 4, [&] { started = true; }, [&](std::string_view) { return true; });
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, "line one\nline two");
  // The start callback belongs to a successful body only, so a caller can use it to prepare a
  // target without doing so for an error answer.
  EXPECT_FALSE(started);
}

TEST_F(HttpReading, BlocksHaveTheAskedSizeAndTogetherMakeTheBody) {
  std::string whole = fetch(pull_request("gemma3:4b")).body;
  ASSERT_GT(whole.size(), 20u);
  // The pull just read has installed the model. Emptying the list makes the second pull fetch a
  // model that is not there yet.
  stand_in().control({{"models", Json::array()}});
  std::vector<std::string> blocks;
  int starts = 0;
  Response response = fetch_blocks(
      pull_request("gemma3:4b"), 7, [&] { ++starts; },
      [&](std::string_view block) {
        EXPECT_EQ(starts, 1) << "the start comes before the first block";
        blocks.emplace_back(block);
        return true;
      });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(starts, 1);
  std::string joined;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Only the last block may be shorter: a body of 24 bytes would come as 7, 7, 7 and 3.
    // Comparing the joined blocks with the whole then shows that none was lost, repeated or
    // reordered.
    if (i + 1 < blocks.size()) {
      EXPECT_EQ(blocks[i].size(), 7u);
    }
    joined += blocks[i];
  }
  EXPECT_EQ(joined, whole);
}

TEST_F(HttpReading, TimeOutBoundsEachWaitNotTheWholeExchange) {
  // Nine lines 100 ms apart take longer than the time-out, but no single wait does.
  stand_in().control({{"pull_delay_ms", 100}});
  auto events = read_lines(pull_request("gemma3:4b", 400ms));
  EXPECT_EQ(events.back(), (Json{{"status", "success"}}));

  // Here no answer comes at all, so the very first wait outlasts its 300 ms.
  stand_in().control({{"fail", "hang"}});
  EXPECT_THROW(read_lines(pull_request("gemma3:4b", 300ms)), IoFailure);
}

TEST_F(HttpReading, StatusProbeNeedsNoContentTypeAndReadsNoBody) {
  Request probe;
  probe.url = url("/api/tags");
  probe.timeout = 2s;
  EXPECT_EQ(fetch_status(probe), 200);
  auto sent = stand_in().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]["content_type"].is_null());

  stand_in().control({{"fail", "error-status"}});
  EXPECT_EQ(fetch_status(probe), 500);
  stand_in().stop();
  EXPECT_THROW(fetch_status(probe), IoFailure);
}

}  // namespace
}  // namespace kestrin::net
