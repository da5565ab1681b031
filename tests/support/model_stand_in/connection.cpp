#include "connection.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <optional>

namespace kestrin::stand_in {
namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using boost::beast::error_code;

// Five frames travel in one body.
constexpr std::uint64_t BODY_LIMIT = 512ull * 1024 * 1024;

}  // namespace

// The real server drops a request whose client has gone (its request context
// ends when the connection reads end-of-file), so the stand-in does not go on
// waiting or writing for nobody either.
bool Connection::wait_unless_closed(std::chrono::milliseconds delay) {
  const auto deadline = std::chrono::steady_clock::now() + delay;
  while (!closed_) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    std::optional<error_code> outcome;
    socket_.async_wait(tcp::socket::wait_read, [&](const error_code& error) { outcome = error; });
    context_.restart();
    context_.run_for(left);
    if (!outcome) {
      // The deadline came first: the wait is given up.
      error_code ignored;
      socket_.cancel(ignored);
      context_.restart();
      context_.run();
      return true;
    }
    if (*outcome) {
      closed_ = true;
      break;
    }
    // Readable: either end-of-file or the client's next bytes.
    error_code ignored, error;
    const std::size_t ready = std::max<std::size_t>(socket_.available(ignored), 1);
    const std::size_t read = socket_.read_some(buffer_.prepare(ready), error);
    if (error) closed_ = true;
    else buffer_.commit(read);
  }
  return false;
}

// A request the stand-in was told never to answer: hold the connection until
// the client gives up.
void Connection::hold_until_closed() {
  char byte;
  error_code error;
  while (!error) socket_.read_some(boost::asio::buffer(&byte, 1), error);
  closed_ = true;
}

bool Connection::send_lines(const Reply& reply, unsigned version) {
  http::response<http::empty_body> response{static_cast<http::status>(reply.status), version};
  response.set(http::field::content_type, reply.content_type);
  bool chunked = version >= 11;
  if (chunked) response.chunked(true);
  else response.keep_alive(false);  // HTTP/1.0: the end of the stream ends the body
  error_code error;
  http::response_serializer<http::empty_body> serializer{response};
  http::write_header(socket_, serializer, error);
  for (std::size_t i = 0; i < reply.lines.size(); ++i) {
    if (error || !wait_unless_closed(reply.line_delay)) return false;
    if (i + 1 == reply.lines.size() && reply.before_last) reply.before_last();
    std::string data = reply.lines[i] + "\n";
    if (chunked) boost::asio::write(socket_, http::make_chunk(boost::asio::buffer(data)), error);
    else boost::asio::write(socket_, boost::asio::buffer(data), error);
  }
  if (chunked && !error) boost::asio::write(socket_, http::make_chunk_last(), error);
  if (error) return false;
  return chunked;
}

// The pieces as they come, the end of the connection ending the body.
void Connection::send_pieces(const Reply& reply, unsigned version) {
  http::response<http::empty_body> response{static_cast<http::status>(reply.status), version};
  response.set(http::field::content_type, reply.content_type);
  response.keep_alive(false);
  error_code error;
  http::response_serializer<http::empty_body> serializer{response};
  http::write_header(socket_, serializer, error);
  while (!error && wait_unless_closed(reply.piece_delay)) {
    std::optional<std::string> piece = reply.next_piece();
    if (!piece) break;
    boost::asio::write(socket_, boost::asio::buffer(*piece), error);
  }
  socket_.shutdown(tcp::socket::shutdown_send, error);
}

void Connection::serve(StandIn& stand_in) {
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(BODY_LIMIT);
    error_code error;
    http::read(socket_, buffer_, parser, error);
    if (error) return;
    const auto& request = parser.get();
    std::optional<std::string> content_type;
    if (auto field = request.find(http::field::content_type); field != request.end())
      content_type = std::string(field->value());
    Reply reply = stand_in.handle(std::string(request.method_string()), std::string(request.target()),
                                  content_type, request.body());
    AnswerInProgress answering(stand_in);
    if (!wait_unless_closed(reply.delay)) return;
    switch (reply.kind) {
      case Reply::Kind::hang:
        hold_until_closed();
        return;
      case Reply::Kind::streamed:
        send_pieces(reply, request.version());
        return;
      case Reply::Kind::lines:
        if (!send_lines(reply, request.version())) return;
        break;
      case Reply::Kind::complete: {
        if (reply.before_last) reply.before_last();
        http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
        response.set(http::field::content_type, reply.content_type);
        response.keep_alive(request.keep_alive());
        response.body() = reply.body;
        response.prepare_payload();
        http::write(socket_, response, error);
        if (error || !request.keep_alive()) return;
        break;
      }
    }
  }
}

}  // namespace kestrin::stand_in
