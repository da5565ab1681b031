#pragma once
// Words as search compares them: maximal runs of Unicode letters, numbers and
// "_" after full case folding and canonical composition (NFC). A query word occurs in a clip's case-folded
// search text exactly when it occurs inside one of the text's words, so each
// text is kept as its set of distinct words.
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::catalog {

// The words of a query, in order, repeats kept.
std::vector<std::string> query_words(std::string_view query);

// The words of the fixed labels that every search text carries ("folder",
// "context", "original", "filename"): a query word inside one of them occurs
// in every clip's text.
const std::vector<std::string>& label_words();
bool inside_label_word(std::string_view word);

// The distinct words of a search text after case folding, leaving out those
// inside a label word (they add no match the labels do not already give).
std::vector<std::string> text_words(std::string_view search_text);

}  // namespace kestrin::catalog
