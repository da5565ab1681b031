/*
 * Turns the text typed for a scan root into a canonical absolute path, or into nothing. The tilde
 * is expanded first, the result is then canonicalised, and only that form is tested for being
 * absolute, so a relative entry ends as nothing.
 */
#include "catalog/scan/scan_root.hpp"

#include <vector>

#include "core/text.hpp"

namespace kestrin::catalog {
namespace {

using media::PathStyle;

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

// The folder that holds `folder` (its anchor when it lies right in it).
std::string parent_folder(const std::string& folder, PathStyle style) {
  std::vector<std::string> components = media::path_components(folder, style);
  // A lone component stays, so the parent of an anchor is the anchor itself.
  if (components.size() > 1) components.pop_back();
  std::string parent;
  for (const auto& component : components) parent = media::join_path_text(parent, component, style);
  return parent;
}

std::string with_tilde_expanded(std::string_view typed, const std::optional<std::string>& home, PathStyle style) {
  if (typed.empty() || typed.front() != '~' || !home) return std::string(typed);
  size_t name_end = 1;
  while (name_end < typed.size() && !is_separator(typed[name_end], style)) ++name_end;
  std::string base = *home;
  // With home `/home/ana`, `~ben/clips` gives `name_end` 4: `ben` takes the place of `ana` and
  // `/clips` follows, making `/home/ben/clips`. `~ana` keeps the home as given.
  if (name_end > 1) {
    std::string name(typed.substr(1, name_end - 1));
    std::string own = media::canonical_path_text(*home, style);
    if (name != media::last_name(own, style))
      base = media::join_path_text(parent_folder(own, style), name, style);
  }
  return base + std::string(typed.substr(name_end));
}

}  // namespace

std::optional<std::string> scan_root_text(std::string_view typed, const std::optional<std::string>& home,
                                          PathStyle style) {
  if (typed.find('\0') != std::string_view::npos || !is_valid_utf8(typed)) return std::nullopt;
  std::string root = media::canonical_path_text(with_tilde_expanded(typed, home, style), style);
  // The typed text has passed the UTF-8 test already; this one covers bytes brought in by the home
  // folder.
  if (!media::is_absolute_path_text(root, style) || !is_valid_utf8(root)) return std::nullopt;
  return root;
}

}  // namespace kestrin::catalog
