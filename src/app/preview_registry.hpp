#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kestrin::app {

// Which clip's playback preview is being encoded, and the last encoding
// failure per clip. Lives in memory only.
struct PreviewRegistry {
  std::mutex preview_lock;
  std::set<std::string> active_previews;              // guarded by preview_lock
  std::map<std::string, std::string> preview_errors;  // guarded by preview_lock

  bool encoding() {
    std::lock_guard guard(preview_lock);
    return !active_previews.empty();
  }
};

}  // namespace kestrin::app
