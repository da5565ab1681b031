/*
 * Reads a browse or search page by page from offset 0 and gathers each clip id once, in the order
 * first met.
 */
#include "catalog/search/result_ids.hpp"

#include <unordered_set>

namespace kestrin::catalog {
namespace {

constexpr std::int64_t RESULT_PAGE = 500;  // the largest page a browse serves

}  // namespace

std::vector<std::string> all_result_ids(Search& search, BrowseRequest request) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  request.page_size = RESULT_PAGE;
  for (request.offset = 0;; request.offset += RESULT_PAGE) {
    const Json result = search.browse(request);
    const Json& clips = result.at("clips");
    for (const Json& clip : clips) {
      std::string id = clip.at("id").get<std::string>();
      if (seen.insert(id).second) ids.push_back(std::move(id));
    }
    // With a total of 1000, the page at 500 is the last: 500 + 500 reaches the total, so no empty
    // third page is read.
    if (clips.size() < static_cast<std::size_t>(RESULT_PAGE) || request.offset + RESULT_PAGE >= result.at("total").get<std::int64_t>())
      return ids;
  }
}

}  // namespace kestrin::catalog
