// The two installers against archives served by a test server: what they
// leave in the runtime tree, what they print, and what a failure leaves.
#include "provisioning/installers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "archive_fixture.hpp"
#include "core/errors.hpp"
#include "core/hash.hpp"
#include "core/json.hpp"
#include "line_recorder.hpp"
#include "platform/conventions.hpp"
#include "platform/install_lock.hpp"
#include "platform/process.hpp"
#include "provisioning/download.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/test_http_server.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace fixtures;
using namespace testing_support;
using namespace std::chrono_literals;

// Runs the installers on a RuntimeInstall that the fixture points at its own test server and
// temporary workspace. A test packs members into an archive, serves it, puts the expected digest
// into the sources or into a served checksum file, and then calls ollama() or ffmpeg(). The
// archive is kept in runtime/downloads, checked against the digest, unpacked, and ends up in
// runtime/ollama or runtime/ffmpeg. There a marker file decides whether a later call does
// anything. Recorded lines and request counts show which of these steps took place.
const std::string OLLAMA_MARKER = this_system_sources().ollama.marker;
const std::string FFMPEG_MARKER = this_system_sources().ffmpeg.marker;

// Each test gets a fresh object. The constructor's body runs after all the members below are
// built, so the server's addresses and the recorder's writer can be used in it.
class Installers : public ::testing::Test {
 protected:
  Installers() {
    install.runtime = (workspace.path() / "runtime").string();
    install.print = lines.writer();
    // The fields are url, sha256, checksum_url, archive name and marker. The model server is
    // checked against sha256, which a test must fill in from serve_archive before it installs;
    // FFmpeg gets its digest from the file at checksum_url instead.
    install.sources.ollama = {server.url("/ollama.tar.zst"), "", "", "ollama-v0.34.0.tar.zst", OLLAMA_MARKER};
    install.sources.ffmpeg = {server.url("/builds/ffmpeg.zip"), "", server.url("/builds/ffmpeg.zip.sha256"),
                              "ffmpeg-essentials.zip", FFMPEG_MARKER};
    // Makes the archive tests run alike on systems whose own sources take FFmpeg from installed
    // programs. The tests about linking turn it on themselves.
    install.sources.ffmpeg_from_system = false;
  }

  // Serves an archive made of the members at `path`; returns its digest.
  std::string serve_archive(const std::string& path, ArchiveKind kind, const std::vector<Member>& members) {
    // The counter gives each archive a file of its own, archive1, archive2 and so on, outside the
    // workspace where the installers work. The local `file` is a path and hides the helper of that
    // name.
    fs::path file = fixtures_folder.path() / ("archive" + std::to_string(++made_));
    write_archive(file, kind, members);
    std::string bytes = read_file(file);
    // Serving a path again replaces its earlier answer; tests that change an archive or a checksum
    // halfway rely on this.
    server.serve(path, text(bytes));
    return sha256_hex(bytes);
  }
  std::vector<Member> ollama_members() const {
    return {file(OLLAMA_MARKER, "#!the server", 0755), file("lib/ollama/libggml.so", "library")};
  }
  // Everything lies below one top folder whose name carries a version, so the installer has to
  // find that folder rather than expect a fixed name.
  std::vector<Member> ffmpeg_members() const {
    return {fixtures::folder("ffmpeg-7.1-essentials_build/"),
            file("ffmpeg-7.1-essentials_build/" + FFMPEG_MARKER, "ff", 0755),
            file("ffmpeg-7.1-essentials_build/bin/ffprobe", "probe", 0755),
            file("ffmpeg-7.1-essentials_build/doc/readme.txt", "docs")};
  }
  fs::path runtime(const std::string& relative = "") const { return workspace.path() / "runtime" / relative; }

  TemporaryFolder workspace;
  TemporaryFolder fixtures_folder;
  TestHttpServer server;
  fixtures::LineRecorder lines;
  RuntimeInstall install;
  int made_ = 0;
};

TEST_F(Installers, OllamaIsDownloadedCheckedUnpackedAndRecordedOnce) {
  install.sources.ollama.sha256 = serve_archive("/ollama.tar.zst", ArchiveKind::tar_zst, ollama_members());
  ollama(install);
  EXPECT_EQ(lines.lines(), (std::vector<std::string>{"Downloading ollama-v0.34.0.tar.zst", "Ollama ready"}));
  EXPECT_EQ(read_file(runtime("ollama") / OLLAMA_MARKER), "#!the server");
  EXPECT_EQ(read_file(runtime("ollama/lib/ollama/libggml.so")), "library");
  // The record is compared byte for byte: two spaces of indent, the address before the digest, no
  // newline at the end.
  EXPECT_EQ(read_file(runtime("ollama/download-provenance.json")),
            "{\n  \"url\": \"" + server.url("/ollama.tar.zst") + "\",\n  \"sha256\": \"" +
                install.sources.ollama.sha256 + "\"\n}");
  EXPECT_TRUE(fs::exists(runtime("downloads/ollama-v0.34.0.tar.zst")));
  EXPECT_FALSE(fs::exists(runtime("ollama.unpacking")));

  // Installed: nothing is printed or fetched. Marker gone: the kept archive
  // is unpacked again without a download.
  ollama(install);
  EXPECT_EQ(lines.lines().size(), 2u);
  // Only the marker goes; the library and the record stay, so the second unpacking has to cope
  // with a folder that is already there.
  fs::remove(runtime("ollama") / OLLAMA_MARKER);
  ollama(install);
  EXPECT_EQ(lines.lines().back(), "Ollama ready");
  // Exactly one line more: "Ollama ready" without "Downloading", because the archive in downloads
  // was used.
  EXPECT_EQ(lines.lines().size(), 3u);
  EXPECT_EQ(server.requests_to("/ollama.tar.zst"), 1);
  EXPECT_TRUE(fs::exists(runtime("ollama") / OLLAMA_MARKER));
}

TEST_F(Installers, OllamaFailuresLeaveNothingThatCountsAsInstalled) {
  struct Case {
    const char* what;
    std::vector<Member> members;
    bool right_digest;
    std::string message_start;
  };
  const std::string archive = runtime("downloads/ollama-v0.34.0.tar.zst").string();
  // In the two cases of unsafe paths the good program comes first, so a bad member further on must
  // still make the whole archive fail. From runtime/ollama, or a folder beside it, "../../escape"
  // leads to escape in the workspace, which is looked for below.
  const Case cases[] = {
      {"wrong digest", ollama_members(), false, "Checksum mismatch for " + archive},
      {"unsafe member", {file(OLLAMA_MARKER, "x", 0755), file("../../escape", "x")}, true, "Unsafe archive path"},
      {"no program", {file("lib/only.so", "x")}, true, "The model server archive " + archive + " holds no"},
      {"a link", {file(OLLAMA_MARKER, "x", 0755), symbolic_link("lib/libcuda.so", "/usr/lib")}, true,
       "Unsafe archive path"},
  };
  for (const auto& c : cases) {
    // Without this the archive kept from the case before would be used, and the new members would
    // never be fetched.
    fs::remove_all(runtime());
    std::string digest = serve_archive("/ollama.tar.zst", ArchiveKind::tar_zst, c.members);
    install.sources.ollama.sha256 = c.right_digest ? digest : sha256_hex("something else");
    std::string message = failure_text<ServiceFailure>([&] { ollama(install); });
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << c.what << ": " << message;
    // The whole folder must be missing, not just the marker: nothing half unpacked may appear
    // under the final name.
    EXPECT_FALSE(fs::exists(runtime("ollama"))) << c.what;
    EXPECT_FALSE(fs::exists(workspace.path() / "escape")) << c.what;
  }
  // A file that is no archive at all, under a matching digest.
  fs::remove_all(runtime());
  server.serve("/ollama.tar.zst", text("<html>a portal page</html>"));
  install.sources.ollama.sha256 = sha256_hex("<html>a portal page</html>");
  // The digest matches, so the page gets past the check and it is the unpacking that has to fail,
  // again as a ServiceFailure.
  EXPECT_NE(failure_text<ServiceFailure>([&] { ollama(install); }).find("cannot be unpacked"), std::string::npos);
  EXPECT_FALSE(fs::exists(runtime("ollama")));
}

TEST_F(Installers, FfmpegFromTheArchiveIsCopiedOutOfItsTopFolder) {
  std::string digest = serve_archive("/builds/ffmpeg.zip", ArchiveKind::zip, ffmpeg_members());
  // The digest, a space, a star and a file name is the form sha256sum uses for binary mode. Only
  // the first word counts: the name here differs from ffmpeg-essentials.zip, under which the
  // archive is kept, and that must not matter.
  server.serve("/builds/ffmpeg.zip.sha256", text(digest + " *ffmpeg.zip\n"));
  ffmpeg(install);
  EXPECT_EQ(lines.lines(), (std::vector<std::string>{"Downloading ffmpeg-essentials.zip", "FFmpeg ready"}));
  EXPECT_EQ(read_file(runtime("ffmpeg") / FFMPEG_MARKER), "ff");
  EXPECT_EQ(read_file(runtime("ffmpeg/bin/ffprobe")), "probe");
  EXPECT_EQ(read_file(runtime("ffmpeg/doc/readme.txt")), "docs");
  // The unpacked tree stays beside the installation, as files are copied out of it and not moved.
  EXPECT_TRUE(fs::exists(runtime("ffmpeg-extracted/ffmpeg-7.1-essentials_build") / FFMPEG_MARKER));
  EXPECT_EQ(read_file(runtime("ffmpeg/download-provenance.json")),
            "{\n  \"url\": \"" + server.url("/builds/ffmpeg.zip") + "\",\n  \"sha256\": \"" + digest + "\"\n}");
  ffmpeg(install);  // installed: nothing happens
  EXPECT_EQ(lines.lines().size(), 2u);
  // The second call stops at the marker, before even the checksum is asked for.
  EXPECT_EQ(server.requests_to("/builds/ffmpeg.zip.sha256"), 1);
}

TEST_F(Installers, FfmpegChecksumIsFetchedAtEveryAttempt) {
  std::string digest = serve_archive("/builds/ffmpeg.zip", ArchiveKind::zip, ffmpeg_members());
  const std::string archive = runtime("downloads/ffmpeg-essentials.zip").string();
  server.serve("/builds/ffmpeg.zip.sha256", text(""));
  EXPECT_EQ(failure_text<ServiceFailure>([&] { ffmpeg(install); }),
            "The checksum file " + server.url("/builds/ffmpeg.zip.sha256") + " is empty.");
  EXPECT_EQ(server.requests_to("/builds/ffmpeg.zip"), 0);  // nothing fetched without a digest

  // A bare digest with no file name or line end is accepted too.
  server.serve("/builds/ffmpeg.zip.sha256", text(digest));
  ffmpeg(install);
  fs::remove(runtime("ffmpeg") / FFMPEG_MARKER);
  ffmpeg(install);  // the kept archive, checked against a fresh checksum
  // Three attempts, three checksums: the empty one, the installation and the repair after the
  // marker was removed. The archive itself was fetched just once.
  EXPECT_EQ(server.requests_to("/builds/ffmpeg.zip.sha256"), 3);
  EXPECT_EQ(server.requests_to("/builds/ffmpeg.zip"), 1);

  // The publisher's current build no longer matches the archive kept here.
  fs::remove(runtime("ffmpeg") / FFMPEG_MARKER);
  // The kept archive still has the old digest, so it fails the check and the installation fails
  // with it.
  server.serve("/builds/ffmpeg.zip.sha256", text(sha256_hex("a newer build")));
  EXPECT_EQ(failure_text<ServiceFailure>([&] { ffmpeg(install); }), "Checksum mismatch for " + archive);
  // Only the marker is looked for: other files of the earlier installation may remain, but without
  // it they do not count as installed.
  EXPECT_FALSE(fs::exists(runtime("ffmpeg") / FFMPEG_MARKER));
}

TEST_F(Installers, OfflineInstallationsSayWhatTheyWereFetchingAndWhatToDoNext) {
  class Offline final : public net::HttpClient {
   public:
    long perform(const net::Request& request, const net::BodySink&) override {
      throw IoFailure("Could not resolve host: " + request.url.substr(7, request.url.find('/', 7) - 7));
    }
  } offline;
  install.http = &offline;
  const std::string next = std::string(" Check that this computer is online (and its proxy, if it uses one), then run ") +
                           platform::setup_command() + " or Prepare local AI again; what was already downloaded is kept.";
  // Cut out in the same way as in perform above, since the test server's port is not known
  // beforehand.
  const std::string host = server.url("/").substr(7, server.url("/").find('/', 7) - 7);
  struct Case {
    const char* name;
    std::function<void()> install_it;
    std::string message;
  };
  // FFmpeg already fails at its checksum file, which is fetched before the archive. That message
  // calls the archive ffmpeg.zip, as in its address, while the model server's message uses the
  // name the archive is kept under.
  const Case cases[] = {
      {"ffmpeg", [&] { ffmpeg(install); },
       "Could not download the checksum file of ffmpeg.zip from " + server.url("/builds/ffmpeg.zip.sha256") +
           ": Could not resolve host: " + host + "." + next},
      {"ollama", [&] { ollama(install); },
       "Could not download ollama-v0.34.0.tar.zst from " + server.url("/ollama.tar.zst") +
           ": Could not resolve host: " + host + "." + next},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_text<IoFailure>(c.install_it), c.message);
  }
}

TEST_F(Installers, FfmpegArchiveWithoutTheProgramFails) {
  // A top folder and a matching digest are both there, so the missing program is the only reason
  // left to fail.
  std::string digest = serve_archive("/builds/ffmpeg.zip", ArchiveKind::zip, {file("top/doc/readme.txt", "docs")});
  server.serve("/builds/ffmpeg.zip.sha256", text(digest));
  std::string message = failure_text<ServiceFailure>([&] { ffmpeg(install); });
  EXPECT_EQ(message.rfind("The FFmpeg archive holds no " + FFMPEG_MARKER, 0), 0u) << message;
  EXPECT_FALSE(fs::exists(runtime("ffmpeg") / FFMPEG_MARKER));
}

TEST_F(Installers, FfmpegFromTheSystemLinksItsProgramsAndRecordsThem) {
  install.sources.ffmpeg_from_system = true;
  // Works with the real programs of the machine that runs the test, so FFmpeg has to be installed
  // there.
  ffmpeg(install);
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"FFmpeg ready"});
  EXPECT_EQ(server.requests_to("/builds/ffmpeg.zip.sha256") + server.requests_to("/builds/ffmpeg.zip"), 0);
  Json record = parse_json(read_file(runtime("ffmpeg/system-provenance.json")));
  EXPECT_EQ(record["source"], "system");
  // An assertion that ends the test, because the loop below would pass without checking anything
  // if the list were empty.
  ASSERT_EQ(record["programs"].size(), 2u);
  for (const auto& program : record["programs"]) {
    std::string name = program["name"];
    fs::path link = runtime("ffmpeg/bin") / name;
    EXPECT_TRUE(fs::is_symlink(link)) << name;
    // The link leads to the real file, with links on the way already resolved, and the path and
    // digest in the record are those of that same file.
    EXPECT_EQ(fs::read_symlink(link), fs::canonical(*platform::find_program(name))) << name;
    EXPECT_EQ(program["path"], fs::read_symlink(link).string());
    EXPECT_EQ(program["sha256"], file_sha256(program["path"].get<std::string>()));
  }
}

TEST_F(Installers, TheStartsLinkingTakesTheSystemsFfmpegOnlyWhereSetUpWould) {
  // Sources that download: nothing is linked, nothing fetched.
  EXPECT_FALSE(link_system_ffmpeg_when_missing(install));
  EXPECT_FALSE(fs::exists(runtime("ffmpeg")));

  install.sources.ffmpeg_from_system = true;
  // True means that links were made by this call; it is false both where the sources download and
  // where FFmpeg is already present.
  EXPECT_TRUE(link_system_ffmpeg_when_missing(install));
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"FFmpeg ready"});
  EXPECT_TRUE(fs::is_symlink(runtime("ffmpeg/bin/ffprobe")));
  EXPECT_TRUE(fs::is_symlink(runtime("ffmpeg") / FFMPEG_MARKER));
  EXPECT_EQ(parse_json(read_file(runtime("ffmpeg/system-provenance.json")))["source"], "system");

  // Present (linked or installed from an archive): left alone.
  EXPECT_FALSE(link_system_ffmpeg_when_missing(install));
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"FFmpeg ready"});
  EXPECT_EQ(server.requests_to("/builds/ffmpeg.zip.sha256") + server.requests_to("/builds/ffmpeg.zip"), 0);
}

TEST_F(Installers, SecondInstallationWaitsForTheFirstAndFindsItDone) {
  fs::create_directories(runtime());
  // Holds the lock file that ffmpeg() itself takes, in place of a first installation. The runtime
  // folder must exist before a file can be locked in it.
  auto held = platform::lock_file(runtime("install-ffmpeg.lock").string(), nullptr);
  std::thread second([&] { ffmpeg(install); });
  // Waits until the second installation has met the lock. Otherwise the marker could be written
  // and the lock released before the thread got going, and its waiting line would never come. A
  // failed check that returned here would destroy a running std::thread, which ends the program,
  // so this is an EXPECT and not an ASSERT.
  EXPECT_TRUE(lines.wait_for(waiting_line("FFmpeg")));
  EXPECT_EQ(server.requests_to("/builds/ffmpeg.zip.sha256"), 0);
  // The first one finishes its installation and lets go.
  fs::create_directories(runtime("ffmpeg/bin"));
  // The marker has to be on disk before the lock is released, because the other thread looks for
  // it as soon as it gets the lock. The unnamed stream is closed at the end of this statement.
  std::ofstream(runtime("ffmpeg") / FFMPEG_MARKER) << "installed by the other";
  held.reset();
  second.join();
  // Neither "Downloading" nor "FFmpeg ready" follows: the marker is looked for again once the lock
  // is held. The join before this also makes sure that no line can still be on its way.
  EXPECT_EQ(lines.lines(), std::vector<std::string>{waiting_line("FFmpeg")});
  EXPECT_EQ(server.requests_to("/builds/ffmpeg.zip.sha256"), 0);
}

}  // namespace
}  // namespace kestrin::provisioning
