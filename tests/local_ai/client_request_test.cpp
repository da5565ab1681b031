#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "core/errors.hpp"
#include "local_ai/failure_messages.hpp"
#include "net/http_client.hpp"
#include "platform/conventions.hpp"
#include "stand_in_fixture.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/processes/environment_override.hpp"

namespace kestrin::local_ai {
namespace {

using namespace std::chrono_literals;

const std::string UNAVAILABLE = unavailable_message();

template <typename Call>
std::string service_failure_of(Call call) {
  try {
    call();
  } catch (const ServiceFailure& failure) {
    return failure.what();
  }
  return "(no ServiceFailure)";
}

class Request : public StandInTest {};

TEST_F(Request, GetCarriesTheJsonContentTypeAndNoBody) {
  Json reply = client().request("/api/tags");
  EXPECT_TRUE(reply.contains("models"));
  auto sent = stand_in().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_EQ(sent[0]["content_type"], "application/json");
  EXPECT_TRUE(sent[0]["body"].is_null());
}

TEST_F(Request, PostSendsThePayload) {
  Json payload{{"model", "embeddinggemma"}, {"input", "K\xC3\xBCste"}, {"keep_alive", "15m"}};
  Json reply = client().request("/api/embed", payload);
  EXPECT_TRUE(reply["embeddings"].is_array());
  auto sent = stand_in().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["content_type"], "application/json");
  EXPECT_EQ(to_json_text(sent[0]["body"]), to_json_text(payload));
}

TEST_F(Request, ErrorStatusShowsTheFirst400CharactersOfTheServersError) {
  std::string body;
  // Ten characters (eleven bytes) a piece, so a cut by bytes would show.
  auto piece = [](int n) { return "\xC3\xBC" + std::string("-error-") + std::to_string(n % 10) + "."; };
  for (int n = 0; n < 100; ++n) body += piece(n);
  stand_in().control({{"fail", "error-status"}, {"error_body", body}});
  std::string expected_start;
  for (int n = 0; n < 40; ++n) expected_start += piece(n);
  EXPECT_EQ(service_failure_of([&] { client().request("/api/tags"); }), "Local AI returned 500: " + expected_start);

  stand_in().control({{"error_status", 503}, {"error_body", "busy"}});
  EXPECT_EQ(service_failure_of([&] { client().request("/api/embed", Json::object()); }),
            "Local AI returned 503: busy");

  // A body that is no JSON error object (from a proxy, say) is shown as it is.
  stand_in().control({{"error_format", "text"}, {"error_body", "<html>busy</html>"}});
  EXPECT_EQ(service_failure_of([&] { client().request("/api/tags"); }), "Local AI returned 503: <html>busy</html>");
  stand_in().control({{"error_format", "json"}, {"error_body", body}});
  EXPECT_EQ(service_failure_of([&] { client().request("/api/tags"); }), "Local AI returned 503: " + expected_start);
}

// What the server says went wrong is what the user reads; the kind of the
// failure tells a refused request from a server that does not work.
struct StatusCase {
  int status;
  bool refusal;
  std::string message;
};

class ErrorStatus : public StandInTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(ErrorStatus, IsTheServersErrorTextOfTheRightKind) {
  stand_in().control({{"fail", "error-status"}, {"error_status", GetParam().status},
                      {"error_body", "model requires more system memory (5.4 GiB) than is available (2.1 GiB)"}});
  try {
    client().request("/api/generate", Json::object());
    FAIL() << "accepted";
  } catch (const RequestRefused& failure) {
    EXPECT_TRUE(GetParam().refusal) << failure.what();
    EXPECT_EQ(failure.what(), GetParam().message);
  } catch (const ServiceFailure& failure) {
    EXPECT_FALSE(GetParam().refusal) << failure.what();
    EXPECT_EQ(failure.what(), GetParam().message);
  }
}

const std::string SERVER_TEXT = "model requires more system memory (5.4 GiB) than is available (2.1 GiB)";
INSTANTIATE_TEST_SUITE_P(
    Statuses, ErrorStatus,
    testing::Values(StatusCase{400, true, "Local AI returned 400: " + SERVER_TEXT},
                    StatusCase{500, false, "Local AI returned 500: " + SERVER_TEXT},
                    // A model that is not installed: the user is told how to get it.
                    StatusCase{404, false,
                               "Local AI returned 404: " + SERVER_TEXT + " Run " + platform::setup_command() +
                                   " to download the local AI models."}),
    [](const auto& info) { return std::to_string(info.param.status); });

// Answers that never end, or end only after far more than any answer needs,
// are cut off at the limit instead of being held whole.
class OversizedReply : public StandInTest, public testing::WithParamInterface<const char*> {};

TEST_P(OversizedReply, IsRefusedAtTheLimit) {
  stand_in().control({{"fail", GetParam()}, {"huge_bytes", 100'000'000}});
  EXPECT_EQ(service_failure_of([&] { client().request("/api/embed", Json{{"model", "embeddinggemma"}, {"input", "x"}}); }),
            oversized_reply_message());
  EXPECT_NE(oversized_reply_message().find("16 MiB"), std::string::npos);

  // An answer of just the limit is read (a description, quick to decode).
  stand_in().control({{"fail", "huge-reply"}, {"huge_bytes", REPLY_LIMIT_BYTES}});
  Json reply = client().request("/api/generate", Json{{"model", "gemma3:4b"}, {"images", Json::array()}});
  EXPECT_GT(reply["response"].get_ref<const std::string&>().size(), REPLY_LIMIT_BYTES - 1000);
}

INSTANTIATE_TEST_SUITE_P(Modes, OversizedReply, testing::Values("huge-reply", "endless"));

TEST_F(Request, TricklingAnswerIsAnOutageAtItsTimeOut) {
  // Each byte comes long before the time-out; the whole answer never does.
  stand_in().control({{"fail", "trickle"}, {"trickle_ms", 50}});
  EXPECT_EQ(service_failure_of([&] { client().request("/api/tags", std::nullopt, 500ms); }), UNAVAILABLE);
}

TEST_F(Request, AbandonedRequestIsNoOutage) {
  stand_in().control({{"fail", "hang"}});
  ManualResetEvent abandon;
  auto call = std::async(std::launch::async, [&] { client().request("/api/tags", std::nullopt, 60s, &abandon); });
  ASSERT_TRUE(stand_in().wait_for_requests(1));
  abandon.set();
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  EXPECT_THROW(call.get(), net::Abandoned);
}

TEST_F(Request, ReplyThatIsNotJsonIsInvalidInputNotAnOutage) {
  stand_in().control({{"fail", "not-json"}});
  try {
    client().request("/api/tags");
    FAIL() << "accepted";
  } catch (const ServiceFailure& failure) {
    FAIL() << "taken for an outage: " << failure.what();
  } catch (const InvalidInput& error) {
    EXPECT_EQ(std::string(error.what()).find("Local AI"), std::string::npos);
  }
}

TEST_F(Request, AnswerPastTheTimeOutIsAnOutage) {
  stand_in().control({{"fail", "hang"}});
  EXPECT_EQ(service_failure_of([&] { client().request("/api/tags", std::nullopt, 500ms); }), UNAVAILABLE);
}

TEST_F(Request, StoppedServerIsAnOutage) {
  Client to_stopped = client();
  stand_in().stop();
  EXPECT_EQ(service_failure_of([&] { to_stopped.request("/api/tags"); }), UNAVAILABLE);
}

TEST(RequestWithoutServer, RefusedConnectionIsAnOutage) {
  Client nobody("127.0.0.1:" + std::to_string(testing_support::free_port()));
  EXPECT_EQ(service_failure_of([&] { nobody.request("/api/tags"); }), UNAVAILABLE);
  EXPECT_EQ(service_failure_of([&] { nobody.request("/api/embed", Json::object()); }), UNAVAILABLE);
}

// Proxy variables as libcurl reads them; WinHTTP never does.
testing_support::EnvironmentOverride proxy_variables(const std::string& proxy) {
  return testing_support::EnvironmentOverride({{"http_proxy", proxy}, {"HTTP_PROXY", proxy}, {"all_proxy", proxy},
                                               {"ALL_PROXY", proxy}, {"no_proxy", std::nullopt},
                                               {"NO_PROXY", std::nullopt}});
}

TEST_F(Request, IgnoresProxiesFromTheEnvironment) {
  // The "proxy" is a second stand-in: a request that went through it would
  // land in its log instead.
  testing_support::ModelStandInProcess proxy(KESTRIN_MODEL_STAND_IN);
  auto variables = proxy_variables("http://" + proxy.address());
  client().request("/api/tags");
  EXPECT_EQ(stand_in().requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace kestrin::local_ai
