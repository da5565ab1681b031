/*
 * Runs read_whole_number over a table of texts, each paired with a form and either the expected
 * value or no value. The parameterised fixture turns each row into a test of its own, and PrintTo
 * supplies the row's printed form. Together the rows fix two different outcomes: a malformed text
 * gives no value, while a well-formed number too large for 64 bits gives the nearest limit.
 */
#include "core/whole_number.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string_view>

namespace kestrin {
namespace {

struct WholeNumberCase {
  const char* text;
  WholeNumberForm form;
  std::optional<std::int64_t> expected;
};

// The text in quotes, with control and non-ASCII bytes as \xNN, so that
// each case has a readable name of its own.
void PrintTo(const WholeNumberCase& c, std::ostream* out) {
  static const char* hex = "0123456789ABCDEF";
  *out << '"';
  // The bytes are read as unsigned, since a negative char would index hex out of range. Byte 0xC2
  // gives 0xC2 >> 4 = 12 and 0xC2 & 15 = 2, printed as C2.
  for (unsigned char byte : std::string_view(c.text)) {
    if (byte < 0x20 || byte >= 0x7f) *out << "\\x" << hex[byte >> 4] << hex[byte & 15];
    else *out << byte;
  }
  *out << '"' << (c.form.sign ? "" : " digits only");
}

class WholeNumber : public testing::TestWithParam<WholeNumberCase> {};

// With this form "+1" and " 1" give no value, although the default form reads "  +42\t" as 42.
constexpr WholeNumberForm DIGITS_ONLY{.sign = false, .surrounding_space = false};
constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
constexpr auto MIN = std::numeric_limits<std::int64_t>::min();

TEST_P(WholeNumber, ReadsAsExpected) {
  const auto& c = GetParam();
  // Comparing the optionals themselves keeps a refused text distinct from one that reads as 0.
  EXPECT_EQ(read_whole_number(c.text, c.form), c.expected) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeNumber,
    testing::Values(WholeNumberCase{"48765", {}, 48765}, WholeNumberCase{"  +42\t", {}, 42},
                    WholeNumberCase{"-1", {}, -1}, WholeNumberCase{"0007", {}, 7},
                    WholeNumberCase{"\u00a012\u2003", {}, 12},  // Unicode white space is trimmed too
                    WholeNumberCase{"", {}, std::nullopt}, WholeNumberCase{"+", {}, std::nullopt},
                    WholeNumberCase{"ten", {}, std::nullopt}, WholeNumberCase{"1.0", {}, std::nullopt},
                    WholeNumberCase{"1e3", {}, std::nullopt}, WholeNumberCase{"1 2", {}, std::nullopt},
                    WholeNumberCase{"--1", {}, std::nullopt}, WholeNumberCase{"\u0661", {}, std::nullopt},
                    WholeNumberCase{"99999999999999999999999", {}, MAX},
                    WholeNumberCase{"-99999999999999999999999", {}, MIN},
                    WholeNumberCase{"9223372036854775807", {}, MAX},
                    WholeNumberCase{"11435", DIGITS_ONLY, 11435}, WholeNumberCase{"+1", DIGITS_ONLY, std::nullopt},
                    WholeNumberCase{" 1", DIGITS_ONLY, std::nullopt}));

}  // namespace
}  // namespace kestrin
