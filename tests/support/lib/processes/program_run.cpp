// The system-independent half of a program run; the start, the status and
// the signals are in posix/ and win32/.
#include "support/lib/processes/program_run.hpp"

#include <stdexcept>

#include "support/lib/eventually.hpp"

namespace kestrin::testing_support {

std::optional<int> ProgramRun::wait(std::chrono::milliseconds limit) {
  if (!eventually([this] { return !running(); }, limit)) return std::nullopt;
  return status_;
}

std::string ProgramRun::standard_output() const { return read_file(outputs_.path() / "stdout"); }
std::string ProgramRun::error_output() const { return read_file(outputs_.path() / "stderr"); }

bool ProgramRun::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  auto shown = [&] { return standard_output().find(text) != std::string::npos; };
  // A program that has ended will write nothing more.
  eventually([&] { return shown() || !running(); }, limit);
  return shown();
}

FinishedRun run_to_end(const LaunchOptions& options, std::chrono::milliseconds limit) {
  ProgramRun run(options);
  auto status = run.wait(limit);
  if (!status) throw std::runtime_error("the program did not end in time");
  return {*status, run.standard_output(), run.error_output()};
}

}  // namespace kestrin::testing_support
