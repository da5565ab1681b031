/*
 * Builds the JSON records of a runtime's origin and writes text files by way of a temporary
 * neighbour. The two text functions touch no file; their result goes to write_file_whole, as in
 * link_system_ffmpeg.
 */
#include "provisioning/provenance.hpp"

#include <filesystem>
#include <system_error>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "platform/file_system.hpp"
#include "platform/output_file.hpp"

namespace kestrin::provisioning {

std::string download_provenance_text(std::string_view url, std::string_view sha256) {
  return to_json_text(Json{{"url", url}, {"sha256", sha256}}, JsonStyle{.indent = 2});
}

std::string system_provenance_text(const std::vector<LinkedProgram>& programs) {
  // An explicit array, so that an empty list is written as [] and not as null.
  Json listed = Json::array();
  for (const auto& program : programs)
    listed.push_back(Json{{"name", program.name}, {"path", program.path}, {"sha256", program.sha256}});
  return to_json_text(Json{{"source", "system"}, {"programs", listed}}, JsonStyle{.indent = 2});
}

void write_file_whole(const std::string& path, std::string_view text) {
  const std::string temporary = path + ".writing";
  auto out = platform::create_output_file(temporary);
  out->write(text);
  // Closed before the rename, since Windows can refuse to move a file that is still open.
  out->close();
  std::error_code error;
  // Replaces a file already at `path`; a reader sees the old text or the new one.
  std::filesystem::rename(platform::filesystem_path(temporary), platform::filesystem_path(path), error);
  if (error) throw IoFailure("Could not move " + temporary + " to " + path + ": " + error.message());
}

}  // namespace kestrin::provisioning
