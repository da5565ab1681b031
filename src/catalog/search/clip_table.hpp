#pragma once
// The search index's copy of table `clips`: for each row the browse position,
// the filter values, the words of the search text and the compact embedding,
// in arrays that a query scans from start to end. Not synchronised: the
// SearchIndex that holds it decides who may read or change it.
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/search/clip_totals.hpp"
#include "catalog/search/indexed_clip.hpp"
#include "catalog/search/quantized_vector.hpp"
#include "catalog/search/slot_arena.hpp"
#include "catalog/search/token_vocabulary.hpp"

namespace kestrin::catalog {

class ClipTable {
 public:
  static constexpr std::uint32_t NO_TEXT = UINT32_MAX;

  enum Flags : std::uint8_t {
    FAVOURITE = 1,
    KIND_UNREADABLE = 2,
    HAS_EMBEDDING = 4,
    TEXT_FAILED = 8,
    QUANTIZED = 16,
    EXACT_VECTOR = 32,
    STILLS = 64,  // still_key() holds the clip's
    OFFLINE = 128,
  };

  struct Slot {
    std::int64_t rowid = 0;
    std::uint32_t location = NO_TEXT;  // ids of texts_, NO_TEXT for a value that is no text
    std::uint32_t status = NO_TEXT;
    std::uint32_t kind = NO_TEXT;
    std::uint32_t dimension = 0;  // of the quantized or exact vector
    VectorScalars scalars;
    std::uint8_t flags = 0;
    // What the row adds to the summary's figures, besides location and
    // status; `summary_regular` false for a row the figures cannot mirror.
    bool summary_regular = false;
    std::uint32_t root = NO_TEXT;
    std::int64_t size = 0;
    std::int64_t favourite_value = 0;
  };

  // Adds the row, or replaces the one with its rowid.
  void put(IndexedClip clip);
  // The vocabulary id of a word, for clips whose words are resolved before
  // they are put (see IndexedClip::word_ids); only during a bulk load, when
  // ids are not renumbered.
  std::uint32_t word_id(std::string_view word) { return vocabulary_.find_or_add(word); }
  void remove(std::int64_t rowid);
  void clear();
  // Many puts and removes to come: the browse order is sorted once, by
  // end_bulk(), instead of kept after each.
  // `expected_rows`, when known, lets the arrays take their room at once.
  void begin_bulk(std::size_t expected_rows = 0) {
    bulk_ = true;
    expected_rows_ = expected_rows;
    if (expected_rows > 0) {
      slots_.reserve(expected_rows);
      slot_of_rowid_.reserve(expected_rows);
    }
    totals_.begin_bulk();
  }
  void end_bulk();
  // After a batch of puts and removes: brings the summary's figures up to date.
  void settle_totals() { totals_.settle(); }
  // The summary's `counts`, `totals`, `locations`, `roots` and `offline` (see
  // ClipTotals).
  std::optional<Json> summary() const { return totals_.summary(text_list_); }

  std::size_t size() const { return slot_of_rowid_.size(); }
  // Slots in browse order.
  std::span<const std::uint32_t> order() const { return order_; }
  const Slot& slot(std::uint32_t slot) const { return slots_[slot]; }
  std::span<const std::uint32_t> words(std::uint32_t slot) const { return words_.get(slot); }
  std::span<const std::int8_t> level1(std::uint32_t slot) const { return level1_.get(slot); }
  std::span<const std::int8_t> level2(std::uint32_t slot) const { return level2_.get(slot); }
  const std::vector<double>& exact_vector(std::uint32_t slot) const { return exact_vectors_.at(slot); }
  const StillKey& still_key(std::uint32_t slot) const { return still_keys_[slot]; }
  // The slot of a row; NO_TEXT when the table has none.
  std::uint32_t slot_of(std::int64_t rowid) const {
    auto found = slot_of_rowid_.find(rowid);
    return found == slot_of_rowid_.end() ? NO_TEXT : found->second;
  }
  std::exception_ptr text_failure(std::uint32_t slot) const { return text_failures_.at(slot); }
  const TokenVocabulary& vocabulary() const { return vocabulary_; }
  // The id a filter text compares equal to; NO_TEXT when no row has it.
  std::uint32_t text_id(std::string_view text) const;

  // Memory held by the table, in bytes (approximate for the hash maps).
  std::size_t bytes() const;

 private:
  // The row's slot: its own (taken out of the browse order when its key
  // changes, its words and vectors released), else a free or a new one;
  // `placed` when it keeps its place in the browse order.
  struct Claim {
    std::uint32_t slot;
    bool placed;
  };
  Claim claim_slot(std::int64_t rowid, std::string_view key);
  void put_words(std::uint32_t slot, const std::vector<std::string>& words);
  void put_vector(std::uint32_t slot, IndexedClip& clip);
  // Stores the slot's token ids in ascending order.
  void assign_words(std::uint32_t slot, std::vector<std::uint32_t> ids);
  // Drops the unused tokens and renames every slot's ids.
  void compact_vocabulary();
  std::uint32_t text_id_for(const std::optional<std::string>& text);
  SummaryValues summary_values(std::uint32_t slot) const;
  std::string_view order_key(std::uint32_t slot) const;
  void place_in_order(std::uint32_t slot);
  void take_out_of_order(std::uint32_t slot);
  void release(std::uint32_t slot);

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_slots_;
  std::unordered_map<std::int64_t, std::uint32_t> slot_of_rowid_;
  std::vector<std::uint32_t> order_;
  bool bulk_ = false;
  // Rows a bulk load expects; the vector arrays take room for them once the
  // first vector shows their length.
  std::size_t expected_rows_ = 0;

  SlotArena<char> order_keys_;
  SlotArena<std::uint32_t> words_;  // token ids of vocabulary_, ascending
  SlotArena<std::int8_t> level1_;
  SlotArena<std::int8_t> level2_;
  TokenVocabulary vocabulary_;
  // Few distinct values (locations, statuses, kinds); never dropped.
  std::unordered_map<std::string, std::uint32_t> texts_;
  std::vector<std::string> text_list_;  // by id
  ClipTotals totals_;
  std::vector<StillKey> still_keys_;  // by slot; those of slots without STILLS are stale
  // Rare cases, by slot.
  std::unordered_map<std::uint32_t, std::vector<double>> exact_vectors_;
  std::unordered_map<std::uint32_t, std::exception_ptr> text_failures_;
};

}  // namespace kestrin::catalog
