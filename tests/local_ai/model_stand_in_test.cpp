// The model-server stand-in answers as the real server does where the client
// depends on it, never more leniently: JSON error bodies, the embedding
// model's dimension, refused pulls and the checks of keep_alive, format and
// stream.
#include <gtest/gtest.h>

#include <cmath>

#include "net/http_reading.hpp"
#include "stand_in_fixture.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/http/raw_http.hpp"

namespace kestrin::local_ai {
namespace {

using namespace std::chrono_literals;

class ModelStandIn : public StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    address_ = stand_in().address();
  }
  net::Response post(const std::string& path, const Json& body) const {
    net::Request request;
    request.url = "http://" + address_ + path;
    request.body = to_json_text(body);
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = 20s;
    return net::fetch(request);
  }

 private:
  std::string address_;
};

// A JPEG's first bytes, Base64: enough for the server to take it as a picture.
const std::string PICTURE = "/9j/4AAQSkZJRgABAQ==";

Json generate_body(Json changes = Json::object()) {
  Json body{{"model", "gemma3:4b"}, {"prompt", "Describe."}, {"images", {PICTURE}}, {"stream", false},
            {"keep_alive", "15m"}};
  body.update(changes);
  return body;
}

// The embedding counterpart of generate_body, with the same overriding of fields.
Json embed_body(Json changes = Json::object()) {
  Json body{{"model", "embeddinggemma"}, {"input", "a harbour at dusk"}, {"keep_alive", "15m"}};
  body.update(changes);
  return body;
}

struct RefusalCase {
  const char* name;
  const char* path;
  Json body;
  long status;
  // Only the beginning is compared, so the rest of the server's wording is left open.
  std::string error_start;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class StandInRefusal : public ModelStandIn, public testing::WithParamInterface<RefusalCase> {};

TEST_P(StandInRefusal, IsAJsonErrorObject) {
  net::Response response = post(GetParam().path, GetParam().body);
  EXPECT_EQ(response.status, GetParam().status);
  Json error = parse_json(response.body);
  // Has to be an ASSERT: get<std::string>() below would throw on an error of another type, and the
  // message would then not show the body.
  ASSERT_TRUE(error.is_object() && error.contains("error") && error["error"].is_string()) << response.body;
  // rfind with position 0 can match at the very start only, so a result of 0 means "starts with".
  EXPECT_EQ(error["error"].get<std::string>().rfind(GetParam().error_start, 0), 0u) << error["error"];
}

// The two image cases fail at different steps: one text is not Base64, the other decodes but is no
// picture. The format {"title"} becomes a JSON list, not an object. The pull with "stream" false
// is answered with status 500, whereas a streamed pull of an unknown model reports the failure
// inside its body, as a later test shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInRefusal,
    testing::Values(
        RefusalCase{"unknown_model", "/api/generate", generate_body({{"model", "llava"}}), 404, "model \"llava\" not found"},
        RefusalCase{"keep_alive_not_a_duration", "/api/embed", embed_body({{"keep_alive", "15 minutes"}}), 400,
                    "time: invalid duration"},
        RefusalCase{"keep_alive_of_another_type", "/api/generate", generate_body({{"keep_alive", true}}), 400,
                    "invalid duration"},
        RefusalCase{"stream_as_text", "/api/generate", generate_body({{"stream", "false"}}), 400,
                    "json: cannot unmarshal string"},
        RefusalCase{"format_neither_json_nor_schema", "/api/generate", generate_body({{"format", "yaml"}}), 400,
                    "invalid format"},
        RefusalCase{"format_a_list", "/api/generate", generate_body({{"format", {"title"}}}), 400, "invalid format"},
        RefusalCase{"image_not_base64", "/api/generate", generate_body({{"images", {"a picture"}}}), 400,
                    "illegal base64 data"},
        RefusalCase{"image_no_picture", "/api/generate", generate_body({{"images", {"dGV4dA=="}}}), 400,
                    "image: unknown format"},
        RefusalCase{"dimensions_not_whole", "/api/embed", embed_body({{"dimensions", 12.5}}), 400,
                    "json: cannot unmarshal number"},
        RefusalCase{"unknown_model_pulled_in_one_answer", "/api/pull", Json{{"model", "no-such-model"}, {"stream", false}},
                    500, "pull model manifest: file does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelStandIn, AcceptsWhatTheServerAccepts) {
  // Durations may be text with units, a bare "0", a number, negative ones included, or null, which
  // is what Json() gives.
  for (const Json& keep_alive : {Json("15m"), Json("1h30m"), Json("300ms"), Json("0"), Json(-1), Json(600), Json()})
    EXPECT_EQ(post("/api/embed", embed_body({{"keep_alive", keep_alive}})).status, 200) << keep_alive;
  // An empty text and null are accepted like "json"; an object is taken as a schema.
  for (const Json& format : {Json("json"), Json(""), Json(), Json{{"type", "object"}}})
    EXPECT_EQ(post("/api/generate", generate_body({{"format", format}})).status, 200) << format;
}

TEST_F(ModelStandIn, EmbeddingsHaveTheModelsDimensionUnlessFewerAreAsked) {
  // Each request has a single input text, so its vector is the first of "embeddings".
  auto first_vector = [&](const Json& body) {
    Json reply = parse_json(post("/api/embed", body).body);
    return reply["embeddings"][0].get<std::vector<double>>();
  };
  auto length = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum);
  };
  std::vector<double> full = first_vector(embed_body());
  EXPECT_EQ(full.size(), 768u);
  EXPECT_NEAR(length(full), 1.0, 1e-9);
  // Cutting a unit vector down to its first 256 components would normally leave it shorter than 1,
  // so a length of 1 shows that the shortened vector was scaled again.
  std::vector<double> shortened = first_vector(embed_body({{"dimensions", 256}}));
  ASSERT_EQ(shortened.size(), 256u);
  EXPECT_NEAR(length(shortened), 1.0, 1e-9);
  // The shortened vector points where the full one's first components do.
  EXPECT_GT(shortened[0] * full[0], 0);
  // Asking for more than the model has adds no padding, and 0 counts as no request: both give the
  // full 768.
  EXPECT_EQ(first_vector(embed_body({{"dimensions", 4096}})).size(), 768u);
  EXPECT_EQ(first_vector(embed_body({{"dimensions", 0}})).size(), 768u);
}

TEST_F(ModelStandIn, GenerateStreamsUnlessAskedForOneAnswer) {
  Json whole = parse_json(post("/api/generate", generate_body()).body);
  EXPECT_EQ(whole["done"], true);
  EXPECT_EQ(whole["done_reason"], "stop");

  Json streaming = generate_body();
  // The key must be erased, since generate_body sets "stream" to false and streaming is what
  // happens when it is absent.
  streaming.erase("stream");
  std::string body = post("/api/generate", streaming).body;
  std::string joined;
  Json last;
  // Walks through the body one line at a time; the condition sets end before the loop body uses
  // it. Text after the last line break would be skipped, so the test relies on every object ending
  // in one.
  for (size_t start = 0, end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
    last = parse_json(body.substr(start, end - start));
    joined += last["response"].get<std::string>();
  }
  EXPECT_EQ(last["done"], true);
  EXPECT_EQ(joined, whole["response"]);
}

TEST_F(ModelStandIn, PullOfAnUnknownModelFailsInItsStreamAndInstallsNothing) {
  // Without "stream" the pull is streamed, so the failure is looked for in the body and not in the
  // status.
  std::string body = post("/api/pull", Json{{"model", "no-such-model"}}).body;
  EXPECT_NE(body.find(R"({"error": "pull model manifest: file does not exist"})"), std::string::npos) << body;
  EXPECT_EQ(body.find("success"), std::string::npos);
  Json tags = client().request("/api/tags");
  // A name without a tag is listed with ":latest", as the pull of "embeddinggemma" in the exchange
  // tests shows, so that is the form a wrongly installed model would have.
  for (const auto& model : tags["models"]) EXPECT_NE(model["name"], "no-such-model:latest");
}

// However long an answer would still take, the stand-in gives it up once its
// client has closed the connection, as the real server does: a test that
// abandons a request leaves no answer behind, and a pull given up installs
// nothing.
struct AbandonedAnswerCase {
  const char* name;
  Json control;  // on top of an empty model list
  const char* method;
  const char* path;
  Json body;  // null: none
};

void PrintTo(const AbandonedAnswerCase& c, std::ostream* out) { *out << c.name; }

class StandInAbandoned : public ModelStandIn, public testing::WithParamInterface<AbandonedAnswerCase> {};

// Ten minutes, so that no answer can come to its own end while the test runs.
constexpr int LONG_WAIT_MS = 10 * 60 * 1000;

TEST_P(StandInAbandoned, StopsOnceTheClientCloses) {
  // Starting with no models lets the last check see whether an abandoned pull installed one.
  Json control{{"models", Json::array()}};
  control.update(GetParam().control);
  stand_in().control(control);
  // A null body is sent as no bytes at all; the text "null" would be a body of its own.
  std::string body = GetParam().body.is_null() ? "" : to_json_text(GetParam().body);
  std::string request = std::string(GetParam().method) + " " + GetParam().path + " HTTP/1.1\r\nHost: " +
                        stand_in().address() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  {
    testing_support::RawConversation connection(stand_in().port());
    connection.send(request);
    // The answer must have begun before the block ends and the connection object is destroyed;
    // otherwise the count of 0 below could be reached without anything having been given up.
    ASSERT_TRUE(testing_support::eventually([&] { return stand_in().answers_in_progress() == 1; }));
  }
  EXPECT_TRUE(testing_support::eventually([&] { return stand_in().answers_in_progress() == 0; }))
      << "the stand-in went on with an answer nobody reads";

  // Takes back every fault and delay the cases set, so that the next request is answered at once.
  stand_in().control({{"fail", "none"}, {"delay_ms", 0}, {"pull_delay_ms", 0}});
  EXPECT_EQ(client().request("/api/tags")["models"], Json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandInAbandoned,
    testing::Values(
        AbandonedAnswerCase{"delay_before_the_answer", {{"delay_ms", LONG_WAIT_MS}}, "GET", "/api/tags", nullptr},
        AbandonedAnswerCase{"trickle", {{"fail", "trickle"}, {"trickle_ms", LONG_WAIT_MS}}, "GET", "/api/tags",
                            nullptr},
        AbandonedAnswerCase{"endless", {{"fail", "endless"}}, "GET", "/api/tags", nullptr},
        AbandonedAnswerCase{"hang", {{"fail", "hang"}}, "GET", "/api/tags", nullptr},
        AbandonedAnswerCase{"streamed_pull", {{"pull_delay_ms", LONG_WAIT_MS}}, "POST", "/api/pull",
                            Json{{"model", "gemma3:4b"}}},
        AbandonedAnswerCase{"pull_in_one_answer", {{"pull_delay_ms", LONG_WAIT_MS}}, "POST", "/api/pull",
                            Json{{"model", "gemma3:4b"}, {"stream", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards the detection of closed connections: a socket that becomes readable during a wait may
// carry the next request and not the end, and those bytes must be neither lost nor taken for a
// close.
TEST_F(ModelStandIn, BytesArrivingDuringAWaitAreTheNextRequest) {
  // The second request comes while the first answer waits: it is no close,
  // and it is answered after the first.
  stand_in().control({{"delay_ms", 2000}});
  testing_support::RawConversation connection(stand_in().port());
  const std::string get = "GET /api/tags HTTP/1.1\r\nHost: " + stand_in().address() + "\r\n\r\n";
  connection.send(get);
  // The first request must have been received while the delay is 2000 ms; changing the delay
  // earlier could let it be answered without any wait.
  ASSERT_TRUE(stand_in().wait_for_requests(1));
  stand_in().control({{"delay_ms", 0}});
  connection.send(get);
  for (const char* which : {"first", "second"}) {
    std::string head = connection.receive_until("\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << which << ": " << head;
    // Reads on to the end of the tag list's JSON, so that the next round starts at the head of the
    // second answer.
    connection.receive_until("]}");
  }
  EXPECT_EQ(stand_in().requests().size(), 2u);
}

}  // namespace
}  // namespace kestrin::local_ai
