/*
 * Speaks HTTP/1.1 to a local port with the request bytes under the caller's control, and splits
 * the answer without interpreting its body. The one-shot helpers build a request text and pass it
 * through raw_exchange, which writes and reads at the same time until the server closes or time
 * runs out. RawConversation keeps one connection open instead and collects received bytes in
 * unread_, from which each step takes its share. Both ways end in the same parser, where status 0
 * stands for an answer without a complete head.
 */
#include "support/lib/http/raw_http.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cctype>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <utility>

namespace kestrin::testing_support {
namespace {

// Header names compare without regard to case. The casts matter because tolower is undefined for
// negative char values.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

RawResponse parse(const std::string& raw) {
  RawResponse response;
  size_t end = raw.find("\r\n\r\n");
  if (raw.empty() || end == std::string::npos) return response;
  size_t line_end = raw.find("\r\n");
  response.status_line = raw.substr(0, line_end);
  // "HTTP/1.1 " takes 9 characters, so the three digits of "HTTP/1.1 200 OK" stand at 9 to 11 and
  // the line needs at least 12.
  if (response.status_line.size() >= 12) response.status = std::stoi(response.status_line.substr(9, 3));
  size_t position = line_end + 2;
  // The last header line ends exactly at `end`, which moves position to end + 2 and stops the
  // loop. Without headers, line_end equals `end` and the loop never runs.
  while (position < end) {
    size_t next = raw.find("\r\n", position);
    std::string line = raw.substr(position, next - position);
    size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    // Drops one space at most, so further blanks stay visible to a test.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    response.headers.emplace_back(line.substr(0, colon), value);
    position = next + 2;
  }
  // Kept as received: a chunked body still contains its chunk sizes.
  response.body = raw.substr(end + 4);
  return response;
}

}  // namespace

// Gives the first match when a header is repeated; `headers` itself holds them all.
std::optional<std::string> RawResponse::header(const std::string& name) const {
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

RawResponse raw_exchange(int port, const std::string& request, bool half_close, int timeout_seconds) {
  // Asynchronous operations run for at most the time-out: the same bound on
  // every system, where socket receive time-outs differ.
  using boost::asio::ip::tcp;
  boost::asio::io_context context;
  tcp::socket socket(context);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)), error);
  if (error) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  std::string raw;
  char buffer[65536];
  // A std::function, so that the handler can start the next read by name. The references it
  // captures stay valid because handlers run only inside run_for below.
  std::function<void()> read_more = [&] {
    socket.async_read_some(boost::asio::buffer(buffer), [&](boost::system::error_code failed, size_t got) {
      raw.append(buffer, got);
      if (!failed) read_more();
    });
  };
  // The server may answer and close before reading everything: a failed
  // write still lets the answer be read.
  boost::asio::async_write(socket, boost::asio::buffer(request), [&](boost::system::error_code failed, size_t) {
    if (!failed && half_close) socket.shutdown(tcp::socket::shutdown_send, failed);
  });
  // Reading starts before the write has finished, so a server that answers early and a large
  // request cannot block each other.
  read_more();
  // Returns early once no operation is left, that is, when the write is done and a read has failed
  // or met the end. After a time-out, whatever has arrived is parsed.
  context.run_for(std::chrono::seconds(timeout_seconds));
  socket.close(error);
  return parse(raw);
}

// The context is declared first because the socket is built on it and must be destroyed before it.
struct RawConversation::Socket {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket{context};
};

// Connects synchronously; the time-out applies to each later read, not to the conversation as a
// whole.
RawConversation::RawConversation(int port, int timeout_seconds)
    : socket_(std::make_unique<Socket>()), timeout_(timeout_seconds) {
  using boost::asio::ip::tcp;
  boost::system::error_code error;
  socket_->socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                          error);
  if (error) throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

RawConversation::~RawConversation() {
  boost::system::error_code ignored;
  socket_->socket.close(ignored);
}

void RawConversation::send(const std::string& bytes) {
  // The server may answer and close before reading everything.
  boost::system::error_code ignored;
  boost::asio::write(socket_->socket, boost::asio::buffer(bytes), ignored);
}

bool RawConversation::read_more() {
  char buffer[65536];
  bool more = false;
  socket_->socket.async_read_some(boost::asio::buffer(buffer), [&](boost::system::error_code failed, size_t got) {
    unread_.append(buffer, got);
    more = !failed;
  });
  // A context that ran out of work stays stopped, and without a restart the next run_for would
  // return at once without reading.
  socket_->context.restart();
  socket_->context.run_for(timeout_);
  if (!socket_->context.stopped()) {  // timed out: the read ends as cancelled
    boost::system::error_code ignored;
    socket_->socket.cancel(ignored);
    socket_->context.restart();
    // The cancelled handler still refers to the local buffer and `more`, so it has to run before
    // this function returns.
    socket_->context.run();
    return false;
  }
  return more;
}

std::string RawConversation::receive_until(const std::string& end) {
  while (unread_.find(end) == std::string::npos && read_more()) {
  }
  size_t stop = unread_.find(end);
  std::string taken = unread_.substr(0, stop == std::string::npos ? std::string::npos : stop + end.size());
  unread_.erase(0, taken.size());
  return taken;
}

// Includes bytes left over from receive_until. A read that times out ends the collecting too, so
// the result can be a partial answer.
RawResponse RawConversation::answer() {
  while (read_more()) {
  }
  return parse(std::exchange(unread_, ""));
}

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

// A Content-Length among the extra headers replaces the computed one, so a test can announce a
// length that differs from the body.
RawResponse http_post(int port, const std::string& target, const std::string& body, const Headers& extra) {
  bool has_length = false;
  for (const auto& header : extra)
    if (same_name(header.first, "Content-Length")) has_length = true;
  return raw_exchange(port, request_text("POST", port, target, extra, body, !has_length));
}

RawResponse post_json(int port, const std::string& target, const std::string& token, const std::string& body) {
  return http_post(port, target, body, {{"Content-Type", "application/json"}, {"X-Kestrin-Token", token}});
}

}  // namespace kestrin::testing_support
