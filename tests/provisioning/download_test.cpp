// Downloads against a test server of our own: progress, reuse, digests, and
// every way a transfer can go wrong.
#include "provisioning/download.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.hpp"
#include "core/hash.hpp"
#include "download_fixture.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/http/test_http_server.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;
using fixtures::LineRecorder;

// Calls download() with bodies from generated(), whose bytes and digest can be worked out for any
// size, so a file on disk can be compared without a stored sample. The body goes into the target's
// name plus ".part" and gets the final name when it is complete; a file already under the final
// name is checked but not fetched. Transport, status and reading failures are expected as
// IoFailure, a wrong digest as ServiceFailure. Folder, server and recorder come from the fixture
// and are new for each test, so calls affect one another only within a test.
constexpr std::uint64_t MIB = 1 << 20;

class Download : public fixtures::DownloadTest {};

TEST_F(Download, PrintsProgressAtEachWhole128MiBAndReturnsTheDigestOfTheFile) {
  struct Case {
    std::uint64_t size;
    std::vector<std::string> lines;
  };
  // 256 MiB reaches the second mark with its very last byte, and that line must still be printed.
  // 100 MiB reaches no mark, and an empty body still gives a file and a digest.
  const Case cases[] = {
      {256 * MIB, {"Downloading archive.zip", "  archive.zip: 128 MiB", "  archive.zip: 256 MiB"}},
      {100 * MIB, {"Downloading archive.zip"}},
      {0, {"Downloading archive.zip"}},
  };
  for (const auto& c : cases) {
    // Each case needs a folder of its own: in a shared one the second case would find the first
    // one's archive and fetch nothing.
    TemporaryFolder here;
    LineRecorder seen;
    server.serve("/body", generated(c.size));
    DownloadOptions given = options();
    given.print = seen.writer();
    std::string archive = (here.path() / "archive.zip").string();
    std::string digest = download(server.url("/body"), archive, "", given);
    EXPECT_EQ(seen.lines(), c.lines) << c.size;
    // An empty expected digest turns off the comparison, not the hashing.
    EXPECT_EQ(digest, generated_digest(c.size)) << c.size;
    EXPECT_EQ(fs::file_size(archive), c.size);
    EXPECT_FALSE(fs::exists(archive + ".part"));
  }
}

TEST_F(Download, FollowsRedirectsAndCreatesTheFolder) {
  server.serve("/old", redirect_to(server.url("/new")));
  server.serve("/new", generated(5000));
  // Nothing has made the downloads folder yet, so download() has to. The digest is that of the
  // final body, not of the redirect's answer.
  EXPECT_EQ(download(server.url("/old"), target(), generated_digest(5000), options()), generated_digest(5000));
  EXPECT_EQ(read_file(target()), generated_bytes(0, 5000));
}

TEST_F(Download, LeftoverPartialFileIsEmptiedAndWrittenFromTheStart) {
  // The leftover is longer than the new body on purpose. Overwritten without emptying, it would
  // keep a tail of z's; appended to, it would grow to 3146728 bytes.
  folder.write("downloads/archive.zip.part", std::string(3 * MIB, 'z'));
  server.serve("/body", generated(1000));
  download(server.url("/body"), target(), "", options());
  EXPECT_EQ(read_file(target()), generated_bytes(0, 1000));
}

TEST_F(Download, ArchiveAlreadyThereIsNotFetchedButStillChecked) {
  folder.write("downloads/archive.zip", "kept from before");
  const std::string digest = sha256_hex("kept from before");
  server.serve("/body", generated(1000));
  EXPECT_EQ(download(server.url("/body"), target(), digest, options()), digest);
  // A file kept from an earlier run gets the same check and the same kind of failure as one just
  // fetched.
  EXPECT_EQ(
      failure_text<ServiceFailure>([&] { download(server.url("/body"), target(), sha256_hex("other"), options()); }),
      "Checksum mismatch for " + target());
  EXPECT_EQ(server.requests_to("/body"), 0);
  EXPECT_TRUE(lines.lines().empty());
  EXPECT_EQ(read_file(target()), "kept from before");  // a mismatch leaves it where it is
}

TEST_F(Download, ExpectedDigestIsComparedExactly) {
  const std::string digest = generated_digest(2000);
  std::string upper = digest;
  // std::toupper is undefined for negative values, which a plain char can have, hence the step
  // through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  server.serve("/body", generated(2000));
  struct Case {
    std::string expected;
    bool accepted;
  };
  // The first case fetches the file and the other three check the copy it left. The last digest
  // lacks its first digit, 63 instead of 64, so a comparison of endings alone would wrongly accept
  // it.
  for (const Case& c : {Case{"", true}, Case{digest, true}, Case{upper, false}, Case{digest.substr(1), false}}) {
    if (c.accepted) {
      EXPECT_EQ(download(server.url("/body"), target(), c.expected, options()), digest) << c.expected;
    } else {
      EXPECT_EQ(failure_text<ServiceFailure>([&] { download(server.url("/body"), target(), c.expected, options()); }),
                "Checksum mismatch for " + target())
          << c.expected;
    }
  }
}

TEST_F(Download, FailedRequestsLeaveThePartialFileAndCreateNoTarget) {
  // This address redirects to itself, so the request ends only because the number of redirects
  // followed is limited.
  server.serve("/loop", redirect_to(server.url("/loop")));
  server.serve("/missing", text("no such file", 404));
  const std::string refused = "http://127.0.0.1:" + std::to_string(free_port()) + "/x";
  for (const std::string& url : {refused, server.url("/missing"), server.url("/loop")}) {
    folder.write("downloads/archive.zip.part", "from an earlier attempt");
    std::string message = failure_text<IoFailure>([&] { download(url, target(), "", options(5s)); });
    // failure_text gives this sentence when no IoFailure was thrown. The transport words its own
    // errors, so the loop only asks that there was one; the 404 text is checked in full below.
    EXPECT_NE(message, "(no failure of the expected kind)") << url;
    EXPECT_FALSE(fs::exists(target())) << url;
    // The partial file may be opened for writing only after a good answer has begun. Opening it
    // before the request would already have emptied it.
    EXPECT_EQ(read_file(target() + ".part"), "from an earlier attempt") << url;
  }
  EXPECT_EQ(failure_text<IoFailure>([&] { download(server.url("/missing"), target(), "", options()); }),
            "The download of " + server.url("/missing") + " failed: the server answered with status 404.");
}

TEST_F(Download, BodiesThatBreakOffFail) {
  server.serve("/cut", generated(10 * MIB).cut_at(3 * MIB));
  // The stalled body stops after 1 MiB, so here it is the time-out of one second that ends the
  // wait.
  server.serve("/stall", generated(10 * MIB).stall_at(1 * MIB));
  for (const char* path : {"/cut", "/stall"}) {
    std::string message = failure_text<IoFailure>([&] { download(server.url(path), target(), "", options(1s)); });
    EXPECT_NE(message, "(no failure of the expected kind)") << path;
    // A torn file under the final name would be taken for a finished archive by the next call and
    // never be fetched again.
    EXPECT_FALSE(fs::exists(target())) << path;
  }
}

TEST_F(Download, TheTimeOutBoundsEachReadNotTheWhole) {
  // Ten pieces a third of a second apart: longer in all than the time-out.
  server.serve("/slow", generated(10 * 1000).paced(330ms, 1000));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(download(server.url("/slow"), target(), "", options(1s)), generated_digest(10 * 1000));
  // Proves that the transfer really outlasted the time-out. Ten pieces 330 ms apart take about
  // three seconds, while each single wait stays well below one.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 1s);
}

// The transport's own failure (here: a name it cannot resolve) reaches the
// caller with what was being fetched and what to do next, before anything
// is written.
TEST_F(Download, TransportFailureReachesTheCaller) {
  class Unresolvable final : public net::HttpClient {
   public:
    long perform(const net::Request& request, const net::BodySink&) override {
      throw IoFailure("Could not resolve host: " + request.url.substr(8, request.url.find('/', 8) - 8));
    }
  } transport;
  DownloadOptions given = options();
  // The options hold a plain pointer, so the transport must outlive the call.
  given.http = &transport;
  folder.write("downloads/archive.zip.part", "earlier");
  EXPECT_EQ(failure_text<IoFailure>([&] { download("https://nowhere.invalid/a.zip", target(), "", given); }),
            unreachable_failure("archive.zip", "https://nowhere.invalid/a.zip", "Could not resolve host: nowhere.invalid")
                .what());
  // The comparison above builds its expected text with the same function and would follow any
  // change of wording; this one pins the wording down.
  EXPECT_EQ(std::string(unreachable_failure("archive.zip", "https://nowhere.invalid/a.zip",
                                            "Could not resolve host: nowhere.invalid")
                            .what())
                .rfind("Could not download archive.zip from https://nowhere.invalid/a.zip: Could not resolve host: "
                       "nowhere.invalid. Check that this computer is online",
                       0),
            0u);
  EXPECT_EQ(read_file(target() + ".part"), "earlier");
}

TEST(FileDigest, IsTheSha256OfTheBytesOnDisk) {
  TemporaryFolder folder;
  // The odd 17 bytes make the last block a short one, so a reader that dropped it or hashed a full
  // buffer again would give another digest.
  auto path = folder.write("f.bin", generated_bytes(0, 3 * MIB + 17));
  EXPECT_EQ(file_sha256(path.string()), generated_digest(3 * MIB + 17));
  EXPECT_EQ(failure_text<IoFailure>([&] { file_sha256((folder.path() / "none").string()); }),
            "Could not read " + (folder.path() / "none").string() + ".");
}

}  // namespace
}  // namespace kestrin::provisioning
