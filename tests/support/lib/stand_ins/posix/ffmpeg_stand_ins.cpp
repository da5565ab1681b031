/*
 * Writes executable /bin/sh scripts for tests, and reads a process's state from /proc to tell
 * whether it still runs.
 */
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::testing_support {

std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  {
    // The inner scope closes the file before anyone can run it; Linux refuses to execute a file
    // that is open for writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  return path;
}

bool process_alive(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return false;
  // The state letter follows the parenthesised command name.
  auto close = stat.rfind(')');
  // The search runs from the end because a command name may itself hold ")". In "12 (a) S 1" the
  // state is two places after it.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  // A zombie keeps its /proc entry until its parent collects it, yet it has already ended.
  return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace kestrin::testing_support
