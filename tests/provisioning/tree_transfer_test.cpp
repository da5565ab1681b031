// Putting an unpacked tree in place with its marker last.
#include "provisioning/tree_transfer.hpp"

#include <gtest/gtest.h>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using testing_support::read_file;

TEST(MergeTree, MarkerArrivesAfterEverythingElseAndFilesAreReplaced) {
  // Both ways must give the same result in `into`; they differ only in what is left in `from`.
  for (Transfer how : {Transfer::move, Transfer::copy}) {
    testing_support::TemporaryFolder folder;
    folder.write("from/bin/ffmpeg", "program");
    folder.write("from/bin/ffprobe", "probe");
    folder.write("from/doc/readme.txt", "new text");
    // No file leads to this folder, so it arrives only if folders are transferred in their own
    // right.
    folder.make_folder("from/empty");
    folder.write("into/doc/readme.txt", "old text that is longer");
    folder.write("into/mine.txt", "kept");
    const fs::path into = folder.path() / "into";
    // Without this flag a callback that never ran would pass, as its expectations would never be
    // checked.
    bool before_last_ran = false;
    // "bin/ffmpeg" is the marker. The callback runs between the other files and the marker, so its
    // neighbour ffprobe is already there.
    merge_tree((folder.path() / "from").string(), into.string(), how, "bin/ffmpeg", [&] {
      before_last_ran = true;
      EXPECT_FALSE(fs::exists(into / "bin/ffmpeg"));
      EXPECT_EQ(read_file(into / "bin/ffprobe"), "probe");
      EXPECT_EQ(read_file(into / "doc/readme.txt"), "new text");
    });
    EXPECT_TRUE(before_last_ran);
    EXPECT_EQ(read_file(into / "bin/ffmpeg"), "program");
    EXPECT_EQ(read_file(into / "mine.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(into / "empty"));
    EXPECT_FALSE(fs::exists(into / "bin/ffmpeg.copying"));
    // A move takes the marker out of the source; a copy leaves it.
    EXPECT_EQ(fs::exists(folder.path() / "from/bin/ffmpeg"), how == Transfer::copy);
  }
}

}  // namespace
}  // namespace kestrin::provisioning
