#pragma once
// One accepted connection of the test HTTP server, as the request handling
// that every system shares sees it; each system's file implements it on its
// own sockets.
#include <string>

namespace kestrin::testing_support {

class ServedConnection {
 public:
  virtual ~ServedConnection() = default;
  // Reads up to `size` bytes: how many, or <= 0 when the client closed or
  // the read failed.
  virtual int receive(char* buffer, int size) = 0;
  // Whether every byte went out.
  virtual bool send_all(const std::string& bytes) = 0;
  // Whether the client has hung up, found without waiting.
  virtual bool client_closed() = 0;
};

}  // namespace kestrin::testing_support
