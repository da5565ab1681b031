/*
 * Plays a dialog program in tests by writing a shell script that is steered through files in one
 * folder. The test side writes "mode" and "chosen"; the script reads them on each run and appends
 * its arguments to "calls". In hold mode two more files act as signals: the script creates "open",
 * then polls for "release" before it answers.
 */
#include "support/lib/stand_ins/dialog_stand_in.hpp"

#include <cstdlib>
#include <fstream>

#include "support/lib/eventually.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::testing_support {

DialogStandIn::DialogStandIn(const std::string& program_name) {
  const std::string dir = "'" + folder_.text() + "'";
  // The arguments are logged before the mode is looked at, so cancelled and failed runs are
  // recorded too.
  write_script(folder_.path() / program_name,
               "dir=" + dir +
                   "\nPATH=/usr/bin:/bin  # the test may have left only this folder on it\n"
                   "{ printf '%s\\n' \"$@\"; echo '--end--'; } >> \"$dir/calls\"\n"
                   "case \"$(cat \"$dir/mode\")\" in\n"
                   "  choose) cat \"$dir/chosen\"; echo; exit 0 ;;\n"
                   "  cancel) exit 1 ;;\n"
                   "  fail) echo 'cannot open display' >&2; exit 5 ;;\n"
                   "  hold) : > \"$dir/open\"\n"
                   "    while [ ! -e \"$dir/release\" ]; do sleep 0.05; done\n"
                   "    cat \"$dir/chosen\"; echo; exit 0 ;;\n"
                   "esac\n");
  // The script reads the mode file on each run, so one has to exist before the first.
  answer(Mode::choose);
}

std::string DialogStandIn::path_with_it() const {
  const char* path = std::getenv("PATH");
  return folder_.text() + ":" + (path ? path : "/usr/bin:/bin");
}

void DialogStandIn::answer(Mode mode, const std::string& chosen) {
  // The order has to match Mode's enumerators: the value is the index, and the name is what the
  // script's case compares.
  const char* names[] = {"choose", "cancel", "fail", "hold"};
  folder_.write("mode", names[static_cast<int>(mode)]);
  folder_.write("chosen", chosen);
}

std::vector<std::vector<std::string>> DialogStandIn::calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(folder_.path() / "calls");
  std::vector<std::string> current;
  for (std::string line; std::getline(in, line);) {
    // Only the marker completes a call, so one still being written is left out.
    if (line == "--end--") {
      calls.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return calls;
}

bool DialogStandIn::wait_until_open(std::chrono::milliseconds limit) const {
  return eventually([this] { return std::filesystem::exists(folder_.path() / "open"); }, limit);
}

void DialogStandIn::release() const { folder_.write("release"); }

}  // namespace kestrin::testing_support
