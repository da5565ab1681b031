// Unpacking with the Windows build's libarchive (ZIP with zlib, as the
// Windows runtime archives are): nested folders, stored and deflated members,
// Unicode names, Windows-style names, unsafe names and damaged files.
#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "archive_fixture.hpp"
#include "core/errors.hpp"
#include "platform/file_system.hpp"
#include "provisioning/archive_extract.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace fixtures;
using testing_support::failure_text;
using testing_support::read_file;

// A ZIP whose names are stored as UTF-8 (flagged so), as current tools write
// them; the shared fixture writes names in the system's code page. Its names
// hold characters of no code page.
void write_utf8_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  // The prefix addresses the option to the ZIP writer, so the format must have been chosen before
  // this call, and the option must be set before any header is written.
  if (archive_write_set_options(writer, "zip:hdrcharset=UTF-8") != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(writer));
  if (archive_write_open_filename_w(writer, path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(writer));
  for (const auto& [name, content] : files) {
    archive_entry* entry = archive_entry_new();
    // The UTF-8 name goes through a path to reach libarchive as wide characters, so the system's
    // code page plays no part; the writer then encodes it as UTF-8 because of the option above.
    archive_entry_copy_pathname_w(entry, platform::filesystem_path(name).c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size belongs to the header, so it has to be set before the header is written; the writer
    // accepts no more data for the entry than was declared.
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
    archive_write_data(writer, content.data(), content.size());
    archive_entry_free(entry);
  }
  // Closing writes the central directory, without which the file is no complete ZIP, so extraction
  // may start only after this function has returned.
  archive_write_close(writer);
  archive_write_free(writer);
}

// The archive and the destination are siblings below runtime, so emptying the destination between
// rounds leaves the archive alone. The destination exists in two forms: a path for reading files
// back, and the text that extract takes.
class WindowsExtract : public ::testing::Test {
 protected:
  // There is one fixed archive path, so each call replaces the archive of the call before; unpack
  // or read one before asking for the next. The folder is made first because libarchive creates
  // only the file.
  std::string archive(ArchiveKind kind, const std::vector<Member>& members) {
    fs::path path = folder.path() / "runtime" / "downloads" / "a.zip";
    fs::create_directories(path.parent_path());
    write_archive(path, kind, members);
    return path.string();
  }
  fs::path destination() const { return folder.path() / "runtime" / "ffmpeg-extracted"; }
  std::string destination_text() const { return platform::path_text_of(destination()); }
  std::vector<std::string> unpacked() const { return unpacked_names(destination()); }

  testing_support::TemporaryFolder folder;
};

TEST_F(WindowsExtract, UnpacksTheShapeOfTheFfmpegArchive) {
  const std::string program(400000, 'P');  // deflated
  for (ArchiveKind kind : {ArchiveKind::zip, ArchiveKind::zip_stored}) {
    fs::remove_all(destination());
    // bin has a folder member of its own but doc has none, so doc must come from the path of
    // readme.txt.
    std::string path = archive(kind, {fixtures::folder("ffmpeg-7.1-essentials_build/"),
                                      fixtures::folder("ffmpeg-7.1-essentials_build/bin/"),
                                      file("ffmpeg-7.1-essentials_build/bin/ffmpeg.exe", program),
                                      file("ffmpeg-7.1-essentials_build/bin/ffprobe.exe", "probe"),
                                      file("ffmpeg-7.1-essentials_build/doc/readme.txt", "docs")});
    extract(path, destination_text());
    // Members are stored with / but listed with \, since the list shows the names as Windows
    // paths.
    EXPECT_EQ(unpacked(), (std::vector<std::string>{
                              "ffmpeg-7.1-essentials_build",
                              "ffmpeg-7.1-essentials_build\\bin",
                              "ffmpeg-7.1-essentials_build\\bin\\ffmpeg.exe",
                              "ffmpeg-7.1-essentials_build\\bin\\ffprobe.exe",
                              "ffmpeg-7.1-essentials_build\\doc",
                              "ffmpeg-7.1-essentials_build\\doc\\readme.txt",
                          }))
        << static_cast<int>(kind);
    EXPECT_EQ(read_file(destination() / "ffmpeg-7.1-essentials_build" / "bin" / "ffmpeg.exe"), program);
  }
}

TEST_F(WindowsExtract, BackslashesInStoredNamesAreFolders) {
  extract(archive(ArchiveKind::zip, {file("ollama\\lib\\runner.dll", "dll"), file("ollama.exe", "exe")}),
          destination_text());
  // The list is sorted by bytes, and the dot (0x2E) comes before the backslash (0x5C), so
  // ollama.exe stands between the folder ollama and that folder's contents.
  EXPECT_EQ(unpacked(), (std::vector<std::string>{"ollama", "ollama.exe", "ollama\\lib", "ollama\\lib\\runner.dll"}));
  EXPECT_EQ(read_file(destination() / "ollama" / "lib" / "runner.dll"), "dll");
}

TEST_F(WindowsExtract, Utf8NamesOutsideTheCodePageBecomeTheSameNamesOnDisk) {
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, \x9F and e would be read as a single escape too large for a char.
  const std::string folder_name = "Gr\xC3\xBC\xC3\x9F" "e";                   // Grüße
  const std::string file_name = "\xE6\x98\xA0\xE5\x83\x8F \xF0\x9F\x8E\xAC.txt";  // 映像 🎬.txt
  fs::path path = folder.path() / "unicode.zip";
  write_utf8_zip(path, {{folder_name + "/" + file_name, "unicode"}});
  extract(platform::path_text_of(path), destination_text());
  EXPECT_EQ(unpacked(), (std::vector<std::string>{folder_name, folder_name + "\\" + file_name}));
  // Both names become paths through the platform's helper, so reading the file back does not
  // depend on how the standard library interprets narrow text.
  EXPECT_EQ(read_file(destination() / platform::filesystem_path(folder_name) / platform::filesystem_path(file_name)),
            "unicode");
}

TEST_F(WindowsExtract, ReplacesFilesThatExist) {
  // With 5000 old bytes against 3 new ones, a file that was overwritten but not truncated would
  // still end in 4997 old bytes.
  folder.write("runtime/ffmpeg-extracted/bin/ffmpeg.exe", std::string(5000, 'o'));
  folder.write("runtime/ffmpeg-extracted/keep.txt", "untouched");
  extract(archive(ArchiveKind::zip, {file("bin/ffmpeg.exe", "new")}), destination_text());
  EXPECT_EQ(read_file(destination() / "bin" / "ffmpeg.exe"), "new");
  EXPECT_EQ(read_file(destination() / "keep.txt"), "untouched");
}

TEST_F(WindowsExtract, NamesThatLeaveTheFolderFailBeforeAnythingIsWritten) {
  // C:x.txt is relative to the current folder of drive C, \x.txt starts at the root of the current
  // drive, and good.txt:stream names an alternate data stream of good.txt instead of a file. The
  // form bin\..\..\x.txt enters one folder and leaves two, which ends one level above the
  // destination.
  for (const char* name : {"..\\x.txt", "bin\\..\\..\\x.txt", "C:\\x.txt", "C:x.txt", "\\x.txt",
                           "\\\\server\\share\\x.txt", "good.txt:stream", "../x.txt"}) {
    fs::remove_all(destination());
    std::string path = archive(ArchiveKind::zip, {file("good.txt", "fine"), file(name, "bad")});
    EXPECT_EQ(failure_text<ServiceFailure>([&] { extract(path, destination_text()); }), "Unsafe archive path")
        << name;
    EXPECT_EQ(unpacked(), std::vector<std::string>{}) << name;
    // The names that climb with .. all lead to this one place, one level above ffmpeg-extracted.
    EXPECT_FALSE(fs::exists(folder.path() / "runtime" / "x.txt")) << name;
  }
}

TEST_F(WindowsExtract, DamagedFilesFailNamingTheArchive) {
  // The whole archive is read into memory so that a shortened copy can be written under another
  // name.
  std::string whole = read_file(archive(ArchiveKind::zip, {file("a.txt", std::string(200000, 'a')), file("b", "b")}));
  for (const std::string& bytes : {std::string("not an archive"), whole.substr(0, whole.size() / 2)}) {
    fs::remove_all(destination());
    auto path = folder.write("damaged.zip", bytes);
    std::string message = failure_text<ServiceFailure>([&] { extract(path.string(), destination_text()); });
    // The same path text is passed to extract and expected back, so the message has to repeat it
    // exactly as it was given.
    EXPECT_EQ(message.rfind("The archive " + path.string() + " cannot be unpacked: ", 0), 0u) << message;
  }
}

}  // namespace
}  // namespace kestrin::provisioning
