/*
 * Finds the end of a request head in a growing buffer, then parses the finished head into a
 * request. The scanner keeps its position between calls and settles on one final state. The parser
 * works on views into the head and copies text only into the resulting request; its first failing
 * check decides the refusal status.
 */
#include "app/http/request.hpp"

#include <algorithm>
#include <cctype>

namespace kestrin::app::http {
namespace {

// `std::tolower` is undefined for negative values, hence the casts to unsigned char.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The lines are views into `head`, which must outlive them. Text after the last LF counts as a
// line, but a final LF adds none: "a\r\n\r\n" gives "a" and an empty line.
std::vector<std::string_view> split_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < head.size()) {
    size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Runs of blanks count as one separator, and blanks at either end give no empty words.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

enum class VersionCheck { usable, malformed, unsupported };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/" then one digit, a dot and one digit: "HTTP/01.1" and "HTTP/1.10"
// are no versions at all. Only major version 1 is served.
VersionCheck check_version(std::string_view version) {
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !is_digit(version[5]) || version[6] != '.' ||
      !is_digit(version[7]))
    return VersionCheck::malformed;
  // The minor digit is not looked at: "HTTP/1.0" is usable, while "HTTP/2.0" is well formed but
  // unsupported.
  return version[5] == '1' ? VersionCheck::usable : VersionCheck::unsupported;
}

// A header name is a token: no spaces (a space before the colon is how
// requests are smuggled past proxies), no separators.
bool valid_header_name(std::string_view name) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.find(c) != std::string_view::npos;
  });
}

HeadParse refuse(int status, std::string reason) {
  HeadParse result;
  result.refusal_status = status;
  result.refusal_reason = std::move(reason);
  return result;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

std::size_t HttpRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                [&](const auto& header) { return equal_ignoring_case(header.first, name); }));
}

// The caller must pass the same bytes again with new ones appended, since the saved positions are
// offsets into them. Once a final state is reached, later calls return it without reading
// anything.
HeadScanner::State HeadScanner::scan(std::string_view received) {
  if (state_ != State::incomplete) return state_;
  const size_t end = std::min(received.size(), limit_);
  for (; checked_ < end; ++checked_) {
    char c = received[checked_];
    if (c == '\0') return state_ = State::malformed;
    if (c == '\r') {
      // The CR is left unexamined, so the next call starts on it again and can see the byte that
      // follows.
      if (checked_ + 1 == received.size()) return state_;  // its LF may be on the way
      if (received[checked_ + 1] != '\n') return state_ = State::malformed;
      continue;
    }
    if (c != '\n') continue;
    if (checked_ == 0 || received[checked_ - 1] != '\r') return state_ = State::malformed;
    // The line is empty when its CR stands where the line began. In "GET / HTTP/1.1\r\n\r\n" the
    // first LF is at 15 and sets the line start to 16; the second is at 17, and 17 - 1 equals 16,
    // so the head is 18 bytes long.
    bool empty_line = checked_ - 1 == line_start_;
    line_start_ = checked_ + 1;
    if (!empty_line) continue;
    length_ = checked_ + 1;
    // A length of 2 means that the very first line was only CR LF.
    return state_ = length_ == 2 ? State::empty : State::complete;
  }
  // A head ending exactly at the limit has already returned above. If no line has ended by now,
  // the line start is still 0, which is how the caller tells an overlong request line from
  // overlong headers.
  if (checked_ >= limit_) state_ = State::too_long;
  return state_;
}

HeadParse parse_request_head(std::string_view head) {
  constexpr size_t line_limit = 65536;
  constexpr size_t header_limit = 100;
  auto lines = split_lines(head);
  // Neither a request nor a refusal: the status stays 0, which tells the caller to send no answer.
  if (lines.empty() || lines.front().empty()) return {};
  std::string_view request_line = lines.front();
  if (request_line.size() > line_limit) return refuse(414, "Request-URI Too Long");
  auto words = split_words(request_line);
  if (words.size() != 3) return refuse(400, "Bad request syntax");
  switch (check_version(words[2])) {
    case VersionCheck::malformed: return refuse(400, "Bad request version");
    case VersionCheck::unsupported: return refuse(505, "Invalid HTTP version");
    case VersionCheck::usable: break;
  }

  HttpRequest request;
  request.method = std::string(words[0]);
  request.target = std::string(words[1]);
  request.version = std::string(words[2]);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) break;
    if (line.size() > line_limit) return refuse(431, "Line too long");
    // With no header before it, an indented line falls through to the name check and is refused,
    // as a blank cannot be part of a name.
    if ((line.front() == ' ' || line.front() == '\t') && !request.headers.empty()) {
      // A folded line continues the previous header.
      size_t start = line.find_first_not_of(" \t");
      // "X: a" followed by "  b" becomes the value "a b". A continuation of blanks only adds a
      // single space.
      request.headers.back().second.append(" ").append(line.substr(start == std::string_view::npos ? line.size() : start));
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !valid_header_name(line.substr(0, colon)))
      return refuse(400, "Bad header line");
    std::string_view value = line.substr(colon + 1);
    size_t start = value.find_first_not_of(" \t");
    value = start == std::string_view::npos ? std::string_view() : value.substr(start);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    // The 101st header is refused. Folded lines add to a value, not to this count.
    if (request.headers.size() > header_limit) return refuse(431, "Too many headers");
  }
  // Checked after the headers, so a malformed header line gives 400 even when the method is
  // unsupported. The comparison is exact: "get" is refused.
  if (request.method != "GET" && request.method != "POST")
    return refuse(501, "Unsupported method ('" + request.method + "')");
  // Bodies are framed by Content-Length only: a chunked body read as an
  // empty one would run the route with something other than what was sent.
  if (request.header_count("Transfer-Encoding") > 0) return refuse(501, "Transfer-Encoding is not supported");
  HeadParse result;
  result.request = std::move(request);
  return result;
}

}  // namespace kestrin::app::http
