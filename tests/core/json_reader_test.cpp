#include <gtest/gtest.h>

#include <string>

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

TEST(JsonReader, KeepsIntegersApartFromFloats) {
  Json value = parse_json(R"({"a": 100, "b": 100.0, "c": -3, "d": 1e2})");
  EXPECT_TRUE(value["a"].is_number_integer());
  EXPECT_TRUE(value["b"].is_number_float());
  EXPECT_TRUE(value["c"].is_number_integer());
  EXPECT_TRUE(value["d"].is_number_float());
}

TEST(JsonReader, RoundTripsThroughTheWriter) {
  std::string text = R"({"b": [1, 2.5, "\u00e9\ud83c\udfac"], "a": {"x": null}})";
  EXPECT_EQ(to_json_text(parse_json(text)), text);
}

TEST(JsonReader, FaultIsInvalidInputWithTheReadersDescription) {
  try {
    parse_json("{\"a\": ");
    FAIL() << "no failure";
  } catch (const InvalidInput& error) {
    std::string message = error.what();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
  }
  EXPECT_THROW(parse_json(""), InvalidInput);
  EXPECT_THROW(parse_json("NaN"), InvalidInput);
}

// A text may not choose how deep the reader goes.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\": ";
  return text + "1" + std::string(depth, '}');
}

TEST(JsonDepth, ReaderAcceptsTheLimitAndRefusesOneLevelMore) {
  for (auto make : {nested_arrays, nested_objects}) {
    EXPECT_NO_THROW(parse_json(make(JSON_DEPTH_LIMIT)));
    EXPECT_THROW(parse_json(make(JSON_DEPTH_LIMIT + 1)), InvalidInput);
  }
  // Open brackets alone are refused at the limit, before the end of the text.
  try {
    parse_json(std::string(100000, '['));
    FAIL() << "read";
  } catch (const InvalidInput& error) {
    EXPECT_EQ(std::string(error.what()), "JSON text nested deeper than 512 levels");
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(parse_json("[\"" + std::string(1000, '[') + "\"]")[0].get<std::string>().size(), 1000u);
}

}  // namespace
}  // namespace kestrin
