#pragma once
// The search text of a clip: the one text per clip that is embedded when the
// clip is analysed or edited, and in which query words are looked for.
#include <optional>
#include <string>

#include "core/json.hpp"

namespace kestrin::catalog {

// Five lines joined by line feeds: the merged title, the description, the
// keywords joined with ", ", "Folder context: " with the folder part of
// `relative_path` (each separator shown as " / ", "." for a clip directly in
// its root), and "Original filename: " with `filename`. `ai` and `overrides`,
// when given, are used instead of the stored columns (an empty mapping given
// still replaces its column).
std::string clip_search_text(const Json& clip, const std::optional<Json>& ai = std::nullopt,
                             const std::optional<Json>& overrides = std::nullopt);

}  // namespace kestrin::catalog
