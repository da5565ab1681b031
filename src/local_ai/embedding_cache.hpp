#pragma once
// The embeddings of the most recently used (text, query flag) pairs. Safe for
// concurrent use; each call holds the lock only for its own bookkeeping.
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "local_ai/embedding.hpp"

namespace kestrin::local_ai {

inline constexpr size_t EMBEDDING_CACHE_SIZE = 256;

class EmbeddingCache {
 public:
  explicit EmbeddingCache(size_t capacity = EMBEDDING_CACHE_SIZE);

  // The cached embedding, which becomes the most recently used one.
  std::optional<Embedding> find(const std::string& text, bool query);
  // Adds or replaces the pair, dropping the least recently used beyond capacity.
  void put(const std::string& text, bool query, Embedding embedding);
  size_t size() const;

 private:
  struct Entry {
    std::string key;
    Embedding embedding;
  };
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first; guarded by mutex_
  std::unordered_map<std::string, std::list<Entry>::iterator> positions_;  // guarded by mutex_
};

}  // namespace kestrin::local_ai
