/*
 * Has a Boost.Asio acceptor bind to loopback port 0 and returns the port the system picked; the
 * acceptor closes on return.
 */
#include "support/lib/http/free_port.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kestrin::testing_support {

int free_port() {
  using boost::asio::ip::tcp;
  boost::asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace kestrin::testing_support
