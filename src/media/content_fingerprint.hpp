#pragma once
// What a file holds, cheaply: a digest of its size and of its first and last
// megabytes. Two files with the same content fingerprint are taken to be the
// same footage wherever they lie, which is how a moved file is recognised.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::media {

// How much of each end of a file the content fingerprint reads.
inline constexpr std::uint64_t CONTENT_SAMPLE_BYTES = 1024 * 1024;

// 24 lowercase hex characters of SHA-256 over "<size>|", the first
// min(size, 1 MiB) bytes and the last min(size, 1 MiB) bytes (a file of up to
// 2 MiB is read as far as it goes, its middle once). Reads at most 2 MiB.
// Fails with FileMissing or IoFailure (the system's text) when the file cannot
// be read, and with IoFailure when it is shorter than `size` by the time it is
// read (it changed meanwhile).
std::string content_fingerprint(std::string_view path, std::uint64_t size);

}  // namespace kestrin::media
