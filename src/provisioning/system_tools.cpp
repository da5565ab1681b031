/*
 * Installs FFmpeg by linking to programs the system already has. Each program is looked up on
 * PATH, resolved to its real file and hashed; then the links are made, the record is written and
 * the marker's link is placed last. Whoever finds the marker therefore finds the other link and
 * the record too.
 */
#include "provisioning/system_tools.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/errors.hpp"
#include "platform/conventions.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "provisioning/download.hpp"
#include "provisioning/provenance.hpp"
#include "provisioning/runtime_layout.hpp"

namespace kestrin::provisioning {
namespace fs = std::filesystem;
namespace {

const char* const SYSTEM_PROVENANCE_FILE = "system-provenance.json";

std::string program_name(const char* tool) { return std::string(tool) + platform::program_suffix(); }

LinkedProgram find_system_program(const char* tool) {
  std::string name = program_name(tool);
  auto found = platform::find_program(name);
  if (!found) throw FileMissing("The system has no " + name + " on its PATH.");
  std::error_code error;
  // The link and the digest both refer to the real file, not to a link on PATH that could later
  // point elsewhere.
  fs::path real = fs::canonical(platform::filesystem_path(*found), error);
  if (error) throw IoFailure("Could not resolve " + *found + ": " + error.message());
  std::string real_text = platform::path_text_of(real);
  return LinkedProgram{name, real_text, file_sha256(real_text)};
}

// The link appears whole: made under a temporary name, then renamed over
// whatever had the name before.
void place_link(const std::string& target, const std::string& link) {
  const fs::path link_path = platform::filesystem_path(link);
  fs::path temporary = link_path;
  temporary += ".linking";
  std::error_code error;
  // A leftover from an interrupted run would make create_symlink fail. The result of this call is
  // not checked, as the next one overwrites `error`.
  fs::remove(temporary, error);
  fs::create_symlink(platform::filesystem_path(target), temporary, error);
  if (!error) fs::rename(temporary, link_path, error);
  if (error) throw IoFailure("Could not link " + link + " to " + target + ": " + error.message());
}

}  // namespace

bool system_ffmpeg_available() {
  return platform::find_program(program_name("ffmpeg")) && platform::find_program(program_name("ffprobe"));
}

void link_system_ffmpeg(const std::string& ffmpeg_folder, const std::string& marker) {
  // Both programs are found and hashed before a folder is created, so a missing one leaves the
  // disk untouched.
  const std::vector<LinkedProgram> programs{find_system_program("ffmpeg"), find_system_program("ffprobe")};
  const std::string bin = path_below(ffmpeg_folder, "bin");
  platform::create_folders(bin);
  const std::string marker_path = path_below(ffmpeg_folder, marker);
  const LinkedProgram* marked = nullptr;
  for (const auto& program : programs) {
    std::string link = path_below(bin, program.name);
    // Works on equal path texts: "bin" plus "ffmpeg" and the marker "bin/ffmpeg" both give
    // <ffmpeg_folder>/bin/ffmpeg. A marker that names neither program leaves `marked` null, and
    // both links are made in this loop.
    if (link == marker_path) marked = &program;
    else place_link(program.path, link);
  }
  write_file_whole(path_below(ffmpeg_folder, SYSTEM_PROVENANCE_FILE), system_provenance_text(programs));
  if (marked) place_link(marked->path, marker_path);
}

}  // namespace kestrin::provisioning
