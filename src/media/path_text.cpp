/*
 * Splits path text into an anchor and names, and builds most of the other functions on that split.
 * The style picks the Windows or POSIX splitter; canonical_path_text puts the parts together
 * again, while the component and relative functions work on the names directly. Nothing is looked
 * up on disk, so ".." stays an ordinary name. join_path_text skips the split and therefore does
 * not tidy what it is given.
 */
#include "media/path_text.hpp"

#include "core/errors.hpp"
#include "core/text.hpp"
#include "platform/conventions.hpp"
#include "platform/locale_text.hpp"

namespace kestrin::media {
namespace {

// A path split into its anchor (with its separators, possibly empty) and the
// names after it, with empty and "." segments already gone.
struct SplitPath {
  std::string anchor;
  std::vector<std::string> names;
  // An anchor alone does not make a path absolute: this stays false for C:clips, for a single
  // leading backslash and for a server without a share.
  bool absolute = false;
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void append_names(std::string_view rest, char separator, std::vector<std::string>& names) {
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(separator, start);
    // The last segment has no separator after it. Taking the size as its end puts start one past
    // the size, which ends the loop: for "a/b" start becomes 4 against a size of 3.
    if (end == std::string_view::npos) end = rest.size();
    std::string_view segment = rest.substr(start, end - start);
    if (!segment.empty() && segment != ".") names.emplace_back(segment);
    start = end + 1;
  }
}

SplitPath split_windows(std::string_view raw) {
  std::string text(raw);
  for (char& c : text)
    if (c == '/') c = '\\';
  std::string_view view = text;
  SplitPath split;
  // Exactly two leading backslashes mark a share. With three or more, the text falls through to
  // the single-backslash case below, and the extra separators vanish as empty segments.
  if (view.size() > 2 && view[0] == '\\' && view[1] == '\\' && view[2] != '\\') {
    // A share: the leading pair, the server, then the first name after it.
    size_t server_end = view.find('\\', 2);
    std::string_view server = view.substr(2, server_end == std::string_view::npos ? std::string_view::npos : server_end - 2);
    size_t share_start = server_end == std::string_view::npos ? view.size() : view.find_first_not_of('\\', server_end);
    if (share_start == std::string_view::npos || share_start >= view.size()) {
      split.anchor = "\\\\" + std::string(server);  // a server without a share is not a root
      return split;
    }
    size_t share_end = view.find('\\', share_start);
    std::string_view share = view.substr(share_start, share_end == std::string_view::npos ? std::string_view::npos
                                                                                          : share_end - share_start);
    split.anchor = "\\\\" + std::string(server) + "\\" + std::string(share) + "\\";
    split.absolute = true;
    if (share_end != std::string_view::npos) append_names(view.substr(share_end + 1), '\\', split.names);
    return split;
  }
  std::string_view rest = view;
  if (view.size() >= 2 && is_ascii_letter(view[0]) && view[1] == ':') {
    if (view.size() > 2 && view[2] == '\\') {
      split.anchor = std::string(view.substr(0, 2)) + "\\";
      split.absolute = true;
    } else {
      split.anchor = std::string(view.substr(0, 2));  // relative to the drive's current folder
    }
    // Only the drive letter and colon are cut. A separator after them yields an empty segment,
    // which append_names drops.
    rest = view.substr(2);
  } else if (!view.empty() && view[0] == '\\') {
    split.anchor.assign(1, '\\');
  }
  append_names(rest, '\\', split.names);
  return split;
}

SplitPath split_posix(std::string_view raw) {
  SplitPath split;
  if (!raw.empty() && raw[0] == '/') {
    split.anchor.assign(1, '/');
    split.absolute = true;
  }
  append_names(raw, '/', split.names);
  return split;
}

SplitPath split(std::string_view raw, PathStyle style) {
  return style == PathStyle::windows ? split_windows(raw) : split_posix(raw);
}

bool same_component(const std::string& a, const std::string& b, PathStyle style) {
  // Equal text needs no lower-casing, so the conversion runs only for Windows names that differ as
  // written.
  if (a == b) return true;
  return style == PathStyle::windows && platform::lowercase_invariant(a) == platform::lowercase_invariant(b);
}

bool ends_with_separator(std::string_view text, PathStyle style) {
  return !text.empty() && text.back() == path_separator(style);
}

}  // namespace

PathStyle native_path_style() { return platform::uses_windows_paths() ? PathStyle::windows : PathStyle::posix; }

char path_separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

std::string canonical_path_text(std::string_view raw, PathStyle style) {
  SplitPath parts = split(raw, style);
  std::string text = parts.anchor;
  // No separator is added after an anchor: the absolute ones already end in one, and C: with clips
  // must come back as C:clips, because C:\clips is a different path.
  bool need_separator = !text.empty() && !ends_with_separator(text, style) && parts.absolute;
  for (const auto& name : parts.names) {
    if (need_separator) text += path_separator(style);
    text += name;
    need_separator = true;
  }
  return text;
}

bool is_absolute_path_text(std::string_view path, PathStyle style) { return split(path, style).absolute; }

std::vector<std::string> path_components(std::string_view path, PathStyle style) {
  SplitPath parts = split(path, style);
  std::vector<std::string> components;
  components.reserve(parts.names.size() + 1);
  if (!parts.anchor.empty()) components.push_back(std::move(parts.anchor));
  for (auto& name : parts.names) components.push_back(std::move(name));
  return components;
}

std::string join_path_text(std::string_view folder, std::string_view name, PathStyle style) {
  std::string text;
  text.reserve(folder.size() + 1 + name.size());
  text += folder;
  // An empty folder gets no separator, which would turn a relative name into a rooted one: "" and
  // a.jpg give a.jpg, not /a.jpg.
  if (!folder.empty() && !ends_with_separator(folder, style)) text += path_separator(style);
  text += name;
  return text;
}

std::string last_name(std::string_view path, PathStyle style) {
  SplitPath parts = split(path, style);
  return parts.names.empty() ? std::string() : parts.names.back();
}

std::optional<std::vector<std::string>> relative_components(std::string_view path, std::string_view root,
                                                            PathStyle style) {
  SplitPath inner = split(path, style);
  SplitPath outer = split(root, style);
  // The anchors must match, so a relative path is not found below an absolute root. The length
  // check also keeps the loop below from reading past the end of inner.names.
  if (!same_component(inner.anchor, outer.anchor, style) || inner.names.size() < outer.names.size())
    return std::nullopt;
  // Whole names are compared, not a text prefix, so /media/clips2 does not count as below
  // /media/clips.
  for (size_t i = 0; i < outer.names.size(); ++i)
    if (!same_component(inner.names[i], outer.names[i], style)) return std::nullopt;
  // For /media/a/b under /media one name is skipped, leaving a and b. For the root itself the list
  // is empty but still a result, unlike nullopt.
  return std::vector<std::string>(inner.names.begin() + static_cast<std::ptrdiff_t>(outer.names.size()),
                                  inner.names.end());
}

std::optional<std::string> relative_path_text(std::string_view path, std::string_view root, PathStyle style) {
  auto names = relative_components(path, root, style);
  if (!names) return std::nullopt;
  std::string text;
  for (const auto& name : *names) {
    // The split drops empty segments, so empty text here can only mean that the first name is
    // still to come.
    if (!text.empty()) text += path_separator(style);
    text += name;
  }
  return text;
}

void require_storable_path_text(std::string_view path) {
  if (!is_valid_utf8(path)) throw InvalidInput("This path cannot be stored as text: " + to_valid_utf8(path));
}

}  // namespace kestrin::media
