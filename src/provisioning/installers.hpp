#pragma once
// The two runtime installers. Each does nothing when its marker exists;
// otherwise it downloads its archive once, verifies it, unpacks it and puts
// the runtime in place with its marker last, so that an installation stopped
// half-way is taken up again by the next attempt.
#include <chrono>
#include <string>

#include "net/http_client.hpp"
#include "provisioning/console_lines.hpp"
#include "provisioning/runtime_sources.hpp"
#include "provisioning/system_runtime.hpp"

namespace kestrin::provisioning {

struct RuntimeInstall {
  std::string runtime;  // RUNTIME: <workspace>/runtime
  RuntimeSources sources = this_system_sources();
  LineWriter print = standard_output_lines();
  std::chrono::milliseconds archive_timeout{std::chrono::seconds(60)};   // per wait
  std::chrono::milliseconds checksum_timeout{std::chrono::seconds(30)};  // per wait
  net::HttpClient* http = nullptr;  // the system's client when not given
};

// Installs the model server into runtime/ollama and prints "Ollama ready".
void ollama(const RuntimeInstall& install);

// Installs FFmpeg into runtime/ffmpeg and prints "FFmpeg ready": from the
// system's own ffmpeg and ffprobe when the sources say so and PATH has both,
// else from the archive, whose expected digest is fetched from the
// publisher's checksum file at every attempt.
void ffmpeg(const RuntimeInstall& install);

// The part of ffmpeg() that needs no network, for a start without set-up:
// when the sources take FFmpeg from the system, PATH has both programs and
// the workspace has no FFmpeg yet, links them (with their provenance, under
// the same lock) and prints "FFmpeg ready". Returns whether it linked them.
bool link_system_ffmpeg_when_missing(const RuntimeInstall& install);

// Two processes installing one runtime into one workspace take turns: each
// holds runtime/install-<runtime>.lock for its whole installation, and the
// one that comes second prints this line, waits, and then finds the runtime
// installed.
std::string waiting_line(std::string_view runtime_name);

}  // namespace kestrin::provisioning
