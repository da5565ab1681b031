// Downloads on POSIX: a server with a certificate of its own making (the
// test server's TLS variant needs OpenSSL), and a full disk (/dev/full).
#include "provisioning/download.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.hpp"
#include "download_fixture.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/http/test_http_server.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

class DownloadOnPosix : public fixtures::DownloadTest {};

TEST_F(DownloadOnPosix, SelfSignedCertificateIsRefused) {
  TestHttpServer secure(TestHttpServer::Transport::tls_self_signed);
  secure.serve("/body", generated(1000));
  std::string message = failure_text<IoFailure>([&] { download(secure.url("/body"), target(), "", options(10s)); });
  EXPECT_NE(message.find("certificate"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(target() + ".part"));
}

TEST_F(DownloadOnPosix, FullDiskFailsWithTheSystemsText) {
  fs::create_directories(folder.path() / "downloads");
  fs::create_symlink("/dev/full", target() + ".part");
  server.serve("/body", generated(100000));
  EXPECT_EQ(failure_text<IoFailure>([&] { download(server.url("/body"), target(), "", options()); }),
            "Could not write " + target() + ".part: No space left on device");
  EXPECT_FALSE(fs::exists(target()));
}

}  // namespace
}  // namespace kestrin::provisioning
