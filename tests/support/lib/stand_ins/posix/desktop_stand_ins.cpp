#include "support/lib/stand_ins/desktop_stand_ins.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/process.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"
#include "support/lib/stand_ins/shell_script.hpp"

namespace kestrin::testing_support {
namespace {

// A missing file counts as no lines, since a program that has not finished yet has left none.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(file)) return lines;
  std::stringstream text(read_file(file));
  std::string line;
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

}  // namespace

RecordingPrograms::RecordingPrograms() { folder_.make_folder("bin"); }

// Runs before folder_ is destroyed. A script that misses the released file still ends its wait
// when the folder is gone.
RecordingPrograms::~RecordingPrograms() { release(); }

void RecordingPrograms::add(const std::string& name, int exit_code, bool blocks) {
  const std::string base = folder_.text() + "/" + name;
  std::string body = record_arguments_line(base + ".calls");
  if (blocks)
    body += "while [ ! -e " + single_quoted(folder_.text() + "/released") + " ] && [ -d " +
            single_quoted(folder_.text()) + " ]; do /bin/sleep 0.02; done\n";
  // Written after any wait and just before the exit, so a finished call may still have a live
  // process for a moment.
  body += "echo done >> " + single_quoted(base + ".finished") + "\nexit " + std::to_string(exit_code);
  write_script(folder() + "/" + name, body);
}

// Throws when bin already has an entry of that name; the target is not checked.
void RecordingPrograms::link(const std::string& name, const std::string& target) {
  std::filesystem::create_symlink(target, folder() + "/" + name);
}

std::vector<std::vector<std::string>> RecordingPrograms::calls(const std::string& name) const {
  return recorded_calls(folder_.path() / (name + ".calls"));
}

bool RecordingPrograms::wait_for_calls(const std::string& name, size_t count, std::chrono::milliseconds limit) const {
  return eventually([&] { return calls(name).size() >= count; }, limit);
}

// Each finished call adds exactly one line, so the number of lines is the number of calls.
size_t RecordingPrograms::finished(const std::string& name) const {
  return lines_of(folder_.path() / (name + ".finished")).size();
}

bool RecordingPrograms::wait_for_finished(const std::string& name, size_t count,
                                          std::chrono::milliseconds limit) const {
  return eventually([&] { return finished(name) >= count; }, limit);
}

void RecordingPrograms::release() const { std::ofstream(folder_.path() / "released") << "go\n"; }

PrivateSessionBus::PrivateSessionBus(const std::string& socket) : socket_(socket) {
  auto daemon = platform::find_program("dbus-daemon");
  if (!daemon) throw std::runtime_error("dbus-daemon is not installed (scripts/install-deps.sh installs it)");
  // No service folders: nothing can be started on this bus by name.
  auto config = folder_.write("bus.conf",
                              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                                  socket_ +
                                  "</listen>\n  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
                                  "</busconfig>\n");
  LaunchOptions options;
  options.binary = *daemon;
  // With --nofork the daemon stays the very process that ProgramRun started and can end. The
  // printed address is the sign of readiness awaited below.
  options.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address"};
  daemon_ = std::make_unique<ProgramRun>(options);
  if (!daemon_->wait_for_output("unix:path=", std::chrono::seconds(10)))
    throw std::runtime_error("the private session bus did not start: " + daemon_->error_output());
}

// Members go in reverse order, so the daemon's run is destroyed before the folder that holds its
// configuration.
PrivateSessionBus::~PrivateSessionBus() = default;

}  // namespace kestrin::testing_support
