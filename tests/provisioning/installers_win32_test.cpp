// The installers on Windows, where both runtimes come as ZIP files: the
// model server's checked against its fixed digest, FFmpeg's against the
// checksum file beside it and copied out of its top folder.
#include "provisioning/installers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixture.hpp"
#include "core/errors.hpp"
#include "core/hash.hpp"
#include "line_recorder.hpp"
#include "platform/file_system.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/test_http_server.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace fixtures;
using namespace testing_support;

// Runs both installers with this system's own sources, in which only the addresses are changed to
// the fixture's test server, so archive names and markers are the real Windows ones. serve_archive
// packs members into a ZIP, serves it and returns its digest. A test must put that digest into
// sources.ollama.sha256 or into the served checksum file before it installs. All calls within a
// test share one workspace, so a second call finds what the first one left and has to stop at the
// marker.
class WindowsInstallers : public ::testing::Test {
 protected:
  WindowsInstallers() {
    // The same conversion is used for the path in the expected checksum message below, so the two
    // texts can be compared directly.
    install.runtime = platform::path_text_of(workspace.path() / "runtime");
    install.print = lines.writer();
    install.sources.ollama.url = server.url("/ollama-windows-amd64.zip");
    install.sources.ffmpeg.url = server.url("/ffmpeg-release-essentials.zip");
    install.sources.ffmpeg.checksum_url = server.url("/ffmpeg-release-essentials.zip.sha256");
  }
  std::string serve_archive(const std::string& path, ArchiveKind kind, const std::vector<Member>& members) {
    fs::path file = fixtures_folder.path() / ("archive" + std::to_string(++made_) + ".zip");
    write_archive(file, kind, members);
    std::string bytes = read_file(file);
    server.serve(path, text(bytes));
    return sha256_hex(bytes);
  }
  fs::path runtime(const std::string& relative = "") const { return workspace.path() / "runtime" / relative; }

  TemporaryFolder workspace;
  TemporaryFolder fixtures_folder;
  TestHttpServer server;
  fixtures::LineRecorder lines;
  RuntimeInstall install;  // this system's sources, pointed at the test server
  int made_ = 0;
};

TEST_F(WindowsInstallers, TheModelServerZipIsCheckedUnpackedAndRecorded) {
  // The marker is a bare file name: the model server's archive has no top folder, and its files
  // land directly in runtime/ollama.
  EXPECT_EQ(install.sources.ollama.marker, "ollama.exe");
  install.sources.ollama.sha256 = serve_archive(
      "/ollama-windows-amd64.zip", ArchiveKind::zip,
      {file("ollama.exe", "the server"), file("lib/ollama/ggml-base.dll", "library"), file("lib/ollama/cuda_v12/x.dll")});
  ollama(install);
  EXPECT_EQ(lines.lines(), (std::vector<std::string>{"Downloading ollama-v0.34.0.zip", "Ollama ready"}));
  EXPECT_EQ(read_file(runtime("ollama") / "ollama.exe"), "the server");
  EXPECT_EQ(read_file(runtime("ollama") / "lib" / "ollama" / "ggml-base.dll"), "library");
  EXPECT_EQ(read_file(runtime("ollama") / "download-provenance.json"),
            "{\n  \"url\": \"" + server.url("/ollama-windows-amd64.zip") + "\",\n  \"sha256\": \"" +
                install.sources.ollama.sha256 + "\"\n}");
  EXPECT_TRUE(fs::exists(runtime("downloads") / "ollama-v0.34.0.zip"));
  ollama(install);  // installed: nothing more
  EXPECT_EQ(server.requests_to("/ollama-windows-amd64.zip"), 1);
}

TEST_F(WindowsInstallers, FfmpegIsCopiedOutOfItsTopFolderWithTheExeSuffix) {
  // The marker keeps its forward slash on Windows too, where std::filesystem takes it as a
  // separator, and it matches the member names inside the ZIP.
  EXPECT_EQ(install.sources.ffmpeg.marker, "bin/ffmpeg.exe");
  std::string digest = serve_archive("/ffmpeg-release-essentials.zip", ArchiveKind::zip,
                                     {fixtures::folder("ffmpeg-7.1-essentials_build/"),
                                      file("ffmpeg-7.1-essentials_build/bin/ffmpeg.exe", "ff"),
                                      file("ffmpeg-7.1-essentials_build/bin/ffprobe.exe", "probe"),
                                      file("ffmpeg-7.1-essentials_build/doc/readme.txt", "docs")});
  // The line end must not count as part of the digest: of these 66 characters only the first 64
  // may be compared.
  server.serve("/ffmpeg-release-essentials.zip.sha256", text(digest + "\r\n"));
  ffmpeg(install);
  EXPECT_EQ(lines.lines(), (std::vector<std::string>{"Downloading ffmpeg-essentials.zip", "FFmpeg ready"}));
  EXPECT_EQ(read_file(runtime("ffmpeg") / "bin" / "ffmpeg.exe"), "ff");
  EXPECT_EQ(read_file(runtime("ffmpeg") / "bin" / "ffprobe.exe"), "probe");
  // The unpacked tree is kept here as well, because the installation is a copy of it.
  EXPECT_TRUE(fs::exists(runtime("ffmpeg-extracted") / "ffmpeg-7.1-essentials_build" / "bin" / "ffmpeg.exe"));
  ffmpeg(install);  // installed: nothing more
  EXPECT_EQ(server.requests_to("/ffmpeg-release-essentials.zip"), 1);
}

TEST_F(WindowsInstallers, AnUnsafeOrWrongArchiveLeavesNothingInstalled) {
  // The second member uses backslashes, which separate folders on Windows. A check that splits
  // names at "/" alone would take it for one odd file name, yet from runtime/ollama it leads two
  // folders up, to the escape.dll in the workspace that is looked for below.
  std::string digest = serve_archive("/ollama-windows-amd64.zip", ArchiveKind::zip,
                                     {file("ollama.exe", "x"), file("..\\..\\escape.dll", "x")});
  // The digest is the right one, so the refusal can come only from the member's path.
  install.sources.ollama.sha256 = digest;
  EXPECT_EQ(failure_text<ServiceFailure>([&] { ollama(install); }), "Unsafe archive path");
  EXPECT_FALSE(fs::exists(runtime("ollama") / "ollama.exe"));
  EXPECT_FALSE(fs::exists(workspace.path() / "escape.dll"));

  fs::remove_all(runtime());
  // The served archive still holds the member with the bad path, but the message is about the
  // checksum: the digest is compared before anything is unpacked. The folder was cleared first, so
  // this half runs like a first installation with its own download.
  install.sources.ollama.sha256 = sha256_hex("another build");
  EXPECT_EQ(failure_text<ServiceFailure>([&] { ollama(install); }),
            "Checksum mismatch for " + platform::path_text_of(runtime("downloads") / "ollama-v0.34.0.zip"));
  EXPECT_FALSE(fs::exists(runtime("ollama") / "ollama.exe"));
}

}  // namespace
}  // namespace kestrin::provisioning
