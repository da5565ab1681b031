/*
 * Finds the SHA-256 digest an archive is expected to have, by downloading a checksum text and
 * searching it for the archive's file name. The fetch gathers the body in memory, turns transport
 * and status failures into errors, then hands the text to the parser, which takes either a list of
 * digest and name lines or a text that begins with a bare digest. Nothing is hashed here: the
 * digest is returned as text, in the letter case of its source.
 */
#include "provisioning/checksum_file.hpp"

#include <vector>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "net/http_reading.hpp"
#include "provisioning/download.hpp"

namespace kestrin::provisioning {
namespace {

constexpr size_t DIGEST_LENGTH = 64;
// A checksum list is a few kilobytes; anything past this is not one.
constexpr size_t CHECKSUM_FILE_LIMIT = 1u << 20;

// A run of white space counts as one separator, so no piece is empty.
std::vector<std::string> pieces_of(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for_each_code_point(text, [&](char32_t code_point) {
    if (is_white_space(code_point)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before the next piece.
      piece.clear();
    } else {
      append_utf8(piece, code_point);
    }
  });
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

bool is_hex_digest(std::string_view piece) {
  if (piece.size() != DIGEST_LENGTH) return false;
  for (char c : piece)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// "sha256sum" marks names read in binary mode with a leading "*".
std::string_view listed_name(std::string_view piece) {
  if (!piece.empty() && piece.front() == '*') piece.remove_prefix(1);
  return piece;
}

std::string last_segment(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole path;
  // "a/b.zip?x=1" gives "b.zip".
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::string digest_in_checksum_text(std::string_view text, std::string_view file_name, std::string_view source) {
  std::string chosen;
  bool names_files = false;  // a list of "<digest> <file name>" lines
  size_t line_start = 0;
  // Stops at the first match, so a name listed twice yields its first digest.
  while (chosen.empty() && line_start < text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    auto pieces = pieces_of(text.substr(line_start, line_end - line_start));
    if (pieces.size() >= 2 && is_hex_digest(pieces[0])) {
      names_files = true;
      if (listed_name(pieces[1]) == file_name) chosen = pieces[0];
    }
    line_start = line_end + 1;
  }
  // Another file's digest would only fail the download later, as a
  // corrupted archive: a list that does not name this one is refused.
  if (chosen.empty() && names_files)
    throw ServiceFailure("The checksum file " + std::string(source) + " lists no digest for " +
                         std::string(file_name) + ": the publisher may have renamed its builds. Update Kestrin, "
                         "or install FFmpeg from your system's packages.");
  // Reached only when no line held a digest followed by another word: the first word of the whole
  // text becomes the candidate, tested below.
  if (chosen.empty()) {
    auto pieces = pieces_of(text);
    if (pieces.empty()) throw ServiceFailure("The checksum file " + std::string(source) + " is empty.");
    chosen = pieces.front();
  }
  if (!is_hex_digest(chosen))
    throw ServiceFailure("The checksum file " + std::string(source) + " holds no SHA-256 digest.");
  return chosen;
}

std::string fetch_expected_digest(const std::string& checksum_url, const std::string& archive_url,
                                  std::chrono::milliseconds timeout, net::HttpClient& client) {
  net::Request request;
  request.url = checksum_url;
  request.timeout = timeout;
  request.follow_redirects = true;
  request.use_system_proxy = true;
  std::string body;
  bool too_large = false;
  long status = 0;
  try {
    status = client.perform(request, [&](long, std::string_view piece) {
      // Tested before appending, so the body never outgrows the limit; exactly 1048576 bytes still
      // pass.
      if (body.size() + piece.size() > CHECKSUM_FILE_LIMIT) {
        too_large = true;
        return false;
      }
      body.append(piece);
      return true;
    });
  } catch (const IoFailure& transport) {
    throw unreachable_failure("the checksum file of " + last_segment(archive_url), checksum_url, transport.what());
  }
  // Comes before the size test and the parsing, so an error page is reported by its status, not as
  // a bad checksum text.
  if (!net::is_success_status(status))
    throw IoFailure("The checksum file " + checksum_url + " could not be fetched: the server answered with status " +
                    std::to_string(status) + ".");
  if (too_large) throw ServiceFailure("The checksum file " + checksum_url + " holds no SHA-256 digest.");
  return digest_in_checksum_text(body, last_segment(archive_url), checksum_url);
}

}  // namespace kestrin::provisioning
