#pragma once
// Path text: the canonical text of a path as the walks build it and the
// catalogue stores it. Two styles exist. Windows style: `\` separators, an
// anchor of a drive (`D:\`) or a share (`\\nas\share\`). POSIX style: `/`
// separators and the anchor `/`. Every function is pure text work; the style of
// the running system is the default.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::media {

enum class PathStyle { windows, posix };

PathStyle native_path_style();

char path_separator(PathStyle style = native_path_style());

// A raw path (typed by the user, or built by other means) in canonical form.
// Windows: `/` becomes `\`, repeated separators collapse except the leading
// pair of a share, `.` segments go, `..` stays, no trailing separator except on
// a bare drive or share root. POSIX: the same with `/`, and no trailing
// separator except on `/` itself.
std::string canonical_path_text(std::string_view raw, PathStyle style = native_path_style());

// Windows: a drive letter with a root separator, or a share (`\\server\share`).
// POSIX: begins with `/`.
bool is_absolute_path_text(std::string_view path, PathStyle style = native_path_style());

// The anchor as one component with its separators (`D:\`, `\\nas\share\`, `/`),
// then each name. A relative path has no anchor component.
std::vector<std::string> path_components(std::string_view path, PathStyle style = native_path_style());

// Folder text, a separator, then the name; no second separator after an
// anchor that already ends in one.
std::string join_path_text(std::string_view folder, std::string_view name, PathStyle style = native_path_style());

// The last name of the path; empty text for a bare anchor (a drive or share
// root, or `/`).
std::string last_name(std::string_view path, PathStyle style = native_path_style());

// The names of `path` below `root`, or nothing when path does not lie at or
// below root. Components are compared as the file system would: exactly on
// POSIX, after locale-independent lower-casing on Windows.
std::optional<std::vector<std::string>> relative_components(std::string_view path, std::string_view root,
                                                            PathStyle style = native_path_style());

// The relative names joined by the style's separator (empty text for the root
// itself), or nothing when path does not lie at or below root.
std::optional<std::string> relative_path_text(std::string_view path, std::string_view root,
                                              PathStyle style = native_path_style());

// Fails with InvalidInput when the path text is not valid UTF-8 and so cannot
// be stored (a Windows name with an unpaired surrogate, a POSIX name in
// another encoding); the message shows the path with replacement characters.
void require_storable_path_text(std::string_view path);

}  // namespace kestrin::media
