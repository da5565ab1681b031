/*
 * Writes a script that notes its arguments, environment and process id in files beside itself,
 * then goes on with whatever shell text the caller adds. The line from serve_with_stand_in can be
 * that text, and recorded_environment reads one of the files back.
 */
#include "support/lib/stand_ins/fake_model_server.hpp"

#include <fstream>

#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"
#include "support/lib/stand_ins/shell_script.hpp"

namespace kestrin::testing_support {

FakeModelServerRecord write_fake_model_server(const std::filesystem::path& program, const std::string& then) {
  FakeModelServerRecord record{program.string() + ".arguments", program.string() + ".environment",
                               program.string() + ".pid"};
  // The records come before `then`, because an exec in it would never return to write them.
  write_script(program, "printf '%s\\n' \"$@\" > " + single_quoted(record.arguments.string()) + "\nenv > " +
                            single_quoted(record.environment.string()) + "\necho $$ > " +
                            single_quoted(record.pid.string()) + "\n" + then);
  return record;
}

std::string serve_with_stand_in(const std::string& stand_in, const std::vector<std::string>& arguments) {
  std::string line = "exec " + single_quoted(stand_in) + " --port \"${OLLAMA_HOST##*:}\"";
  for (const auto& argument : arguments) line += " " + single_quoted(argument);
  return line;
}

std::vector<std::pair<std::string, std::string>> recorded_environment(const FakeModelServerRecord& record) {
  std::vector<std::pair<std::string, std::string>> variables;
  std::ifstream in(record.environment);
  for (std::string line; std::getline(in, line);) {
    // Splits at the first "=", so A=b=c gives A and b=c.
    size_t equals = line.find('=');
    if (equals != std::string::npos) variables.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return variables;
}

}  // namespace kestrin::testing_support
