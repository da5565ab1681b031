#pragma once
// Where the private runtimes come from. Every address and fixed digest lives
// here; the installers take the sources as a value, so that tests can point
// them at a server of their own.
#include <string>
#include <string_view>

namespace kestrin::provisioning {

struct ArchiveSource {
  std::string url;
  // The fixed expected SHA-256 (lowercase hex); empty when checksum_url gives it.
  std::string sha256;
  // The publisher's checksum file, fetched at every installation attempt;
  // empty when the digest is fixed.
  std::string checksum_url;
  std::string archive_name;  // the file name in runtime/downloads
  // The file whose presence means "installed", relative to the installed
  // folder (runtime/ollama or runtime/ffmpeg). It is put in place last.
  std::string marker;
};

struct RuntimeSources {
  ArchiveSource ollama;
  ArchiveSource ffmpeg;
  // Link the system's own ffmpeg and ffprobe into runtime/ffmpeg/bin when PATH
  // has both, instead of downloading (Linux, where the system's packages are
  // the trustworthy build).
  bool ffmpeg_from_system = false;
};

// The model server's release v0.34.0.
inline constexpr std::string_view OLLAMA_WINDOWS_URL =
    "https://github.com/ollama/ollama/releases/download/v0.34.0/ollama-windows-amd64.zip";
inline constexpr std::string_view OLLAMA_WINDOWS_SHA256 =
    "a7dd1b174f39d3d1b8a25d4cbc86045d0e190b17187bfdcbe2f2ee3b5a11470e";  // 1,469,375,054 bytes
inline constexpr std::string_view OLLAMA_LINUX_URL =
    "https://github.com/ollama/ollama/releases/download/v0.34.0/ollama-linux-amd64.tar.zst";
inline constexpr std::string_view OLLAMA_LINUX_SHA256 =
    "cf95886728959aa09910bb34de5cca1cc5a8f68003b5597197d3f2c2d57c0804";  // 1,433,537,033 bytes

// FFmpeg for Windows: the essentials release build, checked against the
// ".sha256" file published beside it.
inline constexpr std::string_view FFMPEG_WINDOWS_URL =
    "https://www.gyan.dev/ffmpeg/builds/ffmpeg-release-essentials.zip";
// FFmpeg for Linux when the system has none: the static build from the
// builds that ffmpeg.org links to, checked against the checksum list
// published with the same release. Its release-branch names (n7.1, ...) are
// dropped as new branches come; the master build's name stays.
inline constexpr std::string_view FFMPEG_LINUX_URL =
    "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/ffmpeg-master-latest-linux64-gpl.tar.xz";
inline constexpr std::string_view FFMPEG_LINUX_CHECKSUMS_URL =
    "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/checksums.sha256";

RuntimeSources windows_sources();
RuntimeSources linux_sources();

}  // namespace kestrin::provisioning
