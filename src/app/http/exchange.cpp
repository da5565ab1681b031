/*
 * Builds the answers and writes them to the connection. The JSON and file answers share
 * header_set, which gives them the same protective headers, and they set answered_ before writing,
 * which the dispatcher reads to decide whether a default answer is still due. File answers are
 * streamed in chunks after their head, so errors must be found before the head leaves. Refusals
 * made before an Exchange exists are only composed here, as text for the caller to send.
 */
#include "app/http/exchange.hpp"

#include <filesystem>
#include <fstream>

#include "app/http/byte_range.hpp"
#include "app/http/guard.hpp"
#include "app/http/http_date.hpp"
#include "paths/paths.hpp"

namespace kestrin::app::http {
namespace {

// Pages may load only from this service, apart from data: images, and no site may frame them.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data:; media-src 'self'; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'";

std::string status_line(int status) {
  return "HTTP/1.0 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
}

// The match is case-sensitive, so ".JPG" falls through to application/octet-stream. The answer
// also carries nosniff, so a new kind of served file needs its own line here.
const char* content_type_for(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  if (extension == ".html") return "text/html";
  if (extension == ".js") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".jpg") return "image/jpeg";
  if (extension == ".mp4") return "video/mp4";
  return "application/octet-stream";
}

}  // namespace

std::string server_version() { return std::string("Kestrin/") + paths::VERSION; }

const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 414: return "Request-URI Too Long";
    case 416: return "Requested Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// `length` must equal the number of body bytes sent afterwards. The `extra` pairs are written as
// given, after the fixed headers, so their values must hold no line breaks. The empty line that
// ends the head is included.
std::string Exchange::header_set(int status, std::string_view content_type, std::uint64_t length,
                                 const ExtraHeaders& extra) {
  std::string head = status_line(status);
  head += "Server: " + server_version() + "\r\n";
  head += "Date: " + http_date_now() + "\r\n";
  head += "Content-Type: " + std::string(content_type) + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += "Cache-Control: no-store\r\n";
  head += "X-Content-Type-Options: nosniff\r\n";
  head += "Referrer-Policy: no-referrer\r\n";
  head += std::string("Content-Security-Policy: ") + CONTENT_SECURITY_POLICY + "\r\n";
  for (const auto& [name, value] : extra) head += name + ": " + value + "\r\n";
  head += "\r\n";
  return head;
}

void Exchange::send_headers(int status, std::string_view content_type, std::uint64_t length,
                            const ExtraHeaders& extra) {
  std::string head = header_set(status, content_type, length, extra);
  // Set before the write, so that an answer broken off by a failed write still counts as given and
  // no second head follows it.
  answered_ = true;
  connection_.write(head);
}

// On false the 403 has already been sent, and the caller must simply return.
bool Exchange::trusted(int port, const std::string& token, bool check_token) {
  auto refusal = guard_refusal(request_, port, token, check_token);
  if (refusal) json_error(*refusal, 403);
  return !refusal;
}

void Exchange::json_response(const Json& value, int status) { json_text_response(to_json_text(value), status); }

void Exchange::json_text_response(std::string_view body, int status) {
  // One write for head and body: the answer leaves in one piece.
  std::string answer = header_set(status, "application/json; charset=utf-8", body.size());
  answer += body;
  answered_ = true;
  connection_.write(answer);
}

void Exchange::file_response(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The error_code overloads turn a missing or unreadable file into a 404 instead of an exception.
  if (!fs::is_regular_file(file, error)) return json_error("Preview is not available yet", 404);
  std::uint64_t size = fs::file_size(file, error);
  if (error) return json_error("Preview is not available yet", 404);

  ByteRange range = parse_byte_range(request_.header("Range"), size);
  ExtraHeaders extra{{"Accept-Ranges", "bytes"}};
  int status = 200;
  std::uint64_t first = 0, length = size;
  switch (range.kind) {
    case ByteRange::Kind::malformed:
      return json_error("Invalid byte range", 416);
    case ByteRange::Kind::unsatisfiable:
      send_headers(416, "application/octet-stream", 0, {{"Content-Range", "bytes */" + std::to_string(size)}});
      return;
    case ByteRange::Kind::part:
      status = 206;
      first = range.first;
      // Both ends are inclusive: for a 1000-byte file, first 200 and last 499 give a length of 300
      // and "bytes 200-499/1000".
      length = range.last - range.first + 1;
      extra.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                              "/" + std::to_string(size));
      break;
    case ByteRange::Kind::whole:
      break;
  }
  // Opened before the head is sent, because a 404 is no longer possible once a 200 or 206 has gone
  // out.
  std::ifstream in(file, std::ios::binary);
  if (!in) return json_error("Preview is not available yet", 404);
  send_headers(status, content_type_for(file), length, extra);
  in.seekg(static_cast<std::streamoff>(first));
  std::string chunk(65536, '\0');
  while (length > 0 && in) {
    // The smaller of the two keeps a part from running past its last byte: 150000 bytes go out as
    // 65536, 65536 and 18928. Memory use stays at one chunk whatever the file's size.
    in.read(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(length, chunk.size())));
    // A read that hits the end of the file fails the stream but may still have delivered bytes;
    // gcount tells how many, and they are sent before the loop ends.
    auto got = static_cast<std::uint64_t>(in.gcount());
    if (got == 0) break;  // the file ended sooner than it said
    connection_.write(std::string_view(chunk.data(), got));
    length -= got;
  }
}

// Needs no Exchange or request, so the connection pool can use it when the head never parsed. The
// status line takes the standard phrase, while `reason` appears only in the body: 400 with "Bad
// request syntax" gives a 23-byte body, its newline included.
std::string protocol_refusal_text(int status, const std::string& reason) {
  std::string body = std::to_string(status) + " " + reason + "\n";
  std::string head = status_line(status);
  head += "Server: " + server_version() + "\r\n";
  head += "Date: " + http_date_now() + "\r\n";
  head += "Connection: close\r\n";
  head += "Content-Type: text/plain; charset=utf-8\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return head + body;
}

}  // namespace kestrin::app::http
