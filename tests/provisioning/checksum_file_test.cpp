// The publisher's checksum file: a bare digest, a "sha256sum" line, or a list.
#include "provisioning/checksum_file.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/http/test_http_server.hpp"

namespace kestrin::provisioning {
namespace {
using testing_support::failure_text;

// A SHA-256 digest is 64 hex digits long. The two constants differ, so a digest taken from the
// wrong line shows up in the comparison.
const std::string A(64, 'a');
const std::string B = std::string(63, 'b') + "9";

TEST(ChecksumText, GivesTheDigestForTheArchive) {
  struct Case {
    std::string text;
    std::string digest;
  };
  // The third text combines leading spaces, the * with which sha256sum marks binary mode, and a
  // Windows line end; none of them may end up in the digest.
  const Case cases[] = {
      {A, A},
      {A + "\n", A},
      {"  " + A + " *ffmpeg.zip\r\n", A},
      {A + "  ffmpeg.zip\n", A},
      {B + "  other.zip\n" + A + "  ffmpeg.zip\n", A},  // the line that names the archive
      {std::string(64, 'F'), std::string(64, 'F')},      // kept as written: the download compares exactly
  };
  for (const auto& c : cases) EXPECT_EQ(digest_in_checksum_text(c.text, "ffmpeg.zip", "the list"), c.digest) << c.text;
}

TEST(ChecksumText, RefusesFilesWithoutADigest) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The near misses each break one rule: substr(1) leaves 63 digits, g is no hex digit although
  // the length is right, and the two bytes before the last full digest are joined to it, so that
  // word is no longer 64 hex digits.
  const Case cases[] = {
      {"", "The checksum file the list is empty."},
      {" \n\t ", "The checksum file the list is empty."},
      {"<html>Not here</html>", "The checksum file the list holds no SHA-256 digest."},
      {A.substr(1), "The checksum file the list holds no SHA-256 digest."},
      {std::string(63, 'a') + "g", "The checksum file the list holds no SHA-256 digest."},
      {"\xff\xfe" + A, "The checksum file the list holds no SHA-256 digest."},
      // A list that names other files only: never another file's digest.
      {B + "  ffmpeg-n7.1-latest.zip\n" + A + "  other.zip\n",
       "The checksum file the list lists no digest for ffmpeg.zip: the publisher may have renamed its builds. "
       "Update Kestrin, or install FFmpeg from your system's packages."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_text<ServiceFailure>([&] { digest_in_checksum_text(c.text, "ffmpeg.zip", "the list"); }),
              c.message)
        << c.text;
}

TEST(ChecksumFetch, ReadsTheFileAndFailsOnAnErrorStatus) {
  testing_support::TestHttpServer server;
  server.serve("/builds/ffmpeg.zip.sha256", testing_support::text(A + " *ffmpeg.zip"));
  // The body is empty on purpose: if the text were examined before the status, the failure would
  // be the ServiceFailure about an empty file instead of the IoFailure expected below.
  server.serve("/gone.sha256", testing_support::text("", 404));
  // This is the real system client talking to the local test server, so the request and the status
  // travel over actual HTTP.
  auto& client = net::system_http_client();
  using namespace std::chrono_literals;
  EXPECT_EQ(
      fetch_expected_digest(server.url("/builds/ffmpeg.zip.sha256"), server.url("/builds/ffmpeg.zip"), 5s, client), A);
  EXPECT_EQ(failure_text<IoFailure>([&] { fetch_expected_digest(server.url("/gone.sha256"), "x", 5s, client); }),
            "The checksum file " + server.url("/gone.sha256") +
                " could not be fetched: the server answered with status 404.");
}

}  // namespace
}  // namespace kestrin::provisioning
