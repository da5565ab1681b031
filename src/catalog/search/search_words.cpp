#include "catalog/search/search_words.hpp"

#include <algorithm>

#include "catalog/records/search_text.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace kestrin::catalog {
namespace {

// Composed after folding, which can itself leave a decomposed sequence: a
// name macOS wrote decomposed and a query typed composed then meet.
std::string search_folded(std::string_view text) { return canonical_composition(case_fold(text)); }

}  // namespace

std::vector<std::string> query_words(std::string_view query) { return word_runs(search_folded(query)); }

const std::vector<std::string>& label_words() {
  // The search text of a clip with nothing in it is the labels alone.
  static const std::vector<std::string> words =
      word_runs(search_folded(clip_search_text(Json{{"relative_path", ""}, {"filename", ""}})));
  return words;
}

bool inside_label_word(std::string_view word) {
  for (const auto& label : label_words())
    if (label.find(word) != std::string::npos) return true;
  return false;
}

std::vector<std::string> text_words(std::string_view search_text) {
  std::vector<std::string> words = word_runs(search_folded(search_text));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::erase_if(words, [](const std::string& word) { return inside_label_word(word); });
  return words;
}

}  // namespace kestrin::catalog
