#include <gtest/gtest.h>

#include "local_ai/failure_messages.hpp"

#include "core/errors.hpp"
#include "local_ai/health.hpp"
#include "local_ai/health_route.hpp"
#include "stand_in_fixture.hpp"
#include "support/lib/http/free_port.hpp"

namespace kestrin::local_ai {
namespace {

using namespace std::chrono_literals;

struct TagsCase {
  const char* name;
  Json models;  // the stand-in's list; null = a reply without "models"
  const char* health;
};

// Lets GoogleTest name the case in its output where it would otherwise dump the struct's bytes.
void PrintTo(const TagsCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface and not TestWithParam: StandInTest already derives from testing::Test, and
// TestWithParam would bring in that base a second time.
class HealthOfTags : public StandInTest, public testing::WithParamInterface<TagsCase> {};

TEST_P(HealthOfTags, GivesTheReachableShape) {
  stand_in().control({{"models", GetParam().models}});
  EXPECT_EQ(to_json_text(client().health()), GetParam().health);
}

// The bare name "embeddinggemma" is satisfied by itself or by its ":latest" tag but not by ":2b",
// while "gemma3:4b" needs exactly that tag. "missing" keeps the order vision model, then embedding
// model. "models" is sorted with duplicates dropped: "b" is given twice and shown once, "Z" comes
// before "a", and the accented name comes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthOfTags,
    testing::Values(
        TagsCase{"embedding_model_with_latest_tag", {"gemma3:4b", "embeddinggemma:latest"},
                 R"({"ready": true, "missing": [], "models": ["embeddinggemma:latest", "gemma3:4b"]})"},
        TagsCase{"plain_names", {"embeddinggemma", "gemma3:4b"},
                 R"({"ready": true, "missing": [], "models": ["embeddinggemma", "gemma3:4b"]})"},
        TagsCase{"other_models_only", {"other-vision:2b", "text-embed:latest"},
                 R"({"ready": false, "missing": ["gemma3:4b", "embeddinggemma"], )"
                 R"("models": ["other-vision:2b", "text-embed:latest"]})"},
        TagsCase{"vision_model_only", {"gemma3:4b"},
                 R"({"ready": false, "missing": ["embeddinggemma"], "models": ["gemma3:4b"]})"},
        TagsCase{"other_tags_of_the_same_models", {"gemma3:latest", "gemma3", "embeddinggemma:2b"},
                 R"({"ready": false, "missing": ["gemma3:4b", "embeddinggemma"], )"
                 R"("models": ["embeddinggemma:2b", "gemma3", "gemma3:latest"]})"},
        TagsCase{"each_once_in_code_point_order",
                 {"b", "\xC3\xA9t\xC3\xA9", "Z", "a", "b", "gemma3:4b", "embeddinggemma:latest"},
                 R"({"ready": true, "missing": [], "models": ["Z", "a", "b", "embeddinggemma:latest", "gemma3:4b", )"
                 R"("\u00e9t\u00e9"]})"},
        TagsCase{"no_model_list", nullptr,
                 R"({"ready": false, "missing": ["gemma3:4b", "embeddinggemma"], "models": []})"},
        TagsCase{"empty_model_list", Json::array(),
                 R"({"ready": false, "missing": ["gemma3:4b", "embeddinggemma"], "models": []})"}),
    [](const auto& info) { return std::string(info.param.name); });

class Health : public StandInTest {};

TEST_F(Health, AsksTheTagsWithTheJsonContentType) {
  client().health();
  auto sent = stand_in().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(to_json_text(sent[0]),
            R"({"method": "GET", "path": "/api/tags", "content_type": "application/json", "body": null})");
}

TEST(HealthWithoutServer, GivesTheUnreachableShape) {
  // No server is started behind this port, so the connection itself fails.
  Client nobody("127.0.0.1:" + std::to_string(testing_support::free_port()));
  EXPECT_EQ(to_json_text(nobody.health()),
            R"({"ready": false, "missing": ["gemma3:4b", "embeddinggemma"], )"
            R"("error": ")" + local_ai::unavailable_message() + R"("})");
}

TEST_F(Health, ErrorStatusGivesTheUnreachableShape) {
  stand_in().control({{"fail", "error-status"}, {"error_body", "overloaded"}});
  EXPECT_EQ(to_json_text(client().health()),
            R"({"ready": false, "missing": ["gemma3:4b", "embeddinggemma"], )"
            R"("error": "Local AI returned 500: overloaded"})");
}

TEST_F(Health, ServerThatDoesNotAnswerInTimeIsUnreachable) {
  stand_in().control({{"fail", "hang"}});
  // Only the health time-out is shortened, so the hanging server costs the test about half a
  // second.
  Json health = client({.health = 500ms}).health();
  EXPECT_EQ(health["ready"], false);
  EXPECT_EQ(health["error"], unavailable_message());
}

TEST_F(Health, OtherFailuresReachTheCaller) {
  stand_in().control({{"fail", "not-json"}});
  // An answer that cannot be read is not reported as an unreachable server: the exception passes
  // through health().
  EXPECT_THROW(client().health(), InvalidInput);

  // Sets "fail" back to none so that the crafted reply is what the client gets: a model list whose
  // one entry has a "size" but no "name". The reply after it is a list where an object is needed.
  stand_in().control({{"fail", "none"}, {"tags_reply", {{"models", {{{"size", 1}}}}}}});
  EXPECT_THROW(client().health(), InvalidInput);
  stand_in().control({{"tags_reply", Json::array()}});
  EXPECT_THROW(client().health(), InvalidInput);
}

TEST_F(Health, RouteBodyNamesTheAppTheHealthAndTheTools) {
  EXPECT_EQ(to_json_text(health_route_body(client(), true)),
            R"({"app": "Kestrin", "ai": {"ready": true, "missing": [], )"
            R"("models": ["embeddinggemma:latest", "gemma3:4b"]}, "ffmpeg": true})");
  // With the server gone the route still builds a body, and only its "ai" part tells of the
  // outage. The "ffmpeg" value is the flag passed in and does not depend on the server.
  stand_in().stop();
  Json body = health_route_body(client(), false);
  EXPECT_EQ(body["ai"]["ready"], false);
  EXPECT_EQ(body["ffmpeg"], false);
}

}  // namespace
}  // namespace kestrin::local_ai
