#pragma once
// Where an archive member lands, and whether that is inside the folder it is
// unpacked into.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrin::provisioning {

// The places of the members of one archive below one destination. Folders
// already resolved are remembered, so that a large archive costs about one
// file status per member; this holds while nothing but plain files and
// folders is written below the destination.
class MemberPlaces {
 public:
  // `destination`: absolute and resolved.
  explicit MemberPlaces(std::filesystem::path destination) : destination_(std::move(destination)) {}

  // The path below the destination at which a member with this stored name
  // lands: its folder resolved as the file system would (`.` and `..`
  // removed, links that exist on disk followed), then its own name; nothing
  // when that folder, or where a link already at that name leads, is outside
  // the destination (the destination itself counts as inside). A backslash counts
  // as a separator on every system, and a name that is absolute, starts with
  // a drive (C:\x, C:x) or holds ":" anywhere is refused outright, as is an
  // empty one. Fails with IoFailure when the file system cannot be asked.
  std::optional<std::filesystem::path> place_of(std::string_view stored_name);

 private:
  std::optional<std::filesystem::path> resolved_folder(const std::string& relative_folder);
  bool inside(const std::filesystem::path& resolved) const;

  const std::filesystem::path destination_;
  std::unordered_map<std::string, std::optional<std::filesystem::path>> folders_;  // by "/"-joined relative name
};

// The same for one member alone.
std::optional<std::filesystem::path> member_destination(const std::filesystem::path& destination,
                                                        std::string_view stored_name);

}  // namespace kestrin::provisioning
