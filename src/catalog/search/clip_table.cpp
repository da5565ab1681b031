/*
 * Keeps clips in numbered slots, with words, vectors and order keys in arenas under the same slot
 * number. Putting a clip claims a slot, takes the old row's share out of the totals and the
 * vocabulary, then writes the new values and places the slot in the browse order. Removing one
 * undoes all of this and frees the slot for reuse. During a bulk load the browse order and
 * vocabulary compaction wait until the load is ended.
 */
#include "catalog/search/clip_table.hpp"

#include <algorithm>

namespace kestrin::catalog {

std::uint32_t ClipTable::text_id(std::string_view text) const {
  auto found = texts_.find(std::string(text));
  return found == texts_.end() ? NO_TEXT : found->second;
}

std::uint32_t ClipTable::text_id_for(const std::optional<std::string>& text) {
  if (!text) return NO_TEXT;
  // The id is the map's size before the insertion, which is also the text's position in
  // `text_list_`: the third distinct text gets id 2. Both must grow together.
  auto [place, added] = texts_.try_emplace(*text, static_cast<std::uint32_t>(texts_.size()));
  if (added) text_list_.push_back(*text);
  return place->second;
}

SummaryValues ClipTable::summary_values(std::uint32_t slot) const {
  const Slot& entry = slots_[slot];
  SummaryValues values;
  // An irregular row yields default values. Seconds are not filled in for any row, as the slot
  // does not hold them.
  if (!entry.summary_regular) return values;
  values.status = entry.status;
  values.location = entry.location;
  values.root = entry.root;
  values.size = entry.size;
  values.favourite = entry.favourite_value;
  values.offline = (entry.flags & OFFLINE) != 0;
  return values;
}

std::string_view ClipTable::order_key(std::uint32_t slot) const {
  auto bytes = order_keys_.get(slot);
  return {bytes.data(), bytes.size()};
}

// The slot's key must already be in `order_keys_`, and `order_` must be sorted, for the binary
// search to find the place.
void ClipTable::place_in_order(std::uint32_t slot) {
  if (bulk_) return;
  std::string_view key = order_key(slot);
  auto place = std::lower_bound(order_.begin(), order_.end(), key,
                                [&](std::uint32_t other, std::string_view k) { return order_key(other) < k; });
  order_.insert(place, slot);
}

// Finds the slot through its old key, so it has to run before that key is overwritten or cleared.
void ClipTable::take_out_of_order(std::uint32_t slot) {
  if (bulk_) return;
  std::string_view key = order_key(slot);
  auto place = std::lower_bound(order_.begin(), order_.end(), key,
                                [&](std::uint32_t other, std::string_view k) { return order_key(other) < k; });
  if (place != order_.end() && *place == slot) order_.erase(place);
}

// Gives back what a clip's content holds but leaves the order key and the Slot entry. The
// vocabulary is told first, while the ids can still be read.
void ClipTable::release(std::uint32_t slot) {
  for (std::uint32_t id : words_.get(slot)) vocabulary_.release(id);
  words_.clear(slot);
  level1_.clear(slot);
  level2_.clear(slot);
  exact_vectors_.erase(slot);
  text_failures_.erase(slot);
}

ClipTable::Claim ClipTable::claim_slot(std::int64_t rowid, std::string_view key) {
  auto known = slot_of_rowid_.find(rowid);
  if (known != slot_of_rowid_.end()) {
    const std::uint32_t slot = known->second;
    bool placed = true;
    // An unchanged key spares the search and the shifting of `order_`; put() then leaves the
    // stored key alone too.
    if (order_key(slot) != key) {
      take_out_of_order(slot);
      placed = false;
    }
    // Must happen while the slot still holds the old row's values, since put() resets it next.
    totals_.remove(rowid, summary_values(slot));
    release(slot);
    return {slot, placed};
  }
  std::uint32_t slot;
  if (free_slots_.empty()) {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
  }
  slot_of_rowid_.emplace(rowid, slot);
  return {slot, false};
}

void ClipTable::assign_words(std::uint32_t slot, std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  std::copy(ids.begin(), ids.end(), words_.assign(slot, ids.size()).begin());
}

void ClipTable::put_words(std::uint32_t slot, const std::vector<std::string>& words) {
  std::vector<std::uint32_t> ids;
  ids.reserve(words.size());
  // Each word acquired here is released again by release() when the clip is replaced or removed.
  for (const auto& word : words) ids.push_back(vocabulary_.acquire(word));
  assign_words(slot, std::move(ids));
}

void ClipTable::put_vector(std::uint32_t slot, IndexedClip& clip) {
  Slot& entry = slots_[slot];
  if (clip.quantized) {
    entry.flags |= QUANTIZED;
    entry.dimension = static_cast<std::uint32_t>(clip.quantized->level1.size());
    if (bulk_ && expected_rows_ > 0) {
      // Most clips share the first one's length.
      const std::size_t rows = expected_rows_ > slots_.size() ? expected_rows_ - slots_.size() + 1 : 1;
      // The slot being filled is already counted in `slots_`, hence the + 1: with 1000 rows
      // expected and the first vector on the 11th new slot, room is made for 1000 − 11 + 1 = 990
      // vectors. Zeroing `expected_rows_` makes this happen once.
      level1_.reserve(rows * entry.dimension, expected_rows_);
      level2_.reserve(rows * entry.dimension, expected_rows_);
      expected_rows_ = 0;
    }
    entry.scalars = clip.quantized->scalars;
    std::copy(clip.quantized->level1.begin(), clip.quantized->level1.end(),
              level1_.assign(slot, entry.dimension).begin());
    std::copy(clip.quantized->level2.begin(), clip.quantized->level2.end(),
              level2_.assign(slot, entry.dimension).begin());
  } else if (clip.exact) {
    entry.flags |= EXACT_VECTOR;
    entry.dimension = static_cast<std::uint32_t>(clip.exact->size());
    exact_vectors_[slot] = std::move(*clip.exact);
  }
}

// Compaction renumbers the words, so every slot's ids must be renamed in the same step or they
// would point at other words. They go through assign_words because renamed ids need not be
// ascending.
void ClipTable::compact_vocabulary() {
  std::vector<std::uint32_t> renamed = vocabulary_.compact();
  for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
    auto old_ids = words_.get(slot);
    if (old_ids.empty()) continue;
    std::vector<std::uint32_t> fresh;
    fresh.reserve(old_ids.size());
    for (std::uint32_t id : old_ids) fresh.push_back(renamed[id]);
    assign_words(slot, std::move(fresh));
  }
}

void ClipTable::put(IndexedClip clip) {
  const auto [slot, placed] = claim_slot(clip.rowid, clip.order_key);

  Slot& entry = slots_[slot];
  // Clears every flag of the slot's previous content, so the flags below only need setting.
  entry = Slot{};
  entry.rowid = clip.rowid;
  entry.location = text_id_for(clip.location);
  entry.status = text_id_for(clip.status);
  entry.kind = text_id_for(clip.kind);
  entry.root = text_id_for(clip.root);
  entry.size = clip.size.value_or(0);
  entry.favourite_value = clip.favourite_value.value_or(0);
  entry.summary_regular = entry.status != NO_TEXT && entry.location != NO_TEXT && entry.root != NO_TEXT && clip.size &&
                          clip.favourite_value && clip.seconds_regular;
  // Seconds and offline are taken from the clip: the slot keeps no seconds, its OFFLINE flag is
  // not set yet, and an irregular row would give defaults.
  SummaryValues added = summary_values(slot);
  added.seconds_regular = clip.seconds_regular;
  added.seconds = clip.seconds;
  added.offline = clip.offline;
  totals_.add(clip.rowid, added);
  if (clip.favourite) entry.flags |= FAVOURITE;
  if (clip.offline) entry.flags |= OFFLINE;
  if (clip.kind_unreadable) entry.flags |= KIND_UNREADABLE;
  if (clip.has_embedding) entry.flags |= HAS_EMBEDDING;
  if (clip.text_failure) {
    entry.flags |= TEXT_FAILED;
    text_failures_[slot] = clip.text_failure;
  }
  if (clip.words_resolved) {
    // Looking a word up through word_id() came before the clip was put; its use by this slot is
    // counted here.
    for (std::uint32_t id : clip.word_ids) vocabulary_.use(id);
    assign_words(slot, std::move(clip.word_ids));
  } else {
    put_words(slot, clip.words);
  }
  put_vector(slot, clip);
  if (clip.stills) {
    // Grown only when a clip has stills, so it can be shorter than `slots_`; the STILLS flag tells
    // whether an entry may be read.
    if (still_keys_.size() <= slot) still_keys_.resize(slots_.size());
    still_keys_[slot] = *clip.stills;
    entry.flags |= STILLS;
  }

  if (!placed) {
    // The key is stored first because place_in_order reads it back from the arena.
    std::copy(clip.order_key.begin(), clip.order_key.end(), order_keys_.assign(slot, clip.order_key.size()).begin());
    place_in_order(slot);
  }
  // Not during a bulk load: words resolved before their clips would lose their ids.
  if (!bulk_ && vocabulary_.worth_compacting()) compact_vocabulary();
}

void ClipTable::remove(std::int64_t rowid) {
  auto known = slot_of_rowid_.find(rowid);
  if (known == slot_of_rowid_.end()) return;
  std::uint32_t slot = known->second;
  // Totals and browse order are undone first, as both need the slot's old values and key. An
  // unknown rowid changes nothing.
  totals_.remove(rowid, summary_values(slot));
  take_out_of_order(slot);
  release(slot);
  order_keys_.clear(slot);
  slots_[slot] = Slot{};
  free_slots_.push_back(slot);
  slot_of_rowid_.erase(known);
}

// Text and word ids start afresh and a bulk load in progress is dropped, so ids obtained earlier
// no longer apply.
void ClipTable::clear() { *this = ClipTable(); }

void ClipTable::end_bulk() {
  bulk_ = false;
  expected_rows_ = 0;
  totals_.end_bulk();
  order_.clear();
  order_.reserve(slot_of_rowid_.size());
  // Taken from the rowid map rather than from `slots_`, which leaves freed slots out.
  for (const auto& [rowid, slot] : slot_of_rowid_) order_.push_back(slot);
  std::sort(order_.begin(), order_.end(),
            [&](std::uint32_t a, std::uint32_t b) { return order_key(a) < order_key(b); });
  if (vocabulary_.worth_compacting()) compact_vocabulary();
  slots_.shrink_to_fit();
  still_keys_.shrink_to_fit();
  order_keys_.shrink();
  words_.shrink();
  level1_.shrink();
  level2_.shrink();
}

std::size_t ClipTable::bytes() const {
  // Hash maps: a node of key and value plus two pointers, and a bucket pointer.
  const std::size_t map_entry = sizeof(std::int64_t) + sizeof(std::uint32_t) + 3 * sizeof(void*);
  // With 8-byte pointers a map entry counts as 8 + 4 + 3 × 8 = 36 bytes. Vectors count by
  // capacity, so spare room is included.
  return slots_.capacity() * sizeof(Slot) + free_slots_.capacity() * sizeof(std::uint32_t) +
         slot_of_rowid_.size() * map_entry + order_.capacity() * sizeof(std::uint32_t) + order_keys_.bytes() +
         words_.bytes() + level1_.bytes() + level2_.bytes() + vocabulary_.bytes() +
         still_keys_.capacity() * sizeof(StillKey);
}

}  // namespace kestrin::catalog
