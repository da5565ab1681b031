#pragma once
// A workspace whose FFmpeg tools are the system's, and one clip cache folder
// in it (not created), for the tests of what the tools write there.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "media/tool_paths.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"

namespace kestrin::media {

class ClipCacheTest : public ::testing::Test {
 protected:
  // The cache folder is the one of this fingerprint.
  explicit ClipCacheTest(std::string fingerprint) : fingerprint_(std::move(fingerprint)) {}

  void SetUp() override {
    ASSERT_TRUE(testing_support::system_ffmpeg_available()) << "ffmpeg and ffprobe must be on PATH";
    workspace = std::make_unique<testing_support::FfmpegWorkspace>();
    tools = ToolPaths::in_workspace(workspace->root());
    cache = workspace->cache(fingerprint_);
  }
  std::string in_cache(const std::string& name) const { return (std::filesystem::path(cache) / name).string(); }

  std::unique_ptr<testing_support::FfmpegWorkspace> workspace;
  ToolPaths tools;
  std::string cache;

 private:
  std::string fingerprint_;
};

}  // namespace kestrin::media
