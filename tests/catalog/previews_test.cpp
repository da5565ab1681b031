// Previews made on demand with the real FFmpeg tools of a workspace.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "catalog/catalogue.hpp"
#include "core/errors.hpp"
#include "media/identity.hpp"
#include "support/catalog/sampled_clips.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"

namespace kestrin::catalog {
namespace {

namespace fs = std::filesystem;
using testing_support::FfmpegWorkspace;
using testing_support::read_file;

// Gives each test a fresh workspace with the real tools and a catalogue on its data folder. The
// tests reach the preview code only through the catalogue, and compare what it returns with the
// path that preview_of works out.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use the two
    // pointers while they are still null.
    ASSERT_TRUE(testing_support::system_ffmpeg_available()) << "ffmpeg and ffprobe must be on PATH";
    workspace = std::make_unique<FfmpegWorkspace>();
    open_catalogue(media::PREVIEW_TIMEOUT_SECONDS);
  }
  // Also used in mid-test to reopen the same data folder with another time limit; rows inserted
  // before are still there afterwards. The reset comes first because make_unique would otherwise
  // build the new catalogue while the old one still had the folder open.
  void open_catalogue(double time_limit) {
    catalogue.reset();
    catalogue = std::make_unique<Catalogue>(
        data(), CatalogueTools{nullptr, media::ToolPaths::in_workspace(workspace->root()), time_limit});
  }
  std::string data() const { return workspace->root() + "/data"; }
  std::string footage() const { return workspace->root() + "/footage"; }

  // A real clip, registered and sampled; returns its row.
  Json sampled(const std::string& relative, testing_support::ClipRequest clip = {}) {
    std::string path = footage() + "/" + relative;
    // The relative name may contain folders, as in "Harbour/dusk one.mp4", and they must exist
    // before the clip is written.
    fs::create_directories(fs::path(path).parent_path());
    testing_support::make_clip(path, clip);
    Json row = testing_support::sampled_clip_columns(catalogue->tools(), data(), {path, footage()});
    testing_support::insert_clip_row(*catalogue, row);
    return row;
  }
  // Says where the preview belongs, whether or not it exists, so the tests can use it to check
  // that none was made.
  fs::path preview_of(const Json& row) const { return catalogue->cache(row) / "preview.mp4"; }

  // Declared before the catalogue so that it is destroyed after it: members go in reverse order.
  std::unique_ptr<FfmpegWorkspace> workspace;
  std::unique_ptr<Catalogue> catalogue;
};

TEST_F(PreviewTest, EncodesTheClipsPreviewAsNewestAndEvictsOlderOnes) {
  Json row = sampled("Harbour/dusk one.mp4");
  // An older preview of another clip, over the budget on its own.
  const fs::path other = fs::path(data()) / "cache" / "0123456789abcdef01234567" / "preview.mp4";
  fs::create_directories(other.parent_path());
  { std::ofstream create(other); }
  // Sets the length without writing the data. 1,200,000,000 bytes exceed the limit of 1 set below
  // whether a gigabyte is counted as 10^9 or as 2^30 (1,073,741,824) bytes.
  fs::resize_file(other, 1'200'000'000);
  catalogue->connect(Access::write, [](sqlite::Connection& db) {
    db.execute("INSERT INTO settings (key, value) VALUES ('preview_limit_gb', '1')");
  });

  // The second of slack allows for file systems that round modification times down, which could
  // put a new file slightly before the clock reading.
  const auto before = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  std::string preview = catalogue->preview(row["id"]);

  EXPECT_EQ(fs::path(preview), preview_of(row));
  EXPECT_GT(fs::file_size(preview), 0u);
  EXPECT_GE(fs::last_write_time(preview), before);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(catalogue->cache_stats()["preview_count"], 1);
}

TEST_F(PreviewTest, ACachedPreviewIsReturnedWithoutLookingAtTheSourceAndMadeNewest) {
  Json row = sampled("cached.mp4");
  // The preview is planted by hand with text that no encoder would write, so finding the same text
  // afterwards proves that nothing was encoded.
  fs::create_directories(preview_of(row).parent_path());
  { std::ofstream(preview_of(row)) << "cached"; }
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(preview_of(row), old);
  fs::remove(row["path"].get<std::string>());  // the source is gone, and it does not matter

  EXPECT_EQ(fs::path(catalogue->preview(row["id"])), preview_of(row));
  EXPECT_EQ(read_file(preview_of(row)), "cached");
  // The old time plus 47 hours is one hour before now, so this holds only if the call moved the
  // time forward to about the present.
  EXPECT_GT(fs::last_write_time(preview_of(row)), old + std::chrono::hours(47));
}

// Each clip fails at a different check. The unsampled one also lacks its file, so the message it
// gets shows which of the two checks comes first.
TEST_F(PreviewTest, RefusesInTheOrderOfItsChecksAndMakesNoPreview) {
  Json unsampled = sampled("unsampled.mp4");
  catalogue->connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("UPDATE clips SET metadata = NULL WHERE id = ?", {unsampled["id"]});
  });
  fs::remove(unsampled["path"].get<std::string>());  // not sampled is told first
  Json vanished = sampled("vanished.mp4");
  fs::remove(vanished["path"].get<std::string>());
  Json changed = sampled("changed.mp4");
  // Only the modification time moves, the content stays; that alone must count as a changed
  // source.
  fs::last_write_time(changed["path"].get<std::string>(), fs::file_time_type::clock::now() + std::chrono::hours(1));
  // Not a video at all, yet registered with the right state of the file.
  Json not_video = sampled("notes.mp4");
  { std::ofstream(not_video["path"].get<std::string>(), std::ios::trunc) << "just some text"; }
  // The state is taken after the overwrite and stored in the row, so the check for a changed
  // source passes and the failure has to come from the tool.
  auto state = media::fingerprint(not_video["path"].get<std::string>());
  catalogue->connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("UPDATE clips SET fingerprint = ?, size = ?, modified_ns = ? WHERE id = ?",
               {state.fingerprint, state.size, state.modified_ns, not_video["id"]});
  });
  // Read again so that preview_of below works from the fingerprint just stored and not from the
  // old one.
  not_video = catalogue->clip(not_video["id"]);

  EXPECT_EQ(testing_support::failure_text<NotFound>([&] { catalogue->preview("ffffffffffffffffffff"); }),
            "Clip not found");
  EXPECT_EQ(testing_support::failure_text<InvalidInput>([&] { catalogue->preview(unsampled["id"]); }),
            "This clip has not been sampled yet.");
  std::string missing = testing_support::failure_text<FileMissing>([&] { catalogue->preview(vanished["id"]); });
  EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;
  EXPECT_EQ(testing_support::failure_text<InvalidInput>([&] { catalogue->preview(changed["id"]); }),
            "Source changed. Rescan before creating a preview.");
  // The wording depends on the tool, so only the error type and a text that is not empty are
  // required.
  EXPECT_NE(testing_support::failure_text<ServiceFailure>([&] { catalogue->preview(not_video["id"]); }), "");
  for (const Json& row : {unsampled, vanished, changed, not_video})
    EXPECT_FALSE(fs::exists(preview_of(row))) << row["filename"];
}

TEST_F(PreviewTest, AToolThatHangsIsStoppedAtTheTimeLimit) {
  Json row = sampled("slow.mp4");
  // The clip has to be sampled before this, while the tool still works. With exec the sleep takes
  // the place of the shell, so stopping the process leaves no sleeping child behind.
  workspace->replace_tool("ffmpeg", "exec sleep 600");
  open_catalogue(1);
  std::string failure = testing_support::failure_text<ServiceFailure>([&] { catalogue->preview(row["id"]); });
  // Searching with rfind from position 0 can match only at the start, so this checks the prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(failure.rfind("The video tool did not finish within 1 second and was stopped: ", 0), 0u) << failure;
  EXPECT_FALSE(fs::exists(preview_of(row)));
}

}  // namespace
}  // namespace kestrin::catalog
