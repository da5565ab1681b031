#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/json.hpp"

namespace kestrin {
namespace {

// Text that is not JSON, whatever the reason, is InvalidInput: replies of the
// model server and request bodies rely on that.
class ReplyThatIsNotJson : public testing::TestWithParam<const char*> {};

TEST_P(ReplyThatIsNotJson, IsInvalidInputWithTheReadersMessage) {
  try {
    parse_json(GetParam());
    FAIL() << "decoded";
  } catch (const InvalidInput& error) {
    std::string message = error.what();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyThatIsNotJson,
                         testing::Values("", "not json", "{\"a\": ", "[NaN]", "[1e999]", "[-1e999]"));

TEST(JsonReader, KeepsLargeButFiniteNumbers) {
  EXPECT_EQ(parse_json(R"({"embeddings": [[1e308, -2]]})")["embeddings"][0][0], 1e308);
}

}  // namespace
}  // namespace kestrin
