#include "media/walk.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "media/apple_double.hpp"
#include "media/path_text.hpp"
#include "media/scan_rules.hpp"
#include "platform/file_system.hpp"

namespace kestrin::media {
namespace {

using platform::EntryType;

struct NamedEntry {
  std::string sort_key;  // the case-folded name
  std::string name;
  EntryType type;
};

std::string with_thousands_commas(std::size_t number) {
  std::string digits = std::to_string(number);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string limit_warning(std::size_t max_files) {
  return "Discovery stopped at the prototype limit of " + with_thousands_commas(max_files) +
         " candidates. Choose a smaller root to inspect the remainder.";
}

bool is_reachable_folder(std::string_view path) {
  try {
    return platform::file_status(path).is_folder;
  } catch (const Failure&) {
    return false;
  }
}

bool is_link_kind(EntryType type) { return type == EntryType::symbolic_link || type == EntryType::junction; }

// An entry whose type the listing could not tell is asked once; one whose
// status cannot be read either is kept, and its registration reports why.
bool is_regular_file(EntryType type, const std::string& path) {
  if (type != EntryType::unknown) return type == EntryType::regular_file;
  try {
    return platform::file_status(path).is_regular_file;
  } catch (const Failure&) {
    return true;
  }
}

void sort_by_folded_name(std::vector<NamedEntry>& entries) {
  // Folded names are valid UTF-8, so comparing bytes compares code points.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NamedEntry& a, const NamedEntry& b) { return a.sort_key < b.sort_key; });
}

// The walk's state; one per call of discover.
class Walk {
 public:
  Walk(const ExclusionSet& excluded, std::size_t max_files) : excluded_(excluded), max_files_(max_files) {}

  WalkResult run(std::string_view root) {
    if (max_files_ == 0) return stop_at_limit();
    std::vector<std::string> pending{std::string(root)};
    while (!pending.empty()) {
      std::string folder = std::move(pending.back());
      pending.pop_back();
      std::vector<std::string> descend;
      if (!visit(folder, descend)) return stop_at_limit();
      // Last pushed is walked first, so the sub-folders go on in name order.
      for (auto it = descend.rbegin(); it != descend.rend(); ++it) pending.push_back(std::move(*it));
    }
    return std::move(result_);
  }

 private:
  // Lists one folder, takes its video files and names the sub-folders to
  // enter. False when the candidate limit has been reached.
  bool visit(const std::string& folder, std::vector<std::string>& descend) {
    std::vector<platform::FolderEntry> listing;
    try {
      listing = platform::list_folder(folder);
    } catch (const Failure& failure) {
      result_.warnings.emplace_back(failure.what());
      return true;
    }
    ListedFolder listed{folder, {}};
    listed.names.reserve(listing.size());
    for (const auto& entry : listing) listed.names.push_back(entry.name);
    std::vector<NamedEntry> sub_folders, files, unusable;
    for (auto& entry : listing) {
      if (!is_valid_utf8(entry.name)) {
        // Such a name cannot be stored or shown; other files are not harmed.
        if (entry.type == EntryType::folder || is_video_file_name(entry.name))
          unusable.push_back({entry.name, std::move(entry.name), entry.type});
        continue;
      }
      bool is_sub_folder = entry.type == EntryType::folder ||
                           (is_link_kind(entry.type) && is_reachable_folder(join_path_text(folder, entry.name)));
      std::string key = case_fold(entry.name);
      (is_sub_folder ? sub_folders : files).push_back({std::move(key), std::move(entry.name), entry.type});
    }
    sort_by_folded_name(sub_folders);
    sort_by_folded_name(files);
    sort_by_folded_name(unusable);  // by their bytes: the listing's order is no order
    for (const auto& entry : unusable)
      result_.warnings.push_back(unusable_name_warning(folder, entry.name, entry.type == EntryType::folder));

    for (const auto& entry : sub_folders) {
      // The folder itself and every ancestor up to the root passed the
      // exclusion test already, so only the new name can match.
      if (excluded_.matches_component(entry.name) || is_link_kind(entry.type))
        ++result_.skipped;
      else
        descend.push_back(join_path_text(folder, entry.name));
    }
    for (const auto& entry : files) {
      if (!is_video_file_name(entry.name)) continue;
      std::string path = join_path_text(folder, entry.name);
      if (is_link_kind(entry.type) || (entry.type == EntryType::unknown && platform::is_symbolic_link(path))) continue;
      // A pipe or device named like a clip would hold the probe until its
      // time-out; a Mac's companion file is no video.
      if (!is_regular_file(entry.type, path) || is_apple_double_companion(entry.name, path)) continue;
      result_.candidates.push_back(std::move(path));
      if (result_.candidates.size() >= max_files_) return false;
    }
    result_.listed.push_back(std::move(listed));
    return true;
  }

  WalkResult stop_at_limit() {
    result_.warnings.push_back(limit_warning(max_files_));
    return std::move(result_);
  }

  const ExclusionSet& excluded_;
  std::size_t max_files_;
  WalkResult result_;
};

}  // namespace

std::string unusable_name_warning(std::string_view folder, std::string_view name, bool is_folder) {
  return std::string("Skipped the ") + (is_folder ? "folder" : "file") + " \"" + to_valid_utf8(name) + "\" in " +
         std::string(folder) + ": its name is not valid Unicode text. Rename it to catalogue it.";
}

WalkResult discover(std::string_view root, const std::vector<std::string>& exclusions, std::size_t max_files) {
  if (!is_reachable_folder(root))
    throw InvalidInput("This folder is unavailable. Check the NAS connection and folder path.");
  ExclusionSet excluded(exclusions);
  if (excluded.excludes(root)) throw InvalidInput("The selected folder is excluded by your scan rules.");
  return Walk(excluded, max_files).run(root);
}

}  // namespace kestrin::media
