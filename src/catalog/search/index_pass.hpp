#pragma once
// One pass of a query over the search index: the filters, the lexical score
// of each clip, the first estimate of its semantic score, and whether it is
// included, keeping the candidates that can reach the page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/search/browse_request.hpp"
#include "catalog/search/clip_table.hpp"
#include "catalog/search/quantized_vector.hpp"
#include "catalog/search/ranking.hpp"

namespace kestrin::catalog {

// The filters of a search; an absent one keeps every clip.
struct SearchFilters {
  std::optional<std::string> location;
  std::optional<std::string> status;
  bool favourite = false;
  std::optional<std::string> kind;
  OfflineClips offline = OfflineClips::shown;
  // When set, only these rows pass (ascending rowids; the technical filters,
  // read from the database).
  const std::vector<std::int64_t>* rowids = nullptr;
};

// The keyword weight and the semantic threshold.
inline constexpr double KEYWORD_WEIGHT = 0.12;
inline constexpr double SEMANTIC_THRESHOLD = 0.3;

// True when a clip that passes the filters has an embedding (any non-null
// value).
bool any_embedding(const ClipTable& table, const SearchFilters& filters);
// The number of clips that pass the filters (DatabaseError as SQLite's for a
// description json_extract refuses, with the kind filter).
std::size_t count_passing(const ClipTable& table, const SearchFilters& filters);

struct PassOutcome {
  explicit PassOutcome(std::size_t wanted) : pool(wanted) {}
  std::size_t included = 0;  // known to be included so far
  CandidatePool pool;
  // Candidates without a word hit whose semantic score lies too close to the
  // threshold to tell: included exactly when the exact score reaches it.
  std::vector<Candidate> undecided;
};

// How a pass is spread over the cores: over `threads` threads (0: one per
// core), each with a contiguous share of at least `min_clips` clips of the
// browse order, and a candidate pool of its own; the shares are merged
// before the pass returns, with the outcome a single thread would give.
struct PassSpread {
  std::size_t threads = 0;
  std::size_t min_clips = 16384;
};
// Process-wide; the default suits every catalogue, tests choose others.
PassSpread pass_spread();
void set_pass_spread(PassSpread spread);

// Scores every clip that passes the filters. `words` are the query words
// (repeats kept); `vector` the query vector, when there is one; `wanted` is
// offset + page_size. A clip whose search text cannot be built fails the
// pass with that failure, as reading it would; so does, with the kind filter,
// a clip whose description json_extract refuses.
PassOutcome pass_over_index(const ClipTable& table, const SearchFilters& filters,
                            const std::vector<std::string>& words, const QueryVector* vector, std::size_t wanted);

// Narrows a candidate from the first estimate to the second (where the two
// overlap), both from the index.
void narrow_in_memory(const ClipTable& table, const QueryVector& vector, Candidate& candidate);

// The semantic score as search defines it: similarity of the query vector
// and the stored one (0 for a result that is not a number).
double semantic_score(const std::vector<double>& query, const std::vector<double>& stored);

}  // namespace kestrin::catalog
