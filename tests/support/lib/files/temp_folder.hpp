#pragma once
#include <filesystem>
#include <string>

namespace kestrin::testing_support {

// A fresh folder below the system's temporary folder, removed with everything
// in it when the object goes away.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path text (UTF-8 on every system).
  std::string text() const;
  // Writes a file (creating its folders) below the temporary folder.
  std::filesystem::path write(const std::string& relative, const std::string& content = "") const;
  std::filesystem::path make_folder(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file as bytes.
std::string read_file(const std::filesystem::path& path);

}  // namespace kestrin::testing_support
