#pragma once
// What a browse or search asks for: the query, the filters and the page.
#include <cstdint>
#include <string>

namespace kestrin::catalog {

// Which clips a browse or search shows by whether their file is offline.
enum class OfflineClips {
  shown,   // every clip, offline or not
  hidden,  // only clips whose file was last found where it should be
  only,    // only offline clips
};

struct BrowseRequest {
  std::string query;     // blank: browse mode
  std::string location;  // each of these three: empty keeps every clip
  std::string kind;
  std::string status;
  bool favourite = false;
  OfflineClips offline = OfflineClips::shown;
  std::int64_t offset = 0;       // 0 to 2^63 − 2
  std::int64_t page_size = 500;  // 1 to 500
};

}  // namespace kestrin::catalog
