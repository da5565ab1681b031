// A stand-in for the local model server, for tests and local development. It
// speaks the four operations the program uses, makes up deterministic answers
// and can be told to fail in the ways a real server does. It is no model.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <iostream>
#include <memory>
#include <thread>

#include "command_line.hpp"
#include "connection.hpp"
#include "stand_in.hpp"

int main(int argc, char** argv) {
  using namespace kestrin::stand_in;
  using boost::asio::ip::tcp;
  Options options;
  try {
    options = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "model_stand_in: " << error.what() << "\n" << USAGE;
    return 2;
  }
  if (options.help) {
    std::cout << USAGE;
    return 0;
  }
  try {
    boost::asio::io_context context;
    // Loopback only, like the real server it stands in for.
    tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(options.port));
    tcp::acceptor acceptor(context);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    StandIn stand_in(options.settings, options.log_file);
    std::cout << "listening on " << acceptor.local_endpoint().port() << std::endl;
    for (;;) {
      auto connection = std::make_unique<Connection>();
      acceptor.accept(connection->socket());
      std::thread([connection = std::move(connection), &stand_in] { connection->serve(stand_in); }).detach();
    }
  } catch (const std::exception& error) {
    std::cerr << "model_stand_in: " << error.what() << "\n";
    return 1;
  }
}
