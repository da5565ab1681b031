#pragma once
// A program standing in for the model server in a test workspace: a shell
// script at the place of the real program that records how it was started,
// then does what the test asks (usually: run the model-server stand-in on
// the port that OLLAMA_HOST names).
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::testing_support {

// What the script leaves beside itself: its arguments one per line, its
// environment as `env` prints it, and its process id.
struct FakeModelServerRecord {
  std::filesystem::path arguments;
  std::filesystem::path environment;
  std::filesystem::path pid;
};

// Writes the executable script at `program`; `then` is its last line.
FakeModelServerRecord write_fake_model_server(const std::filesystem::path& program, const std::string& then);

// `then` for a working server: the stand-in with these arguments, on the
// port of OLLAMA_HOST, in place of the script's own process.
std::string serve_with_stand_in(const std::string& stand_in, const std::vector<std::string>& arguments = {});

// The variables the script was started with, by name.
std::vector<std::pair<std::string, std::string>> recorded_environment(const FakeModelServerRecord& record);

}  // namespace kestrin::testing_support
