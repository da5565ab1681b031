/*
 * Keeps distinct words in one buffer and numbers them in order of arrival, with a hash table
 * leading from a word's text to its id. Releasing a word only lowers its count, so ids stay valid
 * until compact rebuilds everything and returns the new ids, which holders of old ones must then
 * adopt.
 */
#include "catalog/search/token_vocabulary.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace kestrin::catalog {
namespace {

std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

// Ends only at a match or an empty place, so the table must exist and never be full; the mask
// needs a power-of-two size, which grow_table keeps by doubling from 1024.
std::size_t TokenVocabulary::find_place(std::string_view token) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t place = hash_of(token) & mask;; place = (place + 1) & mask) {
    std::uint32_t id = table_[place];
    if (id == NO_TOKEN || text(id) == token) return place;
  }
}

void TokenVocabulary::grow_table() {
  std::vector<std::uint32_t> old = std::move(table_);
  table_.assign(std::max<std::size_t>(1024, old.size() * 2), NO_TOKEN);
  for (std::uint32_t id : old)
    if (id != NO_TOKEN) table_[find_place(text(id))] = id;
}

std::uint32_t TokenVocabulary::acquire(std::string_view token) {
  std::uint32_t id = find_or_add(token);
  use(id);
  return id;
}

std::uint32_t TokenVocabulary::find_or_add(std::string_view token) {
  // Half full at most, so that probes stay short.
  if ((uses_.size() + 1) * 2 > table_.size()) grow_table();
  std::size_t place = find_place(token);
  std::uint32_t id = table_[place];
  if (id == NO_TOKEN) {
    // Starts are 32-bit offsets, so the buffer's end must fit in one; checked before anything is
    // changed.
    if (buffer_.size() + token.size() + 1 > UINT32_MAX) throw std::length_error("token vocabulary is full");
    id = static_cast<std::uint32_t>(uses_.size());
    buffer_.append(token);
    buffer_.push_back('\0');
    starts_.push_back(static_cast<std::uint32_t>(buffer_.size()));
    uses_.push_back(0);
    table_[place] = id;
    ++unused_;
  }
  return id;
}

void TokenVocabulary::release(std::uint32_t id) {
  // The count must be above 0, or it would wrap around.
  if (--uses_[id] == 0) ++unused_;
}

std::vector<std::uint32_t> TokenVocabulary::ids_containing(std::string_view word) const {
  std::vector<std::uint32_t> ids;
  if (word.empty()) return ids;
  const std::string_view all(buffer_);
  std::size_t from = 0;
  while (true) {
    std::size_t hit = all.find(word, from);
    if (hit == std::string_view::npos) break;
    // The token whose text holds the position: the last start not after it.
    auto after = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(hit));
    // With "cat" and "dog" the starts are 0, 4 and 8: "og" hits at 5, the first start after it is
    // number 2, so the id is 1.
    auto id = static_cast<std::uint32_t>(after - starts_.begin() - 1);
    ids.push_back(id);
    // Going on at the next token lists each id once, however often the word occurs in it.
    from = starts_[id + 1];
  }
  return ids;
}

std::vector<std::uint32_t> TokenVocabulary::compact() {
  std::vector<std::uint32_t> renamed(uses_.size(), NO_TOKEN);
  TokenVocabulary kept;
  for (std::uint32_t id = 0; id < uses_.size(); ++id) {
    if (uses_[id] == 0) continue;
    std::uint32_t fresh = kept.acquire(text(id));
    // acquire counted a single use; the real count replaces it. Uses of 2, 0, 1 give the new ids
    // 0, NO_TOKEN, 1.
    kept.uses_[fresh] = uses_[id];
    renamed[id] = fresh;
  }
  *this = std::move(kept);
  return renamed;
}

std::size_t TokenVocabulary::bytes() const {
  return buffer_.capacity() + (starts_.capacity() + uses_.capacity() + table_.capacity()) * sizeof(std::uint32_t);
}

}  // namespace kestrin::catalog
