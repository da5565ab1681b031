/*
 * Makes a randomly named folder in the system's temporary place, writes files and folders below
 * it, and clears it away in the destructor. Setting up throws on failure; the file system calls of
 * the cleanup take an error code instead, which is dropped, as a destructor must not throw.
 */
#include "support/lib/files/temp_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/hash.hpp"
#include "platform/file_system.hpp"

namespace kestrin::testing_support {

TemporaryFolder::TemporaryFolder() {
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string bytes = random_bytes(6);
    std::string name = "kestrin-test-";
    // Each byte gives one hex digit from its low four bits: 0xa7 gives 7.
    for (unsigned char c : bytes) name += "0123456789abcdef"[c % 16];
    auto candidate = base / name;
    // False means the name is taken, so another is tried, ten in all; other errors throw at once.
    if (std::filesystem::create_directory(candidate)) {
      // With symbolic links resolved, the path matches what code under test gets when it resolves
      // paths itself.
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

std::string TemporaryFolder::text() const { return platform::path_text_of(path_); }

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // Tests may leave folders without permissions behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // permissions() follows links, and a link's target may lie outside the folder, so links are
    // left out. The rights are given before increment() steps into the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryFolder::write(const std::string& relative, const std::string& content) const {
  auto file = path_ / platform::filesystem_path(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  // A failed open leaves the stream failed, so it shows here too.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::filesystem::path TemporaryFolder::make_folder(const std::string& relative) const {
  auto folder = path_ / platform::filesystem_path(relative);
  std::filesystem::create_directories(folder);
  return folder;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  // Copying from an empty file sets the fail bit of content, yet str() still gives the empty text.
  return content.str();
}

}  // namespace kestrin::testing_support
