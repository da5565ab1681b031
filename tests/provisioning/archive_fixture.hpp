#pragma once
// Archives made by the tests themselves, with libarchive's writer.
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::provisioning::fixtures {

struct Member {
  enum class Kind { file, folder, symbolic_link, hard_link };
  std::string name;
  std::string content;  // a file's bytes
  Kind kind = Kind::file;
  std::string link_target;
  int permissions = 0644;
};

inline Member file(std::string name, std::string content = "x", int permissions = 0644) {
  return Member{std::move(name), std::move(content), Member::Kind::file, "", permissions};
}
inline Member folder(std::string name) { return Member{std::move(name), "", Member::Kind::folder, "", 0755}; }
inline Member symbolic_link(std::string name, std::string target) {
  return Member{std::move(name), "", Member::Kind::symbolic_link, std::move(target), 0777};
}
inline Member hard_link(std::string name, std::string target) {
  return Member{std::move(name), "", Member::Kind::hard_link, std::move(target), 0644};
}

// zip_stored: without compression, quick to write in bulk.
enum class ArchiveKind { zip, zip_stored, tar_zst, tar_xz };

// Writes the members in order, names exactly as given.
void write_archive(const std::filesystem::path& path, ArchiveKind kind, const std::vector<Member>& members);

// A plain tar file whose one member claims `declared_size` bytes but carries
// `actual` (followed by the end-of-archive blocks when `end_blocks`).
std::string tar_with_lying_size(const std::string& name, std::size_t declared_size, const std::string& actual,
                                bool end_blocks);

// What an extraction left in `folder`: every entry below it, as a path text
// relative to it, sorted; none when the folder does not exist.
std::vector<std::string> unpacked_names(const std::filesystem::path& folder);

}  // namespace kestrin::provisioning::fixtures
