/*
 * Builds small archives for the extraction tests and lists what an extraction left on disk. Most
 * archives go through libarchive's writer in a fixed order: format and compression, then the
 * output file, then each member's header before its data, and last the close that completes the
 * archive. A failing writer call throws std::runtime_error, which tests expecting a ServiceFailure
 * cannot mistake for a refused archive. The tar with a false size is put together byte by byte,
 * because its header must contradict its data.
 */
#include "archive_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/file_system.hpp"

namespace kestrin::provisioning::fixtures {
namespace {

// libarchive's results get lower as they get worse: a warning (-20) passes, while ARCHIVE_FAILED
// (-25) and ARCHIVE_FATAL (-30) throw.
void check(int result, archive* writer) {
  if (result < ARCHIVE_WARN)
    throw std::runtime_error(std::string("cannot write the fixture archive: ") + archive_error_string(writer));
}

}  // namespace

void write_archive(const std::filesystem::path& path, ArchiveKind kind, const std::vector<Member>& members) {
  archive* writer = archive_write_new();
  if (kind == ArchiveKind::zip || kind == ArchiveKind::zip_stored) {
    check(archive_write_set_format_zip(writer), writer);
    if (kind == ArchiveKind::zip_stored) check(archive_write_zip_set_compression_store(writer), writer);
  } else {
    check(archive_write_set_format_pax_restricted(writer), writer);
    check(kind == ArchiveKind::tar_zst ? archive_write_add_filter_zstd(writer) : archive_write_add_filter_xz(writer),
          writer);
  }
  check(archive_write_open_filename(writer, path.string().c_str()), writer);
  for (const auto& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(member.permissions));
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (member.kind) {
      case Member::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
        break;
      case Member::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Member::Kind::symbolic_link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, member.link_target.c_str());
        break;
      case Member::Kind::hard_link:
        // A hard link is an entry with a link target, not a file type of its own; it gets no size
        // because no data follows it.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, member.link_target.c_str());
        break;
    }
    check(archive_write_header(writer, entry), writer);
    // The data call returns a byte count, not a status, so only a negative result is an error;
    // ARCHIVE_FATAL is then passed on to make check throw.
    if (member.kind == Member::Kind::file && !member.content.empty())
      if (archive_write_data(writer, member.content.data(), member.content.size()) < 0) check(ARCHIVE_FATAL, writer);
    archive_entry_free(entry);
  }
  check(archive_write_close(writer), writer);
  archive_write_free(writer);
}

std::string tar_with_lying_size(const std::string& name, std::size_t declared_size, const std::string& actual,
                                bool end_blocks) {
  std::string header(512, '\0');
  auto put = [&](size_t at, const std::string& text) { header.replace(at, text.size(), text); };
  char octal[32];
  put(0, name);
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  // Eleven octal digits fill the field up to its closing NUL, which the header already holds:
  // 1048576 becomes 00004000000.
  std::snprintf(octal, sizeof octal, "%011zo", declared_size);
  put(124, octal);
  put(136, "14540000000");
  // The checksum is defined over the header with its own field filled with spaces, so they must be
  // in place before the sum is taken.
  put(148, "        ");
  header[156] = '0';
  // The length is given because the string would otherwise end before the NUL that belongs to the
  // magic.
  put(257, std::string("ustar\0", 6));
  put(263, "00");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(octal, sizeof octal, "%06o", sum);
  put(148, std::string(octal) + std::string(1, '\0') + " ");
  std::string data = actual;
  // Tar data fills whole blocks of 512: 5 bytes grow to 512, while 4096 stay 4096.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  std::string tar = header + data;
  if (end_blocks) tar += std::string(1024, '\0');
  return tar;
}

std::vector<std::string> unpacked_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // The directory iterator would throw on a folder that does not exist.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(platform::path_text_of(entry.path().lexically_relative(folder)));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kestrin::provisioning::fixtures
