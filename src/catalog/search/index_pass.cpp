#include "catalog/search/index_pass.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <map>
#include <thread>

#include "catalog/search/search_words.hpp"
#include "catalog/store/database_error.hpp"
#include "local_ai/embedding.hpp"

namespace kestrin::catalog {
namespace {

// A filter text that no row has: it matches nothing, not even values that
// are no text.
constexpr std::uint32_t NEVER = ClipTable::NO_TEXT - 1;
constexpr std::uint32_t ANY = ClipTable::NO_TEXT - 2;

// SQLite's own failure for a description json_extract cannot read.
constexpr int SQLITE_ERROR_CODE = 1;

class ResolvedFilters {
 public:
  ResolvedFilters(const ClipTable& table, const SearchFilters& filters)
      : location_(resolve(table, filters.location)),
        status_(resolve(table, filters.status)),
        kind_(resolve(table, filters.kind)),
        favourite_(filters.favourite),
        offline_(filters.offline),
        rowids_(filters.rowids) {}

  // In the order the statement tests them, so that a description is only
  // read when the other filters let the clip through.
  bool pass(const ClipTable::Slot& slot) const {
    if (location_ != ANY && slot.location != location_) return false;
    if (status_ != ANY && slot.status != status_) return false;
    if (favourite_ && !(slot.flags & ClipTable::FAVOURITE)) return false;
    if (offline_ != OfflineClips::shown && bool(slot.flags & ClipTable::OFFLINE) != (offline_ == OfflineClips::only))
      return false;
    if (kind_ != ANY) {
      if (slot.flags & ClipTable::KIND_UNREADABLE) throw DatabaseError("malformed JSON", SQLITE_ERROR_CODE);
      if (slot.kind != kind_) return false;
    }
    if (rowids_ && !std::binary_search(rowids_->begin(), rowids_->end(), slot.rowid)) return false;
    return true;
  }

 private:
  static std::uint32_t resolve(const ClipTable& table, const std::optional<std::string>& text) {
    if (!text) return ANY;
    std::uint32_t id = table.text_id(*text);
    return id == ClipTable::NO_TEXT ? NEVER : id;
  }
  std::uint32_t location_, status_, kind_;
  bool favourite_;
  OfflineClips offline_;
  const std::vector<std::int64_t>* rowids_;
};

// The query words against the vocabulary: the words inside a label hit every
// clip; each other word that occurs in some token gets a bit, set in the
// masks of those tokens, so that a clip's hits are the bits of its tokens'
// masks.
class LexicalQuery {
 public:
  LexicalQuery(const TokenVocabulary& vocabulary, const std::vector<std::string>& words) : count_(words.size()) {
    std::map<std::string, std::uint32_t> repeats;
    for (const auto& word : words) ++repeats[word];
    for (const auto& [word, times] : repeats) {
      if (inside_label_word(word)) {
        label_hits_ += times;
        continue;
      }
      std::vector<std::uint32_t> ids = vocabulary.ids_containing(word);
      if (ids.empty()) continue;
      std::size_t bit = weights_.size();
      if (bit % 64 == 0) masks_.emplace_back(vocabulary.id_count(), 0);
      for (std::uint32_t id : ids) masks_.back()[id] |= std::uint64_t(1) << (bit % 64);
      weights_.push_back(times);
    }
  }

  std::uint32_t hits(std::span<const std::uint32_t> tokens) const {
    std::uint32_t hits = label_hits_;
    for (std::size_t chunk = 0; chunk < masks_.size(); ++chunk) {
      const std::uint64_t* masks = masks_[chunk].data();
      std::uint64_t found = 0;
      for (std::uint32_t token : tokens) found |= masks[token];
      while (found) {
        int bit = std::countr_zero(found);
        hits += weights_[chunk * 64 + static_cast<std::size_t>(bit)];
        found &= found - 1;
      }
    }
    return hits;
  }

  // The lexical score: hits divided by the number of query words (by 1
  // without words).
  double score(std::uint32_t hits) const {
    return static_cast<double>(hits) / static_cast<double>(count_ == 0 ? 1 : count_);
  }

 private:
  std::size_t count_;
  std::uint32_t label_hits_ = 0;
  std::vector<std::vector<std::uint64_t>> masks_;  // by chunk of 64 words, then token id
  std::vector<std::uint32_t> weights_;             // repeats of each word with a bit
};

}  // namespace

bool any_embedding(const ClipTable& table, const SearchFilters& filters) {
  ResolvedFilters resolved(table, filters);
  for (std::uint32_t slot : table.order()) {
    const auto& entry = table.slot(slot);
    if ((entry.flags & ClipTable::HAS_EMBEDDING) && resolved.pass(entry)) return true;
  }
  return false;
}

std::size_t count_passing(const ClipTable& table, const SearchFilters& filters) {
  // Without filters every clip passes: the first page of browsing asks this.
  if (!filters.location && !filters.status && !filters.favourite && !filters.kind &&
      filters.offline == OfflineClips::shown && !filters.rowids)
    return table.order().size();
  ResolvedFilters resolved(table, filters);
  std::size_t count = 0;
  for (std::uint32_t slot : table.order())
    if (resolved.pass(table.slot(slot))) ++count;
  return count;
}

double semantic_score(const std::vector<double>& query, const std::vector<double>& stored) {
  double score = local_ai::similarity(query, stored);
  return std::isnan(score) ? 0 : score;
}

void narrow_in_memory(const ClipTable& table, const QueryVector& vector, Candidate& candidate) {
  const auto& entry = table.slot(candidate.slot);
  Interval second = vector.second_estimate(table.level1(candidate.slot), table.level2(candidate.slot), entry.scalars);
  // Both hold the score, and so does what they share.
  candidate.semantic = {std::max(candidate.semantic.low, second.low), std::min(candidate.semantic.high, second.high)};
  candidate.level = 2;
}

namespace {

std::atomic<std::size_t> spread_threads{0};
std::atomic<std::size_t> spread_min_clips{PassSpread{}.min_clips};

std::size_t threads_for(std::size_t clips) {
  const PassSpread spread = pass_spread();
  std::size_t threads = spread.threads != 0 ? spread.threads : std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(clips / std::max<std::size_t>(spread.min_clips, 1), 1, threads);
}

// The clips of browse positions [begin, end).
void pass_over_range(const ClipTable& table, const ResolvedFilters& resolved, const LexicalQuery& lexical,
                     const QueryVector* vector, std::uint32_t begin, std::uint32_t end, PassOutcome& outcome) {
  const auto order = table.order();
  for (std::uint32_t position = begin; position < end; ++position) {
    const std::uint32_t slot = order[position];
    const auto& entry = table.slot(slot);
    if (!resolved.pass(entry)) continue;
    if (entry.flags & ClipTable::TEXT_FAILED) std::rethrow_exception(table.text_failure(slot));

    const std::uint32_t hits = lexical.hits(table.words(slot));
    Candidate candidate;
    candidate.slot = slot;
    candidate.position = position;
    candidate.bonus = KEYWORD_WEIGHT * lexical.score(hits);
    if (vector) {
      if ((entry.flags & ClipTable::QUANTIZED) && entry.dimension == vector->dimension()) {
        candidate.semantic = vector->first_estimate(table.level1(slot), entry.scalars);
        candidate.level = 1;
      } else if (entry.flags & ClipTable::EXACT_VECTOR) {
        double score = semantic_score(vector->values(), table.exact_vector(slot));
        candidate.semantic = {score, score};
      }
    }

    if (hits == 0) {
      if (!vector) continue;
      if (!candidate.exact() && candidate.semantic.low < SEMANTIC_THRESHOLD &&
          candidate.semantic.high >= SEMANTIC_THRESHOLD)
        narrow_in_memory(table, *vector, candidate);
      if (candidate.semantic.high < SEMANTIC_THRESHOLD) continue;
      if (candidate.semantic.low < SEMANTIC_THRESHOLD) {
        outcome.undecided.push_back(candidate);
        continue;
      }
    }
    ++outcome.included;
    outcome.pool.offer(candidate);
  }
}

}  // namespace

PassSpread pass_spread() { return {spread_threads.load(), spread_min_clips.load()}; }

void set_pass_spread(PassSpread spread) {
  spread_threads = spread.threads;
  spread_min_clips = spread.min_clips;
}

PassOutcome pass_over_index(const ClipTable& table, const SearchFilters& filters,
                            const std::vector<std::string>& words, const QueryVector* vector, std::size_t wanted) {
  PassOutcome outcome(wanted);
  const ResolvedFilters resolved(table, filters);
  const LexicalQuery lexical(table.vocabulary(), words);
  const auto clips = static_cast<std::uint32_t>(table.order().size());
  const std::size_t threads = threads_for(clips);
  if (threads == 1) {
    pass_over_range(table, resolved, lexical, vector, 0, clips, outcome);
    return outcome;
  }

  std::vector<PassOutcome> shares(threads, PassOutcome(wanted));
  std::vector<std::exception_ptr> failures(threads);
  {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (std::size_t share = 0; share < threads; ++share)
      workers.emplace_back([&, share] {
        const auto begin = static_cast<std::uint32_t>(clips * share / threads);
        const auto end = static_cast<std::uint32_t>(clips * (share + 1) / threads);
        try {
          pass_over_range(table, resolved, lexical, vector, begin, end, shares[share]);
        } catch (...) {
          failures[share] = std::current_exception();
        }
      });
  }
  // The failure a single pass would have met first.
  for (auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  // Each share's pool holds every one of its candidates that can rank among
  // the first `wanted` of the share, and so every one that can rank among
  // the first `wanted` of all.
  for (auto& share : shares) {
    outcome.included += share.included;
    for (const Candidate& candidate : share.pool.candidates()) outcome.pool.offer(candidate);
    outcome.undecided.insert(outcome.undecided.end(), share.undecided.begin(), share.undecided.end());
  }
  return outcome;
}

}  // namespace kestrin::catalog
