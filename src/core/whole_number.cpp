/*
 * Reads a decimal integer from text, holding values that are too large at the 64-bit limits.
 */
#include "core/whole_number.hpp"

#include <limits>
#include <string>

#include "core/text.hpp"

namespace kestrin {

std::optional<std::int64_t> read_whole_number(std::string_view text, WholeNumberForm form) {
  std::string trimmed;
  if (form.surrounding_space) {
    trimmed = trim(text);
    // The view now points into `trimmed`, which must therefore outlive the loop.
    text = trimmed;
  }
  bool negative = false;
  if (form.sign && !text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  bool saturated = false;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tested before multiplying, so the arithmetic cannot overflow. Once saturated, the loop still
    // runs on, so that a later character that is no digit refuses the text.
    if (!saturated && value > (limit - digit) / 10) saturated = true;
    if (!saturated) value = value * 10 + digit;
  }
  if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : limit;
  return negative ? -value : value;
}

}  // namespace kestrin
