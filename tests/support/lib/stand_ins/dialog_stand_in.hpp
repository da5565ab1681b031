#pragma once
// A recording stand-in for the desktop's folder chooser (zenity or kdialog)
// in a folder of its own, to be put first on PATH. It records each call's
// arguments and answers as it is told: a chosen folder, a cancel, a failure,
// or a dialog that stays open until the test releases it.
#include <chrono>
#include <string>
#include <vector>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::testing_support {

class DialogStandIn {
 public:
  enum class Mode { choose, cancel, fail, hold };

  explicit DialogStandIn(const std::string& program_name = "zenity");

  std::string folder() const { return folder_.text(); }
  // PATH with the stand-in's folder first.
  std::string path_with_it() const;
  void answer(Mode mode, const std::string& chosen = "/mnt/footage/chosen");
  // The argument lists of the calls so far, oldest first.
  std::vector<std::vector<std::string>> calls() const;
  // For Mode::hold: waits until a dialog is open; then lets it answer.
  bool wait_until_open(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  void release() const;

 private:
  TemporaryFolder folder_;
};

}  // namespace kestrin::testing_support
