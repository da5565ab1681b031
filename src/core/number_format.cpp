/*
 * Turns doubles into text and rounds them, both by way of std::to_chars, so the result does not
 * depend on the locale.
 */
#include "core/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kestrin {

std::string shortest_decimal(double value) {
  if (!std::isfinite(value)) throw std::domain_error("not a finite number");
  // Scientific form gives the shortest digits and the exponent; the layout
  // (fixed or exponent) is then chosen the way Python's repr chooses it.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  bool negative = text.front() == '-';
  if (negative) text.erase(0, 1);
  auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  // For 0.362 the text is "3.62e-01": the digits become "362", the exponent -1 and point 0, so the
  // layout below gives "0." followed by the digits.
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  // 1e16 has point 17 and 1e-05 has point -4, so both take the exponent form; 0.0001, with point
  // -3, is still written out.
  if (point > 16 || point < -3) {
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1, std::string::npos);
    out += exponent < 0 ? "e-" : "e+";
    int magnitude = std::abs(exponent);
    if (magnitude < 10) out += "0";
    out += std::to_string(magnitude);
  } else if (point <= 0) {
    out.append("0.").append(static_cast<size_t>(-point), '0').append(digits);
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // Zeros fill the gap up to the point: 1500 has digits "15" and point 4, so it becomes
    // "1500.0".
    out.append(digits).append(static_cast<size_t>(point) - digits.size(), '0').append(".0");
  } else {
    out.append(digits, 0, static_cast<size_t>(point)).append(".").append(digits, static_cast<size_t>(point));
  }
  return out;
}

double round_decimals(double value, int places) {
  if (!std::isfinite(value)) return value;
  char buffer[512];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
  // Too many places for the buffer leave the value unrounded instead of failing.
  if (written.ec != std::errc()) return value;
  double rounded = 0;
  std::from_chars(buffer, written.ptr, rounded);
  return rounded;
}

}  // namespace kestrin
