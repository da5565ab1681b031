#pragma once
// The desktop's programs replaced by recording stand-ins, and a private
// session bus, for tests of showing and opening files.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/lib/files/temp_folder.hpp"
#include "support/lib/processes/program_run.hpp"

namespace kestrin::testing_support {

// A folder of stand-in programs for a test to put on PATH.
class RecordingPrograms {
 public:
  RecordingPrograms();
  // Releases every stand-in still blocked.
  ~RecordingPrograms();
  RecordingPrograms(const RecordingPrograms&) = delete;
  RecordingPrograms& operator=(const RecordingPrograms&) = delete;

  std::string folder() const { return folder_.text() + "/bin"; }

  // A stand-in for `name` that records its arguments; when `blocks`, it then
  // waits until `release` (or until this folder is gone); then it notes that
  // it finished and exits with `exit_code`.
  void add(const std::string& name, int exit_code = 0, bool blocks = false);
  // A link to a real program, so that this folder alone can serve as PATH.
  void link(const std::string& name, const std::string& target);

  // The argument lists of the calls so far (program name excluded), in order.
  std::vector<std::vector<std::string>> calls(const std::string& name) const;
  // Waits until `name` was called at least `count` times; false at the limit.
  bool wait_for_calls(const std::string& name, size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // How many calls of `name` have finished.
  size_t finished(const std::string& name) const;
  bool wait_for_finished(const std::string& name, size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Lets every blocked stand-in, present and future, go on.
  void release() const;

 private:
  TemporaryFolder folder_;
};

// A session bus of its own for one test, offering no services at all: a
// file manager interface is never there unless a test provides one.
class PrivateSessionBus {
 public:
  // Listens on a socket at `socket` (a path that does not exist yet).
  explicit PrivateSessionBus(const std::string& socket);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  std::string address() const { return "unix:path=" + socket_; }

 private:
  TemporaryFolder folder_;
  std::string socket_;
  std::unique_ptr<ProgramRun> daemon_;
};

}  // namespace kestrin::testing_support
