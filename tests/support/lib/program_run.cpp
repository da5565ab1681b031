// The system-independent half of a program run; the start, the status and
// the signals are in posix/ and win32/.
#include "support/lib/program_run.hpp"

#include <stdexcept>
#include <thread>

namespace kestrin::testing_support {

// Relies on running to store status_ when it sees the end. The state is checked before the clock,
// so even a zero limit notices a program that has already ended. On time-out the program is left
// running.
std::optional<int> ProgramRun::wait(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

std::string ProgramRun::standard_output() const { return read_file(outputs_.path() / "stdout"); }
std::string ProgramRun::error_output() const { return read_file(outputs_.path() / "stderr"); }

bool ProgramRun::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (standard_output().find(text) != std::string::npos) return true;
    // Looks once more, because the program may have written the text between the read above and
    // its end.
    if (!running() || std::chrono::steady_clock::now() > until) return standard_output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FinishedRun run_to_end(const LaunchOptions& options, std::chrono::milliseconds limit) {
  ProgramRun run(options);
  auto status = run.wait(limit);
  // Throwing destroys run, and on Windows its destructor ends the program that is still going.
  if (!status) throw std::runtime_error("the program did not end in time");
  return {*status, run.standard_output(), run.error_output()};
}

}  // namespace kestrin::testing_support
