#pragma once
// A temporary workspace with the FFmpeg tools where the program looks for
// them (runtime/ffmpeg/bin), so that code under test runs them exactly as it
// does from a real workspace.
#include <string>
#include <vector>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::testing_support {

// The full path of a program found on PATH, or "" when there is none.
std::string find_on_path(const std::string& name);

// Whether the system has both ffmpeg and ffprobe on PATH.
bool system_ffmpeg_available();

// Makes the folder `bin` with links named ffmpeg and ffprobe to the system's
// tools found on PATH; fails when either is missing.
void link_system_ffmpeg(const std::string& bin);

class FfmpegWorkspace {
 public:
  // ffmpeg and ffprobe in bin are links to the system's tools found on PATH.
  FfmpegWorkspace();

  std::string root() const { return folder_.text(); }
  std::string bin() const;
  std::string tool(const std::string& name) const;  // bin/<name>
  // data/cache/<name>, the clip cache folder of that fingerprint (not created).
  std::string cache(const std::string& name) const;
  const TemporaryFolder& folder() const { return folder_; }

  // Replaces the tool by a script that records each call and then runs the
  // system's tool with the same arguments.
  void record_calls(const std::string& name);
  // Replaces the tool by a shell script with this body.
  void replace_tool(const std::string& name, const std::string& script_body);
  // Removes the tool.
  void remove_tool(const std::string& name);
  // The argument lists of the recorded calls, in order (program path excluded).
  std::vector<std::vector<std::string>> calls(const std::string& name) const;

 private:
  TemporaryFolder folder_;
};

}  // namespace kestrin::testing_support
