/*
 * Keeps the entries in a list ordered by use, with a map from key to list position, both under one
 * mutex. A hit or a put moves its entry to the front, and whatever exceeds the capacity leaves at
 * the back.
 */
#include "local_ai/embedding_cache.hpp"

namespace kestrin::local_ai {
namespace {

// One leading character keeps the two flags apart for every text.
std::string cache_key(const std::string& text, bool query) { return (query ? "q" : "d") + text; }

}  // namespace

EmbeddingCache::EmbeddingCache(size_t capacity) : capacity_(capacity) {}

std::optional<Embedding> EmbeddingCache::find(const std::string& text, bool query) {
  std::lock_guard lock(mutex_);
  auto found = positions_.find(cache_key(text, query));
  if (found == positions_.end()) return std::nullopt;
  // Splicing relinks the node without copying it, so the iterator stored in positions_ stays
  // valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->embedding;
}

void EmbeddingCache::put(const std::string& text, bool query, Embedding embedding) {
  std::string key = cache_key(text, query);
  std::lock_guard lock(mutex_);
  if (auto found = positions_.find(key); found != positions_.end()) {
    found->second->embedding = std::move(embedding);
    entries_.splice(entries_.begin(), entries_, found->second);
    return;
  }
  entries_.push_front(Entry{key, std::move(embedding)});
  positions_.emplace(std::move(key), entries_.begin());
  while (entries_.size() > capacity_) {
    // The map entry must go first, because its key is read from the list node that pop_back
    // destroys.
    positions_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

size_t EmbeddingCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace kestrin::local_ai
