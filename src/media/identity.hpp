#pragma once
// How a video file is named inside the catalogue: the clip id names a file by
// its path alone, the fingerprint one state of it (path, size, modification
// time) under one version of the analysis pipeline.
#include <cstdint>
#include <string>
#include <string_view>

#include "media/path_text.hpp"

namespace kestrin::media {

// Enters every fingerprint, so changing it invalidates every analysis at once.
inline constexpr std::string_view PIPELINE_VERSION = "frames5-v1-gemma3-4b-embeddinggemma";

// The text the identities are computed from. Windows: `/` becomes `\` and
// every character is lower-cased with the locale-independent mapping (not
// case folding). POSIX file systems tell names apart by letter case, so there
// the path text is used as it stands. Fails with InvalidInput when the path
// text is not valid UTF-8 (a Windows name with an unpaired surrogate, or a
// POSIX name whose bytes are no UTF-8).
std::string normalised_path(std::string_view path, PathStyle style = native_path_style());

// 20 lowercase hex characters of SHA-256 over the normalised path.
std::string clip_id(std::string_view path, PathStyle style = native_path_style());

// What one status query of a file gave, and the fingerprint made from it, so a
// caller stores exactly what the fingerprint covers.
struct FileState {
  std::string fingerprint;  // 24 lowercase hex characters
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};

// The fingerprint of a path in the given state: SHA-256 over
// "<normalised path>|<size>|<modified ns>|<PIPELINE_VERSION>", first 24 hex
// characters.
std::string fingerprint_of(std::string_view path, std::uint64_t size, std::int64_t modified_ns,
                           PathStyle style = native_path_style());

// Queries the file's status once, following links. Fails with FileMissing or
// IoFailure (the operating system's text), or InvalidInput as normalised_path.
FileState fingerprint(std::string_view path, PathStyle style = native_path_style());

}  // namespace kestrin::media
