/*
 * Pins down the exact text that to_json_text produces: a table of single values in the compact
 * style, then the indented style, refused numbers and very deep nesting. The output is compared
 * character by character, so a change of spacing, number format or escaping fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json.hpp"

namespace kestrin {
namespace {

struct WriterCase {
  const char* name;
  Json value;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriterCase.
void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class JsonWriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(JsonWriterTest, WritesHouseStyle) { EXPECT_EQ(to_json_text(GetParam().value), GetParam().text); }

// Floats switch to an exponent at both ends: 0.0001 stays fixed but 1e-05 does not, and 1e16
// becomes 1e+16. Strings with an explicit length keep a NUL byte inside them. The last argument
// turns each name into part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterTest,
    testing::Values(
        WriterCase{"members_in_insertion_order", Json{{"z", 1}, {"a", 2}, {"m", nullptr}}, R"({"z": 1, "a": 2, "m": null})"},
        WriterCase{"nested_separators", Json{{"a", Json::array({1, true, false})}, {"b", Json::object()}},
                   R"({"a": [1, true, false], "b": {}})"},
        WriterCase{"empty_array", Json::array(), "[]"},
        WriterCase{"integral_float_keeps_point", 5.0, "5.0"},
        WriterCase{"negative_zero", -0.0, "-0.0"},
        WriterCase{"small_float_exponent", 1e-05, "1e-05"},
        WriterCase{"ten_thousandth_stays_fixed", 0.0001, "0.0001"},
        WriterCase{"large_float_exponent", 1e16, "1e+16"},
        WriterCase{"sixteen_digits_fixed", 1234567890123456.0, "1234567890123456.0"},
        WriterCase{"shortest_round_trip", 0.1 + 0.2, "0.30000000000000004"},
        WriterCase{"fraction", 13.75, "13.75"},
        WriterCase{"mantissa_with_exponent", 1.5e-07, "1.5e-07"},
        WriterCase{"negative_integer", -42, "-42"},
        WriterCase{"unsigned_max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        WriterCase{"ascii_escapes", "q\"b\\n\n\r\t\b\f", R"("q\"b\\n\n\r\t\b\f")"},
        WriterCase{"control_and_delete", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        WriterCase{"non_ascii_lowercase_hex", "Stra\xc3\x9f" "e \xe2\x80\xa6", R"("Stra\u00dfe \u2026")"},
        WriterCase{"surrogate_pair", "\xf0\x9f\x8e\xac", R"("\ud83c\udfac")"},
        WriterCase{"invalid_utf8_replaced", std::string("a\xff" "b"), R"("a\ufffdb")"},
        WriterCase{"truncated_sequence_at_end", std::string("ab\xe2\x80", 4), R"("ab\ufffd")"},
        WriterCase{"nul_between_runs", std::string("a\0b", 3), R"("a\u0000b")"},
        WriterCase{"slash_not_escaped", "a/b", R"("a/b")"},
        WriterCase{"non_ascii_key", Json{{"\xc3\xa9", 1}}, R"({"\u00e9": 1})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonWriter, IndentedLayoutForFilesMeantForPeople) {
  Json value{{"url", "https://example.invalid/a.zip"}, {"sha256", "ab"}};
  EXPECT_EQ(to_json_text(value, {.indent = 2}),
            "{\n  \"url\": \"https://example.invalid/a.zip\",\n  \"sha256\": \"ab\"\n}");
}

TEST(JsonWriter, RefusesNumbersJsonCannotHold) {
  EXPECT_THROW(to_json_text(std::nan("")), std::domain_error);
  // The infinity sits inside an array to show that nested values are checked too.
  EXPECT_THROW(to_json_text(Json::array({std::numeric_limits<double>::infinity()})), std::domain_error);
}

// No value built in code can make the writer exhaust the stack.
TEST(JsonDepth, WriterWritesValuesOfAnyDepth) {
  constexpr int depth = 10000;
  Json value = 1;
  for (int i = 0; i < depth; ++i) {
    // Even steps wrap the value in an object and odd ones in an array. The last step, 9999, is
    // odd, so the outermost level is an array.
    Json outer = (i % 2) ? Json::array() : Json::object();
    if (outer.is_array()) outer.push_back(std::move(value));
    else outer["k"] = std::move(value);
    value = std::move(outer);
  }
  std::string text = to_json_text(value);
  // Each of the 5000 pairs of levels adds the 9 characters of {"k": []}, and the innermost 1 adds
  // one more: 45001.
  EXPECT_EQ(text.size(), depth / 2 * std::string("{\"k\": []}").size() + 1);
  EXPECT_EQ(text.substr(0, 10), "[{\"k\": [{\"");
  // A find result of 0 means that the text starts this way. Indentation grows by one space a
  // level, so the whole text is about 100 million characters.
  EXPECT_EQ(to_json_text(value, {.indent = 1}).find("[\n {\n  \"k\": [\n   {"), 0u);
}

TEST(JsonDepth, WriterKeepsItemOrderAndSeparatorsAcrossLevels) {
  Json value = parse_json(R"({"a": [1, {"b": [], "c": {}}, [2, [3]]], "d": "e"})");
  EXPECT_EQ(to_json_text(value), R"({"a": [1, {"b": [], "c": {}}, [2, [3]]], "d": "e"})");
  // Empty containers stay on one line as [] and {} even when indented.
  EXPECT_EQ(to_json_text(value, {.indent = 2}),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": [],\n      \"c\": {}\n    },\n    [\n      2,\n      [\n"
            "        3\n      ]\n    ]\n  ],\n  \"d\": \"e\"\n}");
}

}  // namespace
}  // namespace kestrin
