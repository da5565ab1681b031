/*
 * Fills in the download sources for each system from the constants in the header.
 */
#include "provisioning/runtime_sources.hpp"

namespace kestrin::provisioning {

// The braces follow the field order of ArchiveSource: url, sha256, checksum_url, archive_name,
// marker. Each source sets either sha256 or checksum_url and leaves the other empty.
RuntimeSources windows_sources() {
  RuntimeSources sources;
  sources.ollama = {std::string(OLLAMA_WINDOWS_URL), std::string(OLLAMA_WINDOWS_SHA256), "", "ollama-v0.34.0.zip",
                    "ollama.exe"};
  sources.ffmpeg = {std::string(FFMPEG_WINDOWS_URL), "", std::string(FFMPEG_WINDOWS_URL) + ".sha256",
                    "ffmpeg-essentials.zip", "bin/ffmpeg.exe"};
  return sources;
}

RuntimeSources linux_sources() {
  RuntimeSources sources;
  sources.ollama = {std::string(OLLAMA_LINUX_URL), std::string(OLLAMA_LINUX_SHA256), "", "ollama-v0.34.0.tar.zst",
                    "bin/ollama"};
  sources.ffmpeg = {std::string(FFMPEG_LINUX_URL), "", std::string(FFMPEG_LINUX_CHECKSUMS_URL),
                    "ffmpeg-static.tar.xz", "bin/ffmpeg"};
  // The ffmpeg source above still matters: it serves when PATH lacks one of the two programs.
  sources.ffmpeg_from_system = true;
  return sources;
}

}  // namespace kestrin::provisioning
