#pragma once
// One JSON line per request, so a test can check what a client sent.
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace kestrin::stand_in {

class RequestLog {
 public:
  explicit RequestLog(const std::string& file);  // empty: logs nothing

  // {"method", "path", "content_type" (null when absent), "body"}: the body
  // parsed as JSON with each image replaced by {"bytes", "sha256"} of its
  // decoded content ({"invalid_base64": true} when it is not strict standard
  // Base64), null without a body, or {"text": ...} when it is not JSON.
  void write(const std::string& method, const std::string& path, const std::optional<std::string>& content_type,
             const std::string& body);

 private:
  std::mutex mutex_;
  std::ofstream out_;  // guarded by mutex_
};

}  // namespace kestrin::stand_in
