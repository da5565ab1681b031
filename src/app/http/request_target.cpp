/*
 * Splits a request target into its path and a decoded query. split_target cuts the query at "&"
 * and "=" before decode_form_component sees the pieces, so an escaped separator stays part of its
 * name or value. Decoding gathers raw bytes and repairs the UTF-8 only at the end, because one
 * character can be spread over several escapes.
 */
#include "app/http/request_target.hpp"

#include "core/text.hpp"

namespace kestrin::app::http {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string decode_form_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // For "%2B" this gives 2 * 16 + 11 = 43, a "+" that stays a plus, since the loop then skips
      // both digits.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;  // a stray "%" stays as it is
    }
  }
  return to_valid_utf8(bytes);
}

RequestTarget split_target(std::string_view target) {
  RequestTarget result;
  size_t question = target.find('?');
  result.path = std::string(target.substr(0, question));
  if (question == std::string_view::npos) return result;
  std::string_view query = target.substr(question + 1);
  size_t start = 0;
  // Without a further "&", end is query.size() and start passes it, which ends the loop. A
  // trailing "&" costs one more turn with an empty pair.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    if (!pair.empty()) {
      size_t equals = pair.find('=');
      std::string name = decode_form_component(pair.substr(0, equals));
      std::string value = equals == std::string_view::npos ? "" : decode_form_component(pair.substr(equals + 1));
      result.query.emplace(std::move(name), std::move(value));  // emplace keeps the first
    }
    start = end + 1;
  }
  return result;
}

}  // namespace kestrin::app::http
