#pragma once
// What the download tests share: a temporary folder to download into, the
// test server, and options that print to a line recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "line_recorder.hpp"
#include "provisioning/download.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/test_http_server.hpp"

namespace kestrin::provisioning::fixtures {

class DownloadTest : public ::testing::Test {
 protected:
  std::string target(const std::string& name = "archive.zip") const {
    return (folder.path() / "downloads" / name).string();
  }
  DownloadOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    DownloadOptions options;
    options.timeout = timeout;
    options.print = lines.writer();
    return options;
  }

  testing_support::TemporaryFolder folder;
  testing_support::TestHttpServer server;
  LineRecorder lines;
};

}  // namespace kestrin::provisioning::fixtures
