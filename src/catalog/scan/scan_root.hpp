#pragma once
// The scan root a user types, brought into path-text form.
#include <optional>
#include <string>
#include <string_view>

#include "media/path_text.hpp"

namespace kestrin::catalog {

// The root (already trimmed) with a leading tilde expanded ("~" the home
// folder, "~name" the folder of that name beside it) and then in canonical
// path-text form. Nothing when that is not an absolute path of the style (a
// drive or share root on Windows, "/" on POSIX), or when the text could never
// name a folder (it holds a NUL or is not UTF-8). A tilde stays as typed when
// no home folder is known.
std::optional<std::string> scan_root_text(std::string_view typed, const std::optional<std::string>& home,
                                          media::PathStyle style = media::native_path_style());

}  // namespace kestrin::catalog
