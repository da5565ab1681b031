// Nesting depth: a text may not choose how deep the reader goes, and no value
// built in code can make the writer exhaust the stack.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.hpp"
#include "core/json.hpp"

namespace kestrin {
namespace {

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

TEST(JsonDepth, WriterWritesValuesOfAnyDepth) {
  constexpr int depth = 10000;
  Json value = 1;
  for (int i = 0; i < depth; ++i) {
    Json outer = (i % 2) ? Json::array() : Json::object();
    if (outer.is_array()) outer.push_back(std::move(value));
    else outer["k"] = std::move(value);
    value = std::move(outer);
  }
  std::string text = to_json_text(value);
  EXPECT_EQ(text.size(), depth / 2 * std::string("{\"k\": []}").size() + 1);
  EXPECT_EQ(text.substr(0, 10), "[{\"k\": [{\"");
  EXPECT_EQ(to_json_text(value, {.indent = 1}).find("[\n {\n  \"k\": [\n   {"), 0u);
}

TEST(JsonDepth, WriterKeepsItemOrderAndSeparatorsAcrossLevels) {
  Json value = parse_json(R"({"a": [1, {"b": [], "c": {}}, [2, [3]]], "d": "e"})");
  EXPECT_EQ(to_json_text(value), R"({"a": [1, {"b": [], "c": {}}, [2, [3]]], "d": "e"})");
  EXPECT_EQ(to_json_text(value, {.indent = 2}),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": [],\n      \"c\": {}\n    },\n    [\n      2,\n      [\n"
            "        3\n      ]\n    ]\n  ],\n  \"d\": \"e\"\n}");
}

}  // namespace
}  // namespace kestrin
