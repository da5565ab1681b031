#pragma once
// Puts an unpacked tree in place so that its marker file arrives last: an
// installation stopped half-way never counts as installed.
#include <functional>
#include <string_view>

namespace kestrin::provisioning {

enum class Transfer { move, copy };

// Puts every file below `from` at the same place below `into`, creating
// folders and replacing files of the same name (each file appears whole:
// copies are written under a temporary name and renamed). The file `last`
// (relative to `from`, "/" allowed) goes after everything else, and
// `before_last` runs just before it. Fails with IoFailure.
void merge_tree(std::string_view from, std::string_view into, Transfer how, std::string_view last,
                const std::function<void()>& before_last);

}  // namespace kestrin::provisioning
