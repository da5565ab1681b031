/*
 * Feeds the same texts to two readers of stored vectors and requires equal results:
 * stored_embedding_text takes the raw text, stored_embedding a Json value holding it. An array of
 * numbers gives a vector, and other input gives nullopt, which is not the same as the empty vector
 * of "[]".
 */
#include "catalog/search/stored_embedding.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrin::catalog {
namespace {

using Vector = std::vector<double>;

struct Case {
  const char* text;
  std::optional<Vector> expected;
};

TEST(StoredEmbedding, FastReaderGivesWhatTheJsonReaderGives) {
  const std::vector<Case> cases = {
      {"[0.1, -0.25, 3e-2, 1E+2, 7]", Vector{0.1, -0.25, 0.03, 100, 7}},
      {" \n[ 1 ,2\t] \r", Vector{1, 2}},
      {"[]", Vector{}},
      {"[ ]", Vector{}},
      {"[0.30000000000000004, 0.3]", Vector{0.30000000000000004, 0.3}},
      {"[18446744073709551615, 18446744073709551616, -9223372036854775809]",
       Vector{18446744073709551615.0, 18446744073709551616.0, -9223372036854775809.0}},
      {"[1e-400]", Vector{0}},  // below the smallest double: the reader gives 0
      {"[4.9e-324]", Vector{4.9e-324}},
      {"", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
      {"[1,]", std::nullopt},
      {"[01]", std::nullopt},
      {"[.5]", std::nullopt},
      {"[1.]", std::nullopt},
      {"[+1]", std::nullopt},
      {"[1e999]", std::nullopt},  // beyond a double
      {"[NaN]", std::nullopt},
      {"[true]", std::nullopt},
      {"[1, \"2\"]", std::nullopt},
      {"[1, [2]]", std::nullopt},
      {"[1] x", std::nullopt},
      {"[1", std::nullopt},
  };
  for (const auto& test : cases) {
    auto fast = stored_embedding_text(test.text);
    // Json(test.text) makes a JSON string holding the text; it does not parse it.
    auto general = stored_embedding(Json(test.text));
    EXPECT_EQ(fast, test.expected) << test.text;
    EXPECT_EQ(general, test.expected) << test.text;
  }
}

TEST(StoredEmbedding, MinusZeroStaysAnIntegerZeroUnlessWrittenAsAFraction) {
  // The unary plus turns each lambda into a plain function pointer, giving both the one type that
  // the list needs.
  for (auto reader : {+[](const char* text) { return stored_embedding_text(text); },
                      +[](const char* text) { return stored_embedding(Json(text)); }}) {
    auto values = *reader("[-0, -0.0, -0e1]");
    // An integer has no negative zero, so "-0" loses its sign. The test asks for the sign bit
    // because -0.0 == 0.0 is true.
    EXPECT_FALSE(std::signbit(values[0]));
    EXPECT_TRUE(std::signbit(values[1]));
    EXPECT_TRUE(std::signbit(values[2]));
  }
}

TEST(StoredEmbedding, OnlyTextsHoldVectors) {
  EXPECT_FALSE(stored_embedding(Json(nullptr)));
  EXPECT_FALSE(stored_embedding(Json(5)));
  EXPECT_FALSE(stored_embedding(Json::array({1, 2})));
}

}  // namespace
}  // namespace kestrin::catalog
