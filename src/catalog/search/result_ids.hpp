#pragma once
// The whole result of a browse or search, every page, as clip ids.
#include <string>
#include <vector>

#include "catalog/search/browse_request.hpp"
#include "catalog/search/search.hpp"

namespace kestrin::catalog {

// The ids of every clip the request's query and filters list, in the order
// the pages list them (its offset and page size are ignored). Read page by
// page: a clip that a scan moves between two pages is listed once.
std::vector<std::string> all_result_ids(Search& search, BrowseRequest request);

}  // namespace kestrin::catalog
