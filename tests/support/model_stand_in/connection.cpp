#include "connection.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <thread>

namespace kestrin::stand_in {
namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using boost::beast::error_code;

// Five frames travel in one body.
constexpr std::uint64_t BODY_LIMIT = 512ull * 1024 * 1024;

// A request the stand-in was told never to answer: hold the connection until
// the client gives up.
void hold_until_closed(tcp::socket& socket) {
  char byte;
  error_code error;
  while (!error) socket.read_some(boost::asio::buffer(&byte, 1), error);
}

bool send_lines(tcp::socket& socket, const Reply& reply, unsigned version) {
  http::response<http::empty_body> response{static_cast<http::status>(reply.status), version};
  response.set(http::field::content_type, reply.content_type);
  bool chunked = version >= 11;
  if (chunked) response.chunked(true);
  else response.keep_alive(false);  // HTTP/1.0: the end of the stream ends the body
  error_code error;
  http::response_serializer<http::empty_body> serializer{response};
  http::write_header(socket, serializer, error);
  for (std::size_t i = 0; i < reply.lines.size(); ++i) {
    if (error) return false;
    const std::string& line = reply.lines[i];
    std::this_thread::sleep_for(reply.line_delay);
    if (i + 1 == reply.lines.size() && reply.before_last) reply.before_last();
    std::string data = line + "\n";
    if (chunked) boost::asio::write(socket, http::make_chunk(boost::asio::buffer(data)), error);
    else boost::asio::write(socket, boost::asio::buffer(data), error);
  }
  if (chunked && !error) boost::asio::write(socket, http::make_chunk_last(), error);
  if (error) return false;
  return chunked;
}

// The pieces as they come, the end of the connection ending the body.
void send_pieces(tcp::socket& socket, const Reply& reply, unsigned version) {
  http::response<http::empty_body> response{static_cast<http::status>(reply.status), version};
  response.set(http::field::content_type, reply.content_type);
  response.keep_alive(false);
  error_code error;
  http::response_serializer<http::empty_body> serializer{response};
  http::write_header(socket, serializer, error);
  while (!error) {
    std::this_thread::sleep_for(reply.piece_delay);
    std::optional<std::string> piece = reply.next_piece();
    if (!piece) break;
    boost::asio::write(socket, boost::asio::buffer(*piece), error);
  }
  socket.shutdown(tcp::socket::shutdown_send, error);
}

}  // namespace

void serve_connection(tcp::socket socket, StandIn& stand_in) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(BODY_LIMIT);
    error_code error;
    http::read(socket, buffer, parser, error);
    if (error) return;
    const auto& request = parser.get();
    std::optional<std::string> content_type;
    if (auto field = request.find(http::field::content_type); field != request.end())
      content_type = std::string(field->value());
    Reply reply = stand_in.handle(std::string(request.method_string()), std::string(request.target()),
                                  content_type, request.body());
    std::this_thread::sleep_for(reply.delay);
    switch (reply.kind) {
      case Reply::Kind::hang:
        hold_until_closed(socket);
        return;
      case Reply::Kind::streamed:
        send_pieces(socket, reply, request.version());
        return;
      case Reply::Kind::lines:
        if (!send_lines(socket, reply, request.version())) return;
        break;
      case Reply::Kind::complete: {
        http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
        response.set(http::field::content_type, reply.content_type);
        response.keep_alive(request.keep_alive());
        response.body() = reply.body;
        response.prepare_payload();
        http::write(socket, response, error);
        if (error || !request.keep_alive()) return;
        break;
      }
    }
  }
}

}  // namespace kestrin::stand_in
