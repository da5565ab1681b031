#pragma once
// What a browse or search asks for: the query, the filters, the order and the
// page.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrin::catalog {

// Which clips a browse or search shows by whether their file is offline.
enum class OfflineClips {
  shown,   // every clip, offline or not
  hidden,  // only clips whose file was last found where it should be
  only,    // only offline clips
};

// The orders browse mode can list in. The catalogue order (location, relative
// path, id) settles ties in every other order and is the default.
enum class SortKey { catalogue, modified, duration, picture_area, size, title };

// Descending is the exact reverse of ascending, ties included, except that
// clips without the value (no duration or picture size known yet) always come
// last, in the catalogue order.
struct SortOrder {
  SortKey key = SortKey::catalogue;
  bool descending = false;
};

enum class Orientation { any, landscape, portrait, square };
// By the picture's long side: below 1280, below 3840, from 3840 on.
enum class PictureClass { any, sd, hd, uhd };

// Filters on the probed metadata; a clip without metadata passes none of
// them.
struct TechnicalFilters {
  std::string codec;  // empty keeps every clip; exact, case counts
  Orientation orientation = Orientation::any;
  PictureClass picture_class = PictureClass::any;
  std::optional<double> min_duration;  // seconds: keeps duration >= min
  std::optional<double> max_duration;  // seconds: keeps duration < max

  bool any() const {
    return !codec.empty() || orientation != Orientation::any || picture_class != PictureClass::any ||
           min_duration || max_duration;
  }
};

struct BrowseRequest {
  std::string query;     // blank: browse mode
  std::string location;  // each of these three: empty keeps every clip
  std::string kind;
  std::string status;
  bool favourite = false;
  OfflineClips offline = OfflineClips::shown;
  TechnicalFilters technical;
  SortOrder sort;                // browse mode only: a query ranks by score
  std::int64_t offset = 0;       // 0 to 2^63 − 2
  std::int64_t page_size = 500;  // 1 to 500
};

}  // namespace kestrin::catalog
