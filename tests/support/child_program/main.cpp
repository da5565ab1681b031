// A small program for the process tests of systems without a shell to
// script children with (Windows):
//
//   child_program args                 print each argument on a line of its own
//   child_program out <text>           write the text to standard output
//   child_program err <text>           write the text to the error output
//   child_program exit <status>        end with that status
//   child_program env <name>           print the variable's value, or "(unset)"
//   child_program wait                 wait until ended from outside
//   child_program pid <file>           write this program's pid to the file
//   child_program bulk <count>         write count bytes to each stream, in turns
//   child_program tree <pid file>      start a waiting grandchild, write this
//                                      program's pid and the grandchild's to
//                                      the file (one line), then wait
//   child_program lock <file> <ready>  take the installation lock on the file,
//                                      write this program's pid to the ready
//                                      file, then wait
//   child_program append <file> <text> append the text and a line end to the file
//
// Started without arguments (as a script starts the program it stands in
// for, copied under that program's name), it takes its commands from the file
// <its own path>.commands, one argument per line, when there is one.
//
// Commands can follow one another ("out a err b exit 3"). When
// KESTRIN_CHILD_RECORD names a file, the arguments are also appended to it,
// one per line and an empty line after them, so that a program started
// under this program's name (a browser stand-in) can be checked.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/install_lock.hpp"
#include "platform/process.hpp"

namespace {

using kestrin::platform::environment_variable;

// Blocks this thread for good: the process only ends from outside.
[[noreturn]] void wait_forever() {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  for (;;) never.wait(lock);
}

void record(const std::vector<std::string>& arguments) {
  auto file = environment_variable("KESTRIN_CHILD_RECORD");
  if (!file || file->empty()) return;
  std::ofstream out(kestrin::platform::filesystem_path(*file), std::ios::app | std::ios::binary);
  for (const auto& argument : arguments) out << argument << "\n";
  out << "\n";
}

// Moved into place whole, so that a reader never sees half a line.
void write_line_whole(const std::string& file, const std::string& line) {
  {
    std::ofstream out(kestrin::platform::filesystem_path(file + ".part"), std::ios::binary);
    out << line << "\n";
  }
  std::filesystem::rename(kestrin::platform::filesystem_path(file + ".part"), kestrin::platform::filesystem_path(file));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = kestrin::platform::command_line_arguments(argc, argv);
  record(arguments);
  std::string self = kestrin::platform::executable_path();
  if (arguments.empty()) {
    std::ifstream commands(kestrin::platform::filesystem_path(self + ".commands"), std::ios::binary);
    for (std::string line; std::getline(commands, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      arguments.push_back(line);
    }
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& command = arguments[i];
    auto operand = [&]() -> std::string {
      if (i + 1 >= arguments.size()) {
        std::cerr << "child_program: " << command << " needs a value\n";
        std::exit(2);
      }
      return arguments[++i];
    };
    if (command == "args") {
      for (size_t k = i + 1; k < arguments.size(); ++k) std::cout << arguments[k] << "\n";
      return 0;
    } else if (command == "out") {
      std::cout << operand() << std::flush;
    } else if (command == "err") {
      std::cerr << operand() << std::flush;
    } else if (command == "exit") {
      return std::stoi(operand());
    } else if (command == "env") {
      std::cout << environment_variable(operand()).value_or("(unset)") << "\n" << std::flush;
    } else if (command == "wait") {
      wait_forever();
    } else if (command == "bulk") {
      size_t count = std::stoul(operand());
      std::string piece(1000, 'x');
      for (size_t written = 0; written < count; written += piece.size()) {
        size_t size = std::min(piece.size(), count - written);
        std::cout.write(piece.data(), static_cast<std::streamsize>(size));
        std::cerr.write(piece.data(), static_cast<std::streamsize>(size));
      }
      std::cout.flush();
    } else if (command == "pid") {
      write_line_whole(operand(), std::to_string(kestrin::platform::current_process_id()));
    } else if (command == "tree") {
      std::string pid_file = operand();
      kestrin::platform::LongRunningLaunch launch;
      launch.arguments = {self, "wait"};
      launch.log_file = pid_file + ".log";
      auto grandchild = kestrin::platform::start_long_running(launch);
      write_line_whole(pid_file, std::to_string(kestrin::platform::current_process_id()) + " " +
                                     std::to_string(grandchild->pid()));
      wait_forever();
    } else if (command == "append") {
      std::string file = operand();
      std::ofstream(kestrin::platform::filesystem_path(file), std::ios::app | std::ios::binary) << operand() << "\n";
    } else if (command == "lock") {
      std::string file = operand();
      std::string ready = operand();
      auto held = kestrin::platform::lock_file(file, nullptr);
      write_line_whole(ready, std::to_string(kestrin::platform::current_process_id()));
      wait_forever();  // the lock goes with the process
    } else {
      std::cerr << "child_program: unknown command " << command << "\n";
      return 2;
    }
  }
  return 0;
}
