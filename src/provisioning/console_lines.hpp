#pragma once
// Where provisioning writes its progress lines.
#include <functional>
#include <string_view>

namespace kestrin::provisioning {

// Writes one line (without its line feed).
using LineWriter = std::function<void(std::string_view line)>;

// Standard output, each line written whole and flushed at once, so that
// lines from two installers running side by side never mix.
LineWriter standard_output_lines();

}  // namespace kestrin::provisioning
