#pragma once
// What the stand-in answers and how it misbehaves, set at start from the
// command line and changed at run time through POST /control.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace kestrin::stand_in {

// The failure modes, each documented in README.md.
inline const std::set<std::string> FAIL_MODES = {
    "none",          "error-status",     "not-json",    "hang",      "incomplete-description",
    "invalid-keywords", "cut-off",       "embed-zeros", "embed-nan", "embed-overflow",
    "embed-huge",    "pull-error",       "huge-reply",  "trickle",   "endless",
};

struct Settings {
  // The installed models; absent makes GET /api/tags answer without "models".
  std::optional<std::vector<std::string>> models =
      std::vector<std::string>{"gemma3:4b", "embeddinggemma:latest"};
  // The models a pull can find; any other name is refused as the registry
  // refuses it.
  std::vector<std::string> registry{"gemma3:4b", "embeddinggemma"};
  std::string fail = "none";
  // The paths a failure mode applies to; absent means every operation.
  std::optional<std::set<std::string>> scope;
  // Waited before each answer of the four operations.
  std::chrono::milliseconds delay{0};
  // Waited before each line of a pull's answer.
  std::chrono::milliseconds pull_delay{20};
  int error_status = 500;
  // The `error` text of error-status answers, written as the server does
  // ({"error": ...}), or as the bare text when error_format is "text" (what
  // a proxy in between might send).
  std::string error_body = default_error_body();
  std::string error_format = "json";
  // The size of a huge-reply answer, and the pause between the bytes of a
  // trickling one.
  long long huge_bytes = 100'000'000;
  std::chrono::milliseconds trickle_delay{1000};
  std::string pull_error = "stand-in pull interrupted: registry connection lost";
  // Replacements for the derived answers, for tests that need exact ones: the
  // object written as the text of `response`, or a whole reply.
  std::optional<Json> answer;
  std::optional<Json> tags_reply;
  std::optional<Json> generate_reply;
  std::optional<Json> embed_reply;

  static std::string default_error_body();
  // Whether the failure mode applies to a request for this path.
  bool fails(const std::string& mode, const std::string& path) const;
};

// Applies the members of a control object; members not given keep their
// value. Fails with std::invalid_argument for an unknown member or mode.
void apply_control(Settings& settings, const Json& control);

}  // namespace kestrin::stand_in
