#include "media/content_fingerprint.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/errors.hpp"
#include "core/hash.hpp"
#include "platform/file_system.hpp"

namespace kestrin::media {
namespace {

constexpr std::size_t BLOCK = 64 * 1024;

void hash_range(std::ifstream& in, std::uint64_t first, std::uint64_t count, Sha256& digest,
                std::string_view path) {
  in.seekg(static_cast<std::streamoff>(first));
  std::vector<char> block(BLOCK);
  while (count > 0) {
    auto wanted = static_cast<std::streamsize>(std::min<std::uint64_t>(count, BLOCK));
    in.read(block.data(), wanted);
    if (in.gcount() != wanted) throw IoFailure("The file " + std::string(path) + " changed while it was read.");
    digest.update(block.data(), static_cast<std::size_t>(wanted));
    count -= static_cast<std::uint64_t>(wanted);
  }
}

}  // namespace

std::string content_fingerprint(std::string_view path, std::uint64_t size) {
  // The status query tells a missing file from an unreadable one, with the
  // system's own words.
  platform::file_status(path);
  std::ifstream in(platform::filesystem_path(path), std::ios::binary);
  if (!in) throw IoFailure("Could not read " + std::string(path) + ": " + std::strerror(errno));
  Sha256 digest;
  std::string head = std::to_string(size) + "|";
  digest.update(head.data(), head.size());
  const std::uint64_t front = std::min(size, CONTENT_SAMPLE_BYTES);
  hash_range(in, 0, front, digest, path);
  // The end that the front has not read yet, at most its last megabyte.
  const std::uint64_t back_start = std::max(front, size > CONTENT_SAMPLE_BYTES ? size - CONTENT_SAMPLE_BYTES : 0);
  hash_range(in, back_start, size - back_start, digest, path);
  return digest.hex_digest().substr(0, 24);
}

}  // namespace kestrin::media
