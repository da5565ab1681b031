/*
 * Writes a shell script that plays the model server: it records how it was started, then runs
 * whatever commands the test hands over. Paths and arguments pass through quoted, so the shell
 * takes them literally.
 */
#include "support/lib/fake_model_server.hpp"

#include <fstream>

#include "support/lib/ffmpeg_stand_ins.hpp"

namespace kestrin::testing_support {
namespace {

// A quote cannot be escaped inside single quotes, so the text is closed, given an escaped quote
// and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

FakeModelServerRecord write_fake_model_server(const std::filesystem::path& program, const std::string& then) {
  FakeModelServerRecord record{program.string() + ".arguments", program.string() + ".environment",
                               program.string() + ".pid"};
  // The pid is written last, so once it can be read the other two records are complete.
  write_script(program, "printf '%s\\n' \"$@\" > " + quoted(record.arguments.string()) + "\nenv > " +
                            quoted(record.environment.string()) + "\necho $$ > " + quoted(record.pid.string()) +
                            "\n" + then);
  return record;
}

std::string serve_with_stand_in(const std::string& stand_in, const std::vector<std::string>& arguments) {
  std::string line = "exec " + quoted(stand_in) + " --port \"${OLLAMA_HOST##*:}\"";
  for (const auto& argument : arguments) line += " " + quoted(argument);
  return line;
}

std::vector<std::pair<std::string, std::string>> recorded_environment(const FakeModelServerRecord& record) {
  std::vector<std::pair<std::string, std::string>> variables;
  std::ifstream in(record.environment);
  for (std::string line; std::getline(in, line);) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) variables.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return variables;
}

}  // namespace kestrin::testing_support
