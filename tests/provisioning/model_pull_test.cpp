// Model pulls: the progress lines, and the ways a pull answer goes wrong.
#include "provisioning/model_pull.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "line_recorder.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/http/test_http_server.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::provisioning {
namespace {
using namespace testing_support;
using namespace std::chrono_literals;

// Builds an answer body with one JSON text per line, each ended by a line feed, so a test can put
// a line that is not JSON after valid ones.
std::string event_lines(const std::vector<Json>& events) {
  std::string body;
  for (const auto& event : events) body += to_json_text(event) + "\n";
  return body;
}

// With the default total of 100, `completed` is the percentage itself.
Json progress(long long completed, long long total = 100) {
  return Json{{"status", "pulling 1a2b"}, {"digest", "sha256:1a2b"}, {"total", total}, {"completed", completed}};
}

class Pull : public ::testing::Test {
 protected:
  // The writer holds a pointer to `lines`, so the recorder has to live as long as `options` may
  // print. The short timeout keeps the test of a silent server from taking long.
  Pull() {
    options.address = "127.0.0.1:" + std::to_string(server.port());
    options.print = lines.writer();
    options.timeout = 2s;
  }
  TestHttpServer server;
  fixtures::LineRecorder lines;
  PullOptions options;
};

// A percentage is printed when its tenth differs from that of the last percentage printed. In the
// first case 0, 5 and 9 share tenth 0, so only 0% appears; 10, 55 and 100 have tenths 1, 5 and 10
// and each print.
TEST_F(Pull, PrintsAPercentageOnlyWhenItsTenthChanges) {
  struct Case {
    const char* what;
    std::vector<Json> events;
    std::vector<std::string> lines;
  };
  // In the second case 45 drops to tenth 4 and prints, 59 returns to 5 and prints, and 50 is still
  // in 5 and stays silent. In the third, "verifying" does not reset the tenth, so 8 after 5 is
  // silent. The byte counts of the last case do not fit in 32 bits: 3000000000 of 4000000000 is
  // 75%.
  const Case cases[] = {
      {"the worked example",
       {progress(0), progress(5), progress(9), progress(10), progress(55), progress(100)},
       {"gemma3:4b: 0%", "gemma3:4b: 10%", "gemma3:4b: 55%", "gemma3:4b: 100%"}},
      {"a tenth that falls back prints again",
       {progress(55), progress(45), progress(59), progress(50)},
       {"gemma3:4b: 55%", "gemma3:4b: 45%", "gemma3:4b: 59%"}},
      {"other events print every time and keep the tenth",
       {Json{{"status", "pulling manifest"}}, progress(5), Json{{"status", "verifying"}}, progress(8),
        Json{{"status", "verifying"}}},
       {"gemma3:4b: pulling manifest", "gemma3:4b: 5%", "gemma3:4b: verifying", "gemma3:4b: verifying"}},
      {"no completed counts as 0; a total of 0 is no progress",
       {Json{{"status", "pulling 1a2b"}, {"total", 4000000000LL}}, Json{{"status", "starting"}, {"total", 0}},
        progress(3000000000LL, 4000000000LL)},
       {"gemma3:4b: 0%", "gemma3:4b: starting", "gemma3:4b: 75%"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own recorder, and `options.print` is pointed at it before the pull, so
    // that lines of an earlier case cannot count for a later one.
    fixtures::LineRecorder seen;
    options.print = seen.writer();
    server.serve("/api/pull", text(event_lines(c.events)));
    pull("gemma3:4b", options);
    EXPECT_EQ(seen.lines(), c.lines) << c.what;
  }
}

TEST_F(Pull, ErrorEventEndsThePullWithExactlyTheServersText) {
  // The 50% event after the error must leave no line, while the 10% printed before it stays.
  server.serve("/api/pull", text(event_lines({progress(10), Json{{"error", "max retries exceeded: EOF"}},
                                              progress(50)})));
  EXPECT_EQ(failure_text<ServiceFailure>([&] { pull("gemma3:4b", options); }), "max retries exceeded: EOF");
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"gemma3:4b: 10%"});
}

TEST_F(Pull, AnswersThatAreNotAPull) {
  // The first line is valid, so the failure comes in the middle of the answer, and the message
  // quotes the line that could not be read.
  server.serve("/api/pull", text(event_lines({Json{{"status", "pulling manifest"}}}) + "<html>proxy error</html>\n"));
  EXPECT_EQ(failure_text<ServiceFailure>([&] { pull("gemma3:4b", options); }),
            "The model server sent an answer that is not JSON while downloading gemma3:4b: <html>proxy error</html>");
  // This is valid JSON but an array rather than an object, and it is reported in the same words.
  server.serve("/api/pull", text("[1, 2]\n"));
  EXPECT_NE(failure_text<ServiceFailure>([&] { pull("gemma3:4b", options); }).find("not JSON"), std::string::npos);
  // With an error status the body is quoted as plain text, not read as events.
  server.serve("/api/pull", text("pull model manifest: file does not exist", 500));
  EXPECT_EQ(failure_text<ServiceFailure>([&] { pull("gemma3:4b", options); }),
            "The model server returned 500 for the download of gemma3:4b: pull model manifest: file does not exist");
}

TEST_F(Pull, SilenceAndAbsenceAreInputOutputFailures) {
  // The answer begins and then stalls, so the pull has to end through its own timeout.
  // failure_text gives the bracketed text when no IoFailure was thrown; comparing with it checks
  // the kind of failure and leaves the wording open.
  server.serve("/api/pull", text(event_lines({progress(10), progress(20)})).stall_at(20));
  EXPECT_NE(failure_text<IoFailure>([&] { pull("gemma3:4b", options); }), "(no failure of the expected kind)");
  // Nothing listens on a port that was only just found free, so here the connection itself fails.
  options.address = "127.0.0.1:" + std::to_string(free_port());
  EXPECT_NE(failure_text<IoFailure>([&] { pull("gemma3:4b", options); }), "(no failure of the expected kind)");
}

TEST(PullFromTheStandIn, SendsTheModelAsJsonAndTheModelIsThenInstalled) {
  ModelStandInProcess stand_in(KESTRIN_MODEL_STAND_IN, {"--models", ""});
  fixtures::LineRecorder lines;
  PullOptions options;
  options.address = stand_in.address();
  options.print = lines.writer();
  pull("embeddinggemma", options);
  auto requests = stand_in.requests();
  // The pull makes one request and no probe before it. The assertion also guards the indexing
  // below.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["content_type"], "application/json");
  // Comparing the text rather than the parsed value shows that the model's name is the only key
  // sent.
  EXPECT_EQ(to_json_text(requests[0]["body"]), R"({"model": "embeddinggemma"})");
  EXPECT_EQ(lines.lines().front(), "embeddinggemma: pulling manifest");
  EXPECT_EQ(lines.lines().back(), "embeddinggemma: success");
}

}  // namespace
}  // namespace kestrin::provisioning
