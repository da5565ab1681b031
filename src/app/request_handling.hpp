#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace kestrin::app {

class Server;

// Reads one request from the connection, answers it and closes the
// connection. Runs on the connection's own thread; nothing escapes it.
void serve_connection(Server& server, std::shared_ptr<boost::asio::io_context> context,
                      boost::asio::ip::tcp::socket socket);

}  // namespace kestrin::app
