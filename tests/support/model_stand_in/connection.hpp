#pragma once
#include <boost/asio/ip/tcp.hpp>

#include "stand_in.hpp"

namespace kestrin::stand_in {

// Answers the requests of one connection until the peer closes it.
void serve_connection(boost::asio::ip::tcp::socket socket, StandIn& stand_in);

}  // namespace kestrin::stand_in
