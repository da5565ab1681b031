/*
 * Derives a file's two identities by hashing its path text. Both go through normalised_path, so
 * Windows spellings that differ only in slashes or letter case share one clip id. The fingerprint
 * also hashes size, time and pipeline version, so it changes with the file's state while the clip
 * id stays.
 */
#include "media/identity.hpp"

#include "core/hash.hpp"
#include "platform/file_system.hpp"
#include "platform/locale_text.hpp"

namespace kestrin::media {

std::string normalised_path(std::string_view path, PathStyle style) {
  require_storable_path_text(path);
  if (style == PathStyle::posix) return std::string(path);
  std::string text(path);
  for (char& c : text)
    if (c == '/') c = '\\';
  return platform::lowercase_invariant(text);
}

std::string clip_id(std::string_view path, PathStyle style) {
  return sha256_hex(normalised_path(path, style)).substr(0, 20);
}

namespace {

// Expects text that is already normalised, so that fingerprint can normalise before its status
// query without doing it twice.
std::string fingerprint_of_normalised(std::string identity, std::uint64_t size, std::int64_t modified_ns) {
  identity += '|';
  identity += std::to_string(size);
  identity += '|';
  identity += std::to_string(modified_ns);
  identity += '|';
  identity += PIPELINE_VERSION;
  return sha256_hex(identity).substr(0, 24);
}

}  // namespace

std::string fingerprint_of(std::string_view path, std::uint64_t size, std::int64_t modified_ns, PathStyle style) {
  return fingerprint_of_normalised(normalised_path(path, style), size, modified_ns);
}

FileState fingerprint(std::string_view path, PathStyle style) {
  // A path that cannot be stored is refused before the file system is asked.
  std::string normalised = normalised_path(path, style);
  // The query takes the path as given, since the normalised text may differ from the name on disk.
  platform::FileStatus status = platform::file_status(path);
  return {fingerprint_of_normalised(std::move(normalised), status.size, status.modified_ns), status.size,
          status.modified_ns};
}

}  // namespace kestrin::media
