#include "app/http/request.hpp"

#include <cctype>

namespace kestrin::app::http {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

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

bool valid_version(std::string_view version, int& major) {
  if (version.rfind("HTTP/", 0) != 0) return false;
  std::string_view number = version.substr(5);
  size_t dot = number.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == number.size()) return false;
  for (size_t i = 0; i < number.size(); ++i)
    if (i != dot && !std::isdigit(static_cast<unsigned char>(number[i]))) return false;
  major = std::stoi(std::string(number.substr(0, dot)));
  return true;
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

HeadParse parse_request_head(std::string_view head) {
  constexpr size_t line_limit = 65536;
  constexpr size_t header_limit = 100;
  auto lines = split_lines(head);
  if (lines.empty() || lines.front().empty()) return {};
  std::string_view request_line = lines.front();
  if (request_line.size() > line_limit) return refuse(414, "Request-URI Too Long");
  auto words = split_words(request_line);
  if (words.size() != 3) return refuse(400, "Bad request syntax");
  int major = 0;
  if (!valid_version(words[2], major)) return refuse(400, "Bad request version");
  if (major >= 2) return refuse(505, "Invalid HTTP version");

  HttpRequest request;
  request.method = std::string(words[0]);
  request.target = std::string(words[1]);
  request.version = std::string(words[2]);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) break;
    if (line.size() > line_limit) return refuse(431, "Line too long");
    if ((line.front() == ' ' || line.front() == '\t') && !request.headers.empty()) {
      // A folded line continues the previous header.
      size_t start = line.find_first_not_of(" \t");
      request.headers.back().second.append(" ").append(line.substr(start == std::string_view::npos ? line.size() : start));
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return refuse(400, "Bad header line");
    std::string_view value = line.substr(colon + 1);
    size_t start = value.find_first_not_of(" \t");
    value = start == std::string_view::npos ? std::string_view() : value.substr(start);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    if (request.headers.size() > header_limit) return refuse(431, "Too many headers");
  }
  if (request.method != "GET" && request.method != "POST")
    return refuse(501, "Unsupported method ('" + request.method + "')");
  HeadParse result;
  result.request = std::move(request);
  return result;
}

}  // namespace kestrin::app::http
