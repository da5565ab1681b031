#pragma once
// The query parameters of GET /api/clips as a browse request. Every value
// that cannot be read fails with InvalidInput naming the parameter and the
// value, as the paging numbers do; an empty value counts as absent.
#include <cstdint>
#include <string>

#include "app/http/request_target.hpp"
#include "catalog/search/browse_request.hpp"

namespace kestrin::app::routes {

// q (its first 500 characters), location, favourite ("1" only), kind, status,
// offset and page_size (whole numbers, 0 and 60 when absent); and the
// additions, which change nothing when absent:
//   sort          modified, duration, picture_size, file_size or title; absent
//                 keeps the catalogue order. A query ranks by score whatever
//                 it says.
//   order         asc or desc; absent means desc for modified (newest first)
//                 and asc otherwise.
//   codec         the probed codec name, exactly.
//   orientation   landscape, portrait or square.
//   picture_size  sd, hd or uhd (the picture's long side below 1280, below
//                 3840, from 3840 on).
//   min_duration, max_duration  seconds, written as digits with an optional
//                 fraction: keeps min <= duration < max.
//   offline       hide leaves out the clips whose file a scan found gone,
//                 only shows them alone; absent shows every clip.
catalog::BrowseRequest clip_list_request(const http::RequestTarget& target);

// offset and page_size alone, read as above, for the lists paged the same way.
struct ListPage {
  std::int64_t offset = 0;
  std::int64_t page_size = 0;
};
ListPage clip_list_page(const http::RequestTarget& target);

// A parameter's value as it stands; empty when absent.
std::string text_parameter(const http::RequestTarget& target, const std::string& name);

}  // namespace kestrin::app::routes
