#pragma once
// Small shell scripts standing in for a tool, and checks on the processes
// they leave.
#include <chrono>
#include <filesystem>
#include <string>

namespace kestrin::testing_support {

// Writes an executable /bin/sh script with the given body. POSIX only: the
// tests that use it run only there.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body);

// Whether a process with this pid exists and has not died (a zombie has).
bool process_alive(long pid);

// Waits, at most `limit`, for the process to die; returns whether it did.
bool wait_until_dead(long pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Waits, at most `limit`, for a file to exist and hold a whole line; returns
// its content, or "" when it never did.
std::string wait_for_line_file(const std::filesystem::path& path,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace kestrin::testing_support
