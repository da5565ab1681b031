#pragma once
// The sample scan's choice: a deterministic round-robin over the top-level
// folders of the scan root.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "media/path_text.hpp"

namespace kestrin::media {

// The group of a file lying directly in the root.
inline constexpr std::string_view ROOT_GROUP = "(root)";

// At most `limit` of the paths (each lying below root), each at most once.
// Paths are grouped by their first folder below the root; each group is
// ordered by the SHA-256 of its case-folded path texts, the groups by their
// case-folded names, and one path is taken from each group in turn. Fails with
// InvalidInput for a path that cannot be stored as text or does not lie below
// the root.
std::vector<std::string> choose_sample(const std::vector<std::string>& paths, std::string_view root, std::size_t limit,
                                       PathStyle style = native_path_style());

}  // namespace kestrin::media
