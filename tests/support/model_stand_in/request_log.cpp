/*
 * Appends one JSON line to a file for each request handed to it, with the images cut down to size
 * and hash. The line is built before the lock is taken, so decoding and hashing large images does
 * not hold up other connections.
 */
#include "request_log.hpp"

#include "base64_decode.hpp"
#include "core/hash.hpp"
#include "core/json.hpp"

namespace kestrin::stand_in {
namespace {

Json summarised_body(const std::string& body) {
  if (body.empty()) return nullptr;
  Json parsed;
  try {
    parsed = parse_json(body);
  } catch (const std::exception&) {
    // Text that does not parse is kept as it came, so the request still gets its line.
    return Json{{"text", body}};
  }
  if (parsed.is_object() && parsed.contains("images") && parsed["images"].is_array()) {
    Json images = Json::array();
    for (const auto& image : parsed["images"]) {
      auto bytes = image.is_string() ? decode_base64(image.get<std::string>()) : std::nullopt;
      if (bytes)
        images.push_back(Json{{"bytes", bytes->size()}, {"sha256", sha256_hex(*bytes)}});
      else
        images.push_back(Json{{"invalid_base64", true}});
    }
    parsed["images"] = images;
  }
  return parsed;
}

}  // namespace

RequestLog::RequestLog(const std::string& file) {
  if (!file.empty()) out_.open(file, std::ios::app | std::ios::binary);
}

void RequestLog::write(const std::string& method, const std::string& path,
                       const std::optional<std::string>& content_type, const std::string& body) {
  Json line{{"method", method},
            {"path", path},
            {"content_type", content_type ? Json(*content_type) : Json(nullptr)},
            {"body", summarised_body(body)}};
  std::lock_guard lock(mutex_);
  if (!out_.is_open()) return;
  out_ << to_json_text(line) << '\n';
  // Flushed per line, so a test can read the entry while the server is still running.
  out_.flush();
}

}  // namespace kestrin::stand_in
