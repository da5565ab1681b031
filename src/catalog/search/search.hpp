#pragma once
// Browsing the catalogue page by page under filters, and ranking it against a
// free-text query by embedding similarity plus keyword hits.
#include <optional>
#include <string>
#include <vector>

#include "catalog/search/browse_request.hpp"
#include "catalog/search/search_index.hpp"
#include "catalog/store/store.hpp"
#include "core/json.hpp"
#include "local_ai/client.hpp"

namespace kestrin::catalog {

inline constexpr const char* KEYWORDS_ONLY_WARNING = "Local AI is unavailable; showing keyword matches only.";

class Search {
 public:
  Search(Store& store, SearchIndex& index, const local_ai::Client& local_ai);

  // The search result: `clips` (public clip views), `total`, `mode`
  // ("browse", "semantic" or "keyword"), `warning`, `offset`. InvalidInput
  // "Invalid results page" for a page outside the ranges above, before
  // anything else; "Invalid search embedding" when the model's vector for
  // the query is unusable. The model server is asked only when a clip that
  // passes the filters has an embedding; when it cannot be reached the
  // keyword matches are listed with a warning. The ranking and the page come
  // from one committed state of the catalogue.
  Json browse(const BrowseRequest& request);

  // The ids of the whole result of the request's query and filters, every
  // page, in the order the pages list them; its offset and page size are
  // ignored. From one committed state; the model server is asked as browse
  // asks it.
  std::vector<std::string> result_ids(const BrowseRequest& request);

 private:
  // What a query is ranked by: the mode, its warning and the query vector.
  struct Ranking {
    std::string mode;
    std::string warning;
    std::optional<std::vector<double>> vector;
  };
  Ranking ranking_of(const BrowseRequest& request);
  Json browse_page(const BrowseRequest& request);
  // The ranked clips from `offset`, at most `page_size`: as public clip
  // views, or with `ids_only` as their ids.
  Json ranked_page(const BrowseRequest& request, const Ranking& ranking, std::uint64_t offset,
                   std::uint64_t page_size, bool ids_only);

  Store& store_;
  SearchIndex& index_;
  const local_ai::Client& local_ai_;
};

}  // namespace kestrin::catalog
