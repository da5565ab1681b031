#pragma once
// A scan root inside a temporary folder, with helpers that speak relative
// paths ("a/b.mp4") and give the path texts the walk builds on this system.
#include <filesystem>
#include <string>
#include <vector>

#include "media/path_text.hpp"
#include "platform/file_system.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::media {

using List = std::vector<std::string>;

class Tree {
 public:
  explicit Tree(const std::string& root_name = "Footage")
      : root_(platform::path_text_of(folder_.make_folder(root_name))) {}

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const {
    std::string native = relative;
    for (char& c : native)
      if (c == '/') c = path_separator();
    return join_path_text(root_, native);
  }
  List paths(const List& relative) const {
    List out;
    for (const auto& name : relative) out.push_back(path(name));
    return out;
  }
  void files(const List& relative) const {
    for (const auto& name : relative) folder_.write(last_name(root_) + "/" + name);
  }
  void folder(const std::string& relative) const { std::filesystem::create_directories(platform::filesystem_path(path(relative))); }
  const testing_support::TemporaryFolder& temporary() const { return folder_; }

 private:
  testing_support::TemporaryFolder folder_;
  std::string root_;
};

// The tree of the worked example.
inline void plant_example(const Tree& tree) {
  tree.files({"intro.mp4", "Aerial/a2.mp4", "Aerial/Drone/a1.mp4", "Beach/wave_01.mp4", "Beach/wave_02.mp4",
              "Beach/wave_03.mp4", "city/c1.mov"});
}


}  // namespace kestrin::media
