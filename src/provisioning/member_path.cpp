#include "provisioning/member_path.hpp"

#include <system_error>
#include <vector>

#include "core/errors.hpp"
#include "platform/file_system.hpp"

namespace kestrin::provisioning {
namespace fs = std::filesystem;
namespace {

fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(path, error);
  if (error) throw IoFailure("Could not resolve " + platform::path_text_of(path) + ": " + error.message());
  return result;
}

// The segments that remain once "." and ".." are applied; nothing when ".."
// climbs above the start.
std::optional<std::vector<std::string>> normal_segments(std::string_view name) {
  std::vector<std::string> kept;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (segment == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.emplace_back(segment);
    }
    start = end + 1;
  }
  return kept;
}

}  // namespace

bool MemberPlaces::inside(const fs::path& place) const {
  fs::path relative = place.lexically_relative(destination_);
  return !relative.empty() && *relative.begin() != "..";
}

std::optional<fs::path> MemberPlaces::resolved_folder(const std::string& relative_folder) {
  auto known = folders_.find(relative_folder);
  if (known != folders_.end()) return known->second;
  std::optional<fs::path> place;
  if (relative_folder.empty()) {
    place = destination_;
  } else {
    fs::path folder = resolved(destination_ / platform::filesystem_path(relative_folder));
    if (inside(folder)) place = folder;
  }
  folders_.emplace(relative_folder, place);
  return place;
}

std::optional<fs::path> MemberPlaces::place_of(std::string_view stored_name) {
  if (stored_name.empty() || stored_name.front() == '/' || stored_name.front() == '\\') return std::nullopt;
  // Drive letters (C:x, C:\x) and Windows stream names both need a colon.
  if (stored_name.find(':') != std::string_view::npos) return std::nullopt;
  auto segments = normal_segments(stored_name);
  if (!segments) return std::nullopt;
  if (segments->empty()) return destination_;

  std::string folder;
  for (size_t i = 0; i + 1 < segments->size(); ++i) folder += (i ? "/" : "") + (*segments)[i];
  auto parent = resolved_folder(folder);
  if (!parent) return std::nullopt;
  fs::path place = *parent / platform::filesystem_path(segments->back());
  // The last name may itself be a link on disk: where it leads must be inside
  // too, though the member then replaces the link rather than writing
  // through it.
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(place, error)) && !inside(resolved(place))) return std::nullopt;
  return place;
}

std::optional<fs::path> member_destination(const fs::path& destination, std::string_view stored_name) {
  return MemberPlaces(destination).place_of(stored_name);
}

}  // namespace kestrin::provisioning
