#pragma once
// Records of where an installed runtime came from.
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::provisioning {

// The text of download-provenance.json: {"url", "sha256"} in this order,
// indented by two spaces, non-ASCII escaped, no line feed at the end.
std::string download_provenance_text(std::string_view url, std::string_view sha256);

// One system program that a runtime links to.
struct LinkedProgram {
  std::string name;  // as linked in the runtime, e.g. "ffmpeg"
  std::string path;  // the real file, links resolved
  std::string sha256;
};

// The text of system-provenance.json: {"source": "system", "programs":
// [{"name", "path", "sha256"}, ...]}, written like the download record.
std::string system_provenance_text(const std::vector<LinkedProgram>& programs);

// Writes a whole text file under a temporary name beside it and moves it
// into place. Fails with IoFailure.
void write_file_whole(const std::string& path, std::string_view text);

}  // namespace kestrin::provisioning
