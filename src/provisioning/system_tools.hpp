#pragma once
// FFmpeg from the system's own packages (Linux): the workspace links to the
// installed programs instead of keeping a copy of its own.
#include <string>

namespace kestrin::provisioning {

// Whether PATH has both ffmpeg and ffprobe.
bool system_ffmpeg_available();

// Links bin/ffprobe and bin/ffmpeg below `ffmpeg_folder` to the programs PATH
// finds (links resolved to the real files) and records their paths and
// SHA-256 digests in system-provenance.json; the marker link (`marker`,
// relative to the folder) comes last. Fails with FileMissing when a program
// is not there and IoFailure when a link cannot be made.
void link_system_ffmpeg(const std::string& ffmpeg_folder, const std::string& marker);

}  // namespace kestrin::provisioning
