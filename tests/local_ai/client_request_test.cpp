#include <gtest/gtest.h>

#include <cstdlib>

#include "core/errors.hpp"
#include "local_ai/failure_messages.hpp"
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

TEST_F(Request, ErrorStatusShowsTheFirst400CharactersOfTheBody) {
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
