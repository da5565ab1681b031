#pragma once
// Which clip's playback preview is being encoded, and the last encoding
// failure per clip. Lives in memory only. At most one preview is encoded at a
// time, across all clips.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/json.hpp"

namespace kestrin::app {

// What a preview request came to.
enum class PreviewDecision {
  ready,    // a preview is cached; its age was refreshed
  working,  // this clip is already being encoded; nothing new started
  busy,     // another clip is being encoded
  started,  // an encoding of this clip started
};

struct PreviewRegistry {
  // Guards both fields. Never held during an encoding.
  std::mutex preview_lock;
  std::set<std::string> active_previews;              // guarded by preview_lock
  std::map<std::string, std::string> preview_errors;  // guarded by preview_lock

  bool encoding();

  // The preview request, decided under preview_lock, which stays held until
  // `answer` has written the answer: `refresh_cached` (a cached preview had
  // its age refreshed), then this clip already working, then another clip
  // working; otherwise the clip becomes active, its last error is dropped, and
  // `encode` runs on a background thread that never keeps the process alive.
  // Whatever `encode` throws is recorded as the clip's error, and the clip
  // leaves the active set in the same step.
  void request(const std::string& clip_id, const std::function<bool()>& refresh_cached, std::function<void()> encode,
               const std::function<void(PreviewDecision)>& answer);

  // `ready` (as `preview_exists` tells, asked under the lock so that an
  // encoding that just ended shows as ready or failed, never in between),
  // `working`, `error` ("" when none), in this order.
  Json status(const std::string& clip_id, const std::function<bool()>& preview_exists);
};

}  // namespace kestrin::app
