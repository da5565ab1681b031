#include "catalog/search/stored_embedding.hpp"

#include <charconv>
#include <string>

#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the start of `text`, 0 when there is none;
// `integral` tells whether it has neither fraction nor exponent.
size_t json_number_length(std::string_view text, bool& integral) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (i >= text.size() || !is_digit(text[i])) return 0;
  if (text[i] == '0')
    ++i;
  else
    while (i < text.size() && is_digit(text[i])) ++i;
  integral = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (i >= text.size() || !is_digit(text[i])) return 0;
    while (i < text.size() && is_digit(text[i])) ++i;
    integral = false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !is_digit(text[i])) return 0;
    while (i < text.size() && is_digit(text[i])) ++i;
    integral = false;
  }
  return i;
}

// A flat array of numbers read with the correctly rounded from_chars, which
// gives what the JSON reader's strtod gives; false for anything unusual
// (including numbers beyond the range of a double), left to the reader.
bool read_number_array(std::string_view text, std::vector<double>& values) {
  size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && is_json_space(text[i])) ++i;
  };
  skip_space();
  if (i >= text.size() || text[i] != '[') return false;
  ++i;
  skip_space();
  if (i < text.size() && text[i] == ']') {
    ++i;
  } else {
    while (true) {
      skip_space();
      bool integral = false;
      size_t length = json_number_length(text.substr(i), integral);
      if (length == 0) return false;
      double value = 0;
      auto [end, error] = std::from_chars(text.data() + i, text.data() + i + length, value);
      if (error != std::errc() || end != text.data() + i + length) return false;
      // The reader keeps integers as integers: "-0" is the integer 0.
      if (integral && value == 0) value = 0;
      values.push_back(value);
      i += length;
      skip_space();
      if (i >= text.size()) return false;
      if (text[i] == ']') {
        ++i;
        break;
      }
      if (text[i] != ',') return false;
      ++i;
    }
  }
  skip_space();
  return i == text.size();
}

}  // namespace

std::optional<std::vector<double>> stored_embedding(const Json& column) {
  if (!column.is_string()) return std::nullopt;
  const auto& text = column.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  Json value;
  try {
    value = parse_json(text);
  } catch (const InvalidInput&) {
    return std::nullopt;
  }
  if (!value.is_array()) return std::nullopt;
  std::vector<double> vector;
  vector.reserve(value.size());
  for (const auto& component : value) {
    if (!component.is_number()) return std::nullopt;
    vector.push_back(component.get<double>());
  }
  return vector;
}

std::optional<std::vector<double>> stored_embedding_text(std::string_view text) {
  std::vector<double> values;
  values.reserve(text.size() / 8);
  if (read_number_array(text, values)) return values;
  return stored_embedding(Json(std::string(text)));
}

}  // namespace kestrin::catalog
