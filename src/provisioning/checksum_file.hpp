#pragma once
// The publisher's checksum file beside an archive.
#include <chrono>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace kestrin::provisioning {

// The expected digest in the text of a checksum file: the first piece of
// the text split at white space; in a list of "<digest> <file name>" lines,
// the digest on the line that names `file_name`. Fails with ServiceFailure
// naming `source` when the text holds nothing, when it lists digests of
// other files only, or when the chosen piece is
// not 64 hexadecimal characters (letter case is kept: the download compares
// it with the lowercase digest as it stands).
std::string digest_in_checksum_text(std::string_view text, std::string_view file_name, std::string_view source);

// Fetches the checksum file (following redirects, time-out per wait) and
// returns the digest it gives for the archive at `archive_url`. Fails with
// IoFailure when it cannot be fetched, and as above.
std::string fetch_expected_digest(const std::string& checksum_url, const std::string& archive_url,
                                  std::chrono::milliseconds timeout, net::HttpClient& client);

}  // namespace kestrin::provisioning
