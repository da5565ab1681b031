#pragma once
// Downloads of runtime archives: fetched once, streamed to disk, verified.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.hpp"
#include "net/http_client.hpp"
#include "provisioning/console_lines.hpp"

namespace kestrin::provisioning {

inline constexpr std::size_t DOWNLOAD_BLOCK_SIZE = 8u << 20;         // 8 MiB
inline constexpr std::uint64_t PROGRESS_STEP = 128ull << 20;         // a line every 128 MiB

struct DownloadOptions {
  // Bounds connecting and each read of the answer, not the download as a whole.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  LineWriter print = standard_output_lines();
  net::HttpClient* http = nullptr;  // the system's client when not given
};

// Makes sure `target` (path text) holds the file at `url` and returns its
// SHA-256 as 64 lowercase hex characters. A target that exists is not fetched
// again. Otherwise prints "Downloading <name>", fetches the address
// (following redirects, certificates checked) into "<target>.part", emptied
// and written from the first byte once the answer has arrived, printing
// "  <name>: <n> MiB" at every 128 MiB, and renames it over the target. The
// digest is computed from the file on disk. Fails with ServiceFailure
// "Checksum mismatch for <target>" when `expected` is not empty and differs
// (exact comparison with the lowercase digest), and with IoFailure carrying
// the system's text when the file cannot be written, naming the status when
// the server answers with an error, and with unreachable_failure's sentence
// when the transport fails (offline, a name that does not resolve); the
// target is then not created, and a partial file may remain.
std::string download(const std::string& url, const std::string& target, const std::string& expected,
                     const DownloadOptions& options = {});

// The failure of a fetch whose transport failed (no network, a proxy, a name
// that does not resolve): what was being fetched, the transport's text, and
// what to do next.
IoFailure unreachable_failure(std::string_view what, std::string_view url, std::string_view transport_text);

// The SHA-256 of a file, read in blocks. Fails with IoFailure.
std::string file_sha256(std::string_view path_text);

}  // namespace kestrin::provisioning
