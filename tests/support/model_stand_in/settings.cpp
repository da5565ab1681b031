#include "settings.hpp"

#include <stdexcept>

namespace kestrin::stand_in {
namespace {

// null takes a replacement back.
std::optional<Json> replacement(const Json& value) {
  // Because null clears the member, a reply that is itself a JSON null cannot be set.
  if (value.is_null()) return std::nullopt;
  return value;
}

std::vector<std::string> texts(const Json& value, const std::string& name) {
  if (!value.is_array()) throw std::invalid_argument(name + " must be a list of texts");
  std::vector<std::string> result;
  for (const auto& item : value) {
    if (!item.is_string()) throw std::invalid_argument(name + " must be a list of texts");
    result.push_back(item.get<std::string>());
  }
  return result;
}

}  // namespace

std::string Settings::default_error_body() {
  // 1,000 characters whose every stretch differs, so a cut shows where it fell.
  std::string body = "stand-in failure:";
  // " detail-99" takes the text from 997 to 1,007 characters, and the resize keeps only its first
  // three.
  for (int n = 0; body.size() < 1000; ++n) body += " detail-" + std::to_string(n);
  body.resize(1000);
  return body;
}

bool Settings::fails(const std::string& mode, const std::string& path) const {
  // An absent scope matches all paths, but an empty set matches none, so a control "scope" of []
  // turns the failure off.
  return fail == mode && (!scope || scope->count(path));
}

void apply_control(Settings& settings, const Json& control) {
  if (!control.is_object()) throw std::invalid_argument("control body must be an object");
  // A throw part of the way through leaves the earlier members changed, which is why
  // StandIn::control passes a copy.
  for (const auto& [key, value] : control.items()) {
    if (key == "fail") {
      if (!value.is_string() || !FAIL_MODES.count(value.get<std::string>()))
        throw std::invalid_argument("unknown failure mode");
      settings.fail = value.get<std::string>();
    } else if (key == "scope") {
      if (value.is_null()) {
        settings.scope.reset();
      } else {
        auto paths = texts(value, key);
        settings.scope = std::set<std::string>(paths.begin(), paths.end());
      }
    } else if (key == "registry") {
      settings.registry = texts(value, key);
    } else if (key == "models") {
      // null and [] differ: with null the tags answer has no "models" member, with [] it has an
      // empty list. Either way no model counts as installed.
      settings.models = value.is_null() ? std::nullopt : std::optional(texts(value, key));
    } else if (key == "delay_ms" || key == "pull_delay_ms" || key == "error_status" || key == "huge_bytes" ||
               key == "trickle_ms") {
      // Zero is allowed; a negative number or a fraction such as 1.5 is refused.
      if (!value.is_number_integer() || value.get<long long>() < 0)
        throw std::invalid_argument(key + " must be a whole number");
      auto number = value.get<long long>();
      if (key == "delay_ms") settings.delay = std::chrono::milliseconds(number);
      if (key == "pull_delay_ms") settings.pull_delay = std::chrono::milliseconds(number);
      if (key == "error_status") settings.error_status = static_cast<int>(number);
      if (key == "huge_bytes") settings.huge_bytes = number;
      if (key == "trickle_ms") settings.trickle_delay = std::chrono::milliseconds(number);
    } else if (key == "error_format") {
      // A value that is not text equals neither word, so it is refused here and the get below only
      // meets a string.
      if (value != "json" && value != "text") throw std::invalid_argument("error_format must be json or text");
      settings.error_format = value.get<std::string>();
    } else if (key == "error_body" || key == "pull_error") {
      if (!value.is_string()) throw std::invalid_argument(key + " must be text");
      (key == "error_body" ? settings.error_body : settings.pull_error) = value.get<std::string>();
    } else if (key == "answer") {
      settings.answer = replacement(value);
    } else if (key == "tags_reply") {
      settings.tags_reply = replacement(value);
    } else if (key == "generate_reply") {
      settings.generate_reply = replacement(value);
    } else if (key == "embed_reply") {
      settings.embed_reply = replacement(value);
    } else {
      throw std::invalid_argument("unknown control member: " + key);
    }
  }
}

}  // namespace kestrin::stand_in
