/*
 * Draws a repeatable subset from a list of paths. Each path gets a hash as sort key and lands in
 * the bucket of its top-level folder; buckets and contents are then sorted, and the paths are
 * dealt out one per bucket per round. The buckets point into the input list, which must stay
 * unchanged while they are in use.
 */
#include "media/sample.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/errors.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"

namespace kestrin::media {
namespace {

struct Member {
  std::string sort_key;  // hex SHA-256 of the case-folded path text
  const std::string* path;
};

struct Group {
  std::string name;
  std::string folded_name;
  std::vector<Member> members;
};

std::string group_name(const std::string& path, std::string_view root, PathStyle style) {
  auto names = relative_components(path, root, style);
  if (!names)
    throw InvalidInput("The file " + path + " does not lie in the scanned folder " + std::string(root) + ".");
  return names->size() > 1 ? names->front() : std::string(ROOT_GROUP);
}

std::vector<Group> grouped(const std::vector<std::string>& paths, std::string_view root, PathStyle style) {
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> position_of;
  for (const auto& path : paths) {
    require_storable_path_text(path);
    std::string name = group_name(path, root, style);
    // `groups.size()` is the index a new group is about to get; a known name keeps its stored
    // index. Names are compared exactly here, so folders differing only in case stay separate
    // groups.
    auto [found, added] = position_of.try_emplace(name, groups.size());
    if (added) groups.push_back({name, case_fold(name), {}});
    groups[found->second].members.push_back({sha256_hex(case_fold(path)), &path});
  }
  return groups;
}

}  // namespace

std::vector<std::string> choose_sample(const std::vector<std::string>& paths, std::string_view root, std::size_t limit,
                                       PathStyle style) {
  std::vector<Group> groups = grouped(paths, root, style);
  for (auto& group : groups)
    std::stable_sort(group.members.begin(), group.members.end(),
                     [](const Member& a, const Member& b) { return a.sort_key < b.sort_key; });
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.folded_name < b.folded_name; });

  std::vector<std::string> sample;
  // Groups of 3 and 1 paths with a limit of 3 give the first of each, then the larger group's
  // second.
  for (size_t position = 0; sample.size() < limit; ++position) {
    bool appended = false;
    for (const auto& group : groups) {
      if (position >= group.members.size()) continue;
      sample.push_back(*group.members[position].path);
      appended = true;
      if (sample.size() == limit) return sample;
    }
    // Ends the loop when the limit exceeds the number of paths.
    if (!appended) break;
  }
  return sample;
}

}  // namespace kestrin::media
