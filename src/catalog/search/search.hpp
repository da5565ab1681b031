#pragma once
// Browsing the catalogue page by page under filters, and ranking it against a
// free-text query by embedding similarity plus keyword hits.
#include <functional>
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
  // The same result as JSON text (to_json_text's); a page without a query
  // is written straight from its rows.
  std::string browse_text(const BrowseRequest& request);

  // The ids of the whole result of the request's query and filters, every
  // page, in the order the pages list them; its offset and page size are
  // ignored. From one committed state; the model server is asked as browse
  // asks it.
  std::vector<std::string> result_ids(const BrowseRequest& request);

  // The clips most like clip `clip_id`: every other clip with an embedding,
  // ranked by the similarity of its embedding to this clip's, highest first
  // (equal ones in browse order), as a search result with `mode` "similar".
  // The same page rules as browse; NotFound "Clip not found"; InvalidInput
  // when the clip has no usable embedding. Ranked from the index: only the
  // clip's own embedding and those of clips whose order the compact forms
  // leave in doubt are read from the database.
  Json similar(const std::string& clip_id, std::int64_t offset, std::int64_t page_size);

  // The groups of clips that are the same footage (see same_footage), among
  // those at `location` (empty: everywhere): `groups`, each with `clips`
  // (public views, in browse order) and `keeper` (the id of the version with
  // the largest picture, then the highest bit rate, then the largest file),
  // ordered by their keeper's browse position; `total`, the number of groups.
  Json duplicates(const std::string& location);

 private:
  // What a query is ranked by: the mode, its warning and the query vector.
  struct Ranking {
    std::string mode;
    std::string warning;
    std::optional<std::vector<double>> vector;
  };
  Ranking ranking_of(const BrowseRequest& request);
  // The total of the page without a query, then each of its rows (the
  // columns of the public view), from one committed state.
  void read_browse_page(const BrowseRequest& request, const std::function<void(std::int64_t total)>& total,
                        const std::function<void(const sqlite::Statement& row)>& each_row);
  Json browse_page(const BrowseRequest& request);
  std::string browse_page_text(const BrowseRequest& request);
  // The ranked clips from `offset`, at most `page_size`: as public clip
  // views, or with `ids_only` as their ids.
  Json ranked_page(const BrowseRequest& request, const Ranking& ranking, std::uint64_t offset,
                   std::uint64_t page_size, bool ids_only);

  Store& store_;
  SearchIndex& index_;
  const local_ai::Client& local_ai_;
};

}  // namespace kestrin::catalog
