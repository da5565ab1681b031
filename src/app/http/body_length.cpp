/*
 * Reads the announced body length by trimming blanks, refusing what is not all digits, and adding
 * up the digits against the limit.
 */
#include "app/http/body_length.hpp"

#include <algorithm>
#include <string_view>

#include "core/errors.hpp"
#include "core/text.hpp"

namespace kestrin::app::http {
namespace {

bool digits_only(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::size_t announced_body_length(const HttpRequest& request, std::size_t limit) {
  auto header = request.header("Content-Length");
  if (!header) return 0;
  if (request.header_count("Content-Length") > 1) throw InvalidInput("Content-Length is given more than once.");
  std::string_view text = *header;
  // For a blank value the search gives npos, so min removes everything; below, npos + 1 wraps to
  // 0, and the empty text then fails digits_only.
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  text.remove_suffix(text.size() - (text.find_last_not_of(" \t") + 1));
  if (text.size() > 1 && text.front() == '-' && digits_only(text.substr(1))) throw InvalidInput("Request is too large");
  if (!digits_only(text))
    throw InvalidInput("Content-Length must be a whole number, not '" + to_valid_utf8(*header) + "'.");
  // Leading zeros aside, more digits than the limit has is beyond it.
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
  std::size_t length = 0;
  for (char c : text) {
    length = length * 10 + static_cast<std::size_t>(c - '0');
    // Tested after each digit, so a long number stops early instead of overflowing: with limit
    // 20000, "20001" fails at its fifth digit.
    if (length > limit) throw InvalidInput("Request is too large");
  }
  return length;
}

}  // namespace kestrin::app::http
