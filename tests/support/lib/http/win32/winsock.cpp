/*
 * Starts Winsock 2.2 in a static initializer that runs once; later calls reuse its result and
 * throw again after a failure.
 */
#include "support/lib/http/win32/winsock.hpp"

#include <stdexcept>

namespace kestrin::testing_support {

void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock did not start");
}

}  // namespace kestrin::testing_support
