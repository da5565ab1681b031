/*
 * Speaks HTTP/1.1 over plain loopback sockets, so that a test decides the exact bytes sent and
 * sees the answer's headers as they came. raw_exchange uses a new connection for each request,
 * while RawConversation keeps one open for sending and receiving in pieces. Both hand the
 * collected bytes to parse once reading ends. Reading ends when the peer closes or a receive times
 * out, so a server that keeps the connection open costs the whole time-out unless the request asks
 * for a close.
 */
#include "support/lib/raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace kestrin::testing_support {
namespace {

// Header names are compared without regard to case, as HTTP has them. The casts matter because
// tolower is undefined for negative char values.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Without the blank line that ends the headers, the result is a default RawResponse, so a closed
// or silent connection shows up as missing fields, not as an exception.
RawResponse parse(const std::string& raw) {
  RawResponse response;
  size_t end = raw.find("\r\n\r\n");
  if (raw.empty() || end == std::string::npos) return response;
  size_t line_end = raw.find("\r\n");
  response.status_line = raw.substr(0, line_end);
  // The code follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404.
  // Twelve characters is the shortest line that holds all three digits.
  if (response.status_line.size() >= 12) response.status = std::stoi(response.status_line.substr(9, 3));
  size_t position = line_end + 2;
  // The last header's line feed pair begins at end, so position then becomes end + 2 and the loop
  // stops. With no headers at all it starts there and never runs.
  while (position < end) {
    size_t next = raw.find("\r\n", position);
    std::string line = raw.substr(position, next - position);
    size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    // Only one space is dropped; further ones stay in the value.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    response.headers.emplace_back(line.substr(0, colon), value);
    position = next + 2;
  }
  // The body is kept as received: a chunked answer still contains its chunk sizes.
  response.body = raw.substr(end + 4);
  return response;
}

}  // namespace

std::optional<std::string> RawResponse::header(const std::string& name) const {
  // Of repeated headers the first wins; header_names lists the repeats as well, in order of
  // arrival.
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

std::vector<std::string> RawResponse::header_names() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

Json RawResponse::json() const { return parse_json(body); }

namespace {

// The caller owns the returned descriptor and must close it.
int connect_to(int port, int timeout_seconds) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // The limit holds for each receive, not for the whole answer, so a server that keeps trickling
  // bytes can take longer.
  timeval timeout{timeout_seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the test program. One call may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before reading everything
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

RawConversation::RawConversation(int port, int timeout_seconds) : fd_(connect_to(port, timeout_seconds)) {}
RawConversation::~RawConversation() { ::close(fd_); }
void RawConversation::send(const std::string& bytes) { send_all(fd_, bytes); }

// Returns the text up to and including end and keeps what came after it for the next call: with
// "AB;CD" received and ";" asked for, it returns "AB;" and keeps "CD". On a close or time-out it
// returns all it has, so the caller must check that end is there.
std::string RawConversation::receive_until(const std::string& end) {
  char buffer[65536];
  while (unread_.find(end) == std::string::npos) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    unread_.append(buffer, static_cast<size_t>(n));
  }
  size_t stop = unread_.find(end);
  std::string taken = unread_.substr(0, stop == std::string::npos ? std::string::npos : stop + end.size());
  unread_.erase(0, taken.size());
  return taken;
}

// Begins with what receive_until left over. If that call already took the status line and headers,
// they are no longer part of what is parsed here.
RawResponse RawConversation::answer() {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    unread_.append(buffer, static_cast<size_t>(n));
  }
  return parse(std::exchange(unread_, ""));
}

RawResponse raw_exchange(int port, const std::string& request, bool half_close, int timeout_seconds) {
  int fd = connect_to(port, timeout_seconds);
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before reading everything
    sent += static_cast<size_t>(n);
  }
  // Tells the server that the request is over, while the answer can still be read.
  if (half_close) ::shutdown(fd, SHUT_WR);
  std::string raw;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return parse(raw);
}

// Nothing is checked or escaped, so a test can write malformed targets and headers. The extra
// headers keep their order and follow Host.
static std::string request_text(const std::string& method, int port, const std::string& target,
                                 const Headers& extra, const std::string& body, bool length) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : extra) text += name + ": " + value + "\r\n";
  if (length) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

RawResponse http_get(int port, const std::string& target, const Headers& extra) {
  return raw_exchange(port, request_text("GET", port, target, extra, "", false));
}

RawResponse http_post(int port, const std::string& target, const std::string& body, const Headers& extra) {
  bool has_length = false;
  // A Content-Length given by the test, in whatever case, replaces the computed one, so it may
  // differ from the body's real size.
  for (const auto& header : extra)
    if (same_name(header.first, "Content-Length")) has_length = true;
  return raw_exchange(port, request_text("POST", port, target, extra, body, !has_length));
}

RawResponse post_json(int port, const std::string& target, const std::string& token, const std::string& body) {
  return http_post(port, target, body, {{"Content-Type", "application/json"}, {"X-Kestrin-Token", token}});
}

}  // namespace kestrin::testing_support
