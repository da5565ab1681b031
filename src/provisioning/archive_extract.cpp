#include "provisioning/archive_extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/errors.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/output_file.hpp"
#include "provisioning/member_path.hpp"

namespace kestrin::provisioning {
namespace fs = std::filesystem;
namespace {

constexpr size_t READ_BLOCK_SIZE = 1u << 16;
const char* const UNSAFE = "Unsafe archive path";

// The archive file, read through callbacks so that any path the platform can
// open works (wide names on Windows), with seeking for ZIP's central directory.
struct ArchiveFile {
  std::ifstream in;
  std::vector<char> block = std::vector<char>(READ_BLOCK_SIZE);
};

la_ssize_t read_block(archive* reader, void* data, const void** buffer) {
  auto* file = static_cast<ArchiveFile*>(data);
  file->in.read(file->block.data(), static_cast<std::streamsize>(file->block.size()));
  if (file->in.bad()) {
    archive_set_error(reader, EIO, "the archive file could not be read");
    return -1;
  }
  *buffer = file->block.data();
  return static_cast<la_ssize_t>(file->in.gcount());
}

la_int64_t seek_to(archive*, void* data, la_int64_t offset, int whence) {
  auto* file = static_cast<ArchiveFile*>(data);
  file->in.clear();
  std::ios::seekdir from = whence == SEEK_SET ? std::ios::beg : whence == SEEK_CUR ? std::ios::cur : std::ios::end;
  file->in.seekg(offset, from);
  if (!file->in) return ARCHIVE_FATAL;
  return static_cast<la_int64_t>(file->in.tellg());
}

struct ReaderCloser {
  void operator()(archive* handle) const { archive_read_free(handle); }
};

class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view path_text)
      : path_(path_text), owned_(archive_read_new()), handle_(owned_.get()) {
    if (!handle_) throw IoFailure("Could not set up the reading of " + path_ + ".");
    file_.in.open(platform::filesystem_path(path_text), std::ios::binary);
    if (!file_.in) throw IoFailure("Could not read " + path_ + ".");
    archive_read_support_format_zip(handle_);
    archive_read_support_format_tar(handle_);
    archive_read_support_filter_all(handle_);
    archive_read_set_read_callback(handle_, read_block);
    archive_read_set_seek_callback(handle_, seek_to);
    archive_read_set_callback_data(handle_, &file_);
    if (archive_read_open1(handle_) != ARCHIVE_OK) fail();
  }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The next member, or nullptr after the last.
  archive_entry* next() {
    archive_entry* entry = nullptr;
    int result = archive_read_next_header(handle_, &entry);
    if (result == ARCHIVE_EOF) return nullptr;
    // A warning (a name in another encoding, say) is no fault; a retry is: the
    // reader skipped something it could not read.
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) fail();
    return entry;
  }

  // Streams the current member's data into a file. Any warning here is a
  // fault: it is how a checksum or a size that does not match is reported.
  void copy_data_to(platform::OutputFile& out) {
    std::int64_t written = 0;
    for (;;) {
      const void* data = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int result = archive_read_data_block(handle_, &data, &size, &offset);
      if (result == ARCHIVE_EOF) return;
      if (result != ARCHIVE_OK) fail();
      // A sparse member leaves holes: they read back as zero bytes.
      static const std::string zeros(READ_BLOCK_SIZE, '\0');
      while (written < offset) {
        auto gap = static_cast<size_t>(std::min<std::int64_t>(offset - written, zeros.size()));
        out.write(std::string_view(zeros.data(), gap));
        written += static_cast<std::int64_t>(gap);
      }
      out.write(std::string_view(static_cast<const char*>(data), size));
      written += static_cast<std::int64_t>(size);
    }
  }

 private:
  [[noreturn]] void fail() const {
    const char* reason = archive_error_string(handle_);
    throw ServiceFailure("The archive " + path_ + " cannot be unpacked: " +
                         (reason ? std::string(reason) : std::string("it is damaged or of an unknown kind")) + ".");
  }

  std::string path_;
  ArchiveFile file_;  // outlives the handle, which may still read from it while closing
  std::unique_ptr<archive, ReaderCloser> owned_;
  archive* handle_;
};

// libarchive 3.6 makes its UTF-8 form of a wide name (as Windows' readers
// keep them) by way of the system's code page, which fails for characters
// outside it; the wide form is then converted here instead.
std::string wide_name_text(const wchar_t* name) { return platform::path_text_of(fs::path(std::wstring(name))); }

std::string stored_name(archive_entry* entry) {
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  if (const wchar_t* name = archive_entry_pathname_w(entry)) return wide_name_text(name);
  if (const char* name = archive_entry_pathname(entry)) return name;
  return "";
}

enum class MemberKind { file, folder, symbolic_link };

std::string link_target(archive_entry* entry) {
  if (const char* target = archive_entry_symlink_utf8(entry)) return target;
  if (const wchar_t* target = archive_entry_symlink_w(entry)) return wide_name_text(target);
  if (const char* target = archive_entry_symlink(entry)) return target;
  return "";
}

// A link may only name something in its own folder or below it: plain names
// joined by "/", none of them "." or "..", and nothing absolute. Whatever
// links such a target passes through point downwards too, so no chain of
// them can leave the destination.
bool points_downwards(const std::string& target) {
  if (target.empty() || target.front() == '/' || target.find('\\') != std::string::npos ||
      target.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  for (;;) {
    size_t end = target.find('/', start);
    std::string_view name = std::string_view(target).substr(start, end == std::string::npos ? end : end - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Hard links, devices and the like are refused; so is a symbolic link whose
// target could lead anywhere but downwards.
MemberKind checked_kind(archive_entry* entry) {
  if (archive_entry_hardlink(entry)) throw ServiceFailure(UNSAFE);
  auto type = archive_entry_filetype(entry);
  if (type == AE_IFLNK || archive_entry_symlink(entry)) {
    if (!points_downwards(link_target(entry))) throw ServiceFailure(UNSAFE);
    return MemberKind::symbolic_link;
  }
  if (type == AE_IFREG) return MemberKind::file;
  if (type == AE_IFDIR) return MemberKind::folder;
  throw ServiceFailure(UNSAFE);
}

fs::path checked_place(MemberPlaces& places, archive_entry* entry) {
  auto place = places.place_of(stored_name(entry));
  if (!place) throw ServiceFailure(UNSAFE);
  return *place;
}

using FolderMakerFn = std::function<void(const fs::path&)>;

// The links of one archive, made after every file and folder is in place so
// that nothing of the archive is ever written through one of them. A member
// placed below a link of the same archive would be, so it is refused.
class LinkPlan {
 public:
  void note_link(const fs::path& place, std::string target) { links_.emplace_back(place, std::move(target)); }
  void note_member(const fs::path& place) { members_.push_back(place); }

  void check() const {
    for (const auto& [link, target] : links_) {
      for (const auto& member : members_)
        if (below(member, link)) throw ServiceFailure(UNSAFE);
      for (const auto& [other, other_target] : links_)
        if (&other != &link && below(other, link)) throw ServiceFailure(UNSAFE);
    }
  }

  void make(FolderMakerFn make_folder) const {
    for (const auto& [place, target] : links_) {
      make_folder(place.parent_path());
      std::error_code error;
      if (fs::is_directory(fs::symlink_status(place, error)))
        throw IoFailure("Could not create the link " + platform::path_text_of(place) + ": a folder is in its place.");
      fs::remove(place, error);
      fs::create_symlink(platform::filesystem_path(target), place, error);
      if (error) throw IoFailure("Could not create the link " + platform::path_text_of(place) + ": " + error.message());
    }
  }

 private:
  static bool below(const fs::path& path, const fs::path& folder) {
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end();
  }

  std::vector<std::pair<fs::path, std::string>> links_;
  std::vector<fs::path> members_;
};

// Creates folders once each, however many members they hold.
class FolderMaker {
 public:
  void make(const fs::path& folder) {
    if (made_.insert(folder.native()).second) platform::create_folders(platform::path_text_of(folder));
  }

 private:
  std::unordered_set<fs::path::string_type> made_;
};

}  // namespace

void extract(std::string_view archive_path, std::string_view destination_text) {
  platform::create_folders(destination_text);
  std::error_code error;
  const fs::path destination = fs::weakly_canonical(platform::filesystem_path(destination_text), error);
  if (error) throw IoFailure("Could not resolve " + std::string(destination_text) + ": " + error.message());

  MemberPlaces places(destination);
  LinkPlan links;
  {
    ArchiveReader reader(archive_path);
    while (archive_entry* entry = reader.next()) {
      MemberKind kind = checked_kind(entry);
      fs::path place = checked_place(places, entry);
      if (kind == MemberKind::symbolic_link) links.note_link(place, link_target(entry));
      else links.note_member(place);
    }
    links.check();
  }

  ArchiveReader reader(archive_path);
  FolderMaker folders;
  while (archive_entry* entry = reader.next()) {
    const MemberKind kind = checked_kind(entry);
    const fs::path place = checked_place(places, entry);
    if (kind == MemberKind::symbolic_link) continue;
    if (kind == MemberKind::folder) {
      folders.make(place);
      continue;
    }
    folders.make(place.parent_path());
    // A link left at this name by an earlier unpacking is replaced, not written through.
    std::error_code link_error;
    if (fs::is_symlink(fs::symlink_status(place, link_error))) fs::remove(place, link_error);
    const bool executable = (archive_entry_perm(entry) & 0111) != 0;
    auto out = platform::create_output_file(platform::path_text_of(place), executable);
    reader.copy_data_to(*out);
    out->close();
  }
  links.make([&](const fs::path& folder) { folders.make(folder); });
}

}  // namespace kestrin::provisioning
