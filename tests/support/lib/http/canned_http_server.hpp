#pragma once
// A loopback HTTP server for transport tests: answers each request with the
// raw bytes given for its path (404 otherwise), closes the connection, and
// keeps the request heads and bodies it received.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrin::testing_support {

class CannedHttpServer {
 public:
  // path -> the whole answer as sent on the wire
  explicit CannedHttpServer(std::map<std::string, std::string> answers);
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  std::string url(const std::string& path) const;
  // Each request as received: head and body.
  std::vector<std::string> requests() const;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
  int port_ = 0;
};

}  // namespace kestrin::testing_support
