#pragma once
// The distinct words of every clip's case-folded search text, each stored
// once with the number of clips that use it, so that a query word is matched
// against each distinct word once instead of against every clip's text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::catalog {

class TokenVocabulary {
 public:
  // The id of `token` (added when new), whose use count goes up by one.
  std::uint32_t acquire(std::string_view token);
  // Takes one use away. Tokens nobody uses stay until compact().
  void release(std::uint32_t id);
  // The id of `token` (added when new, unused), its use count unchanged.
  std::uint32_t find_or_add(std::string_view token);
  // Adds one use of a token that find_or_add gave.
  void use(std::uint32_t id) {
    if (uses_[id]++ == 0) --unused_;
  }

  // The ids of the tokens that contain `word` as a substring, in id order;
  // unused tokens may be among them.
  std::vector<std::uint32_t> ids_containing(std::string_view word) const;

  // One past the largest id.
  std::uint32_t id_count() const { return static_cast<std::uint32_t>(uses_.size()); }
  std::string_view text(std::uint32_t id) const {
    return std::string_view(buffer_).substr(starts_[id], starts_[id + 1] - starts_[id] - 1);
  }

  // True when unused tokens take more room than the used ones.
  bool worth_compacting() const { return unused_ > 4096 && unused_ > uses_.size() / 2; }
  // Drops the unused tokens; returns the new id of every old id (NO_TOKEN for
  // those dropped).
  std::vector<std::uint32_t> compact();
  static constexpr std::uint32_t NO_TOKEN = UINT32_MAX;

  std::size_t bytes() const;

 private:
  std::size_t find_place(std::string_view token) const;
  void grow_table();

  // Every token followed by a NUL, which no word contains, so one substring
  // search over the buffer finds every token that contains a word.
  std::string buffer_;
  std::vector<std::uint32_t> starts_{0};  // start of each id's text in buffer_, and the end
  std::vector<std::uint32_t> uses_;       // clips using each id
  std::vector<std::uint32_t> table_;      // open addressing on the text: ids, NO_TOKEN when empty
  std::size_t unused_ = 0;                // ids whose use count is 0
};

}  // namespace kestrin::catalog
