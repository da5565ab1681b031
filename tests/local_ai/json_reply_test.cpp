/*
 * Checks that decode_json_reply turns text which is not JSON, or has numbers outside the range of
 * a double, into an InvalidInput with a readable message, and leaves valid replies as they are.
 */
#include "local_ai/json_reply.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace kestrin::local_ai {
namespace {

class ReplyThatIsNotJson : public testing::TestWithParam<const char*> {};

TEST_P(ReplyThatIsNotJson, IsInvalidInputWithTheReadersMessage) {
  try {
    decode_json_reply(GetParam());
    FAIL() << "decoded";
  } catch (const InvalidInput& error) {
    std::string message = error.what();
    EXPECT_FALSE(message.empty());
    // nlohmann::json starts its exception texts with this tag, which must not reach the user.
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyThatIsNotJson,
                         testing::Values("", "not json", "{\"a\": ", "[NaN]", "[1e999]", "[-1e999]"));

TEST(DecodeJsonReply, KeepsValidReplies) {
  // 1e308 is still below the largest double of about 1.8e308, whereas the 1e999 refused above is
  // not.
  EXPECT_EQ(decode_json_reply(R"({"embeddings": [[1e308, -2]]})")["embeddings"][0][0], 1e308);
}

}  // namespace
}  // namespace kestrin::local_ai
