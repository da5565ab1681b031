// The provenance records, byte for byte.
#include "provisioning/provenance.hpp"

#include <gtest/gtest.h>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::provisioning {
namespace {

TEST(Provenance, DownloadRecordHasTwoKeysIndentedByTwoSpacesAndNoFinalLineFeed) {
  // The input holds the letter é itself, while the expected text holds a backslash followed by
  // u00e9: characters outside ASCII are escaped in the record.
  EXPECT_EQ(download_provenance_text("https://example.test/caf\u00e9/o.zip", "ab12"),
            "{\n  \"url\": \"https://example.test/caf\\u00e9/o.zip\",\n  \"sha256\": \"ab12\"\n}");
}

TEST(Provenance, SystemRecordListsEachProgramWithItsDigest) {
  // The programs keep the order in which they were given, and each level of nesting adds two
  // spaces.
  EXPECT_EQ(system_provenance_text({{"ffmpeg", "/usr/bin/ffmpeg", "aa"}, {"ffprobe", "/usr/bin/ffprobe", "bb"}}),
            "{\n  \"source\": \"system\",\n  \"programs\": [\n    {\n      \"name\": \"ffmpeg\",\n      \"path\": "
            "\"/usr/bin/ffmpeg\",\n      \"sha256\": \"aa\"\n    },\n    {\n      \"name\": \"ffprobe\",\n      "
            "\"path\": \"/usr/bin/ffprobe\",\n      \"sha256\": \"bb\"\n    }\n  ]\n}");
}

TEST(Provenance, FilesAreWrittenWhole) {
  testing_support::TemporaryFolder folder;
  std::string path = (folder.path() / "record.json").string();
  // The old text is longer than the new one, so a write over it without truncation would leave a
  // tail behind.
  folder.write("record.json", "an older and longer record");
  write_file_whole(path, "{}");
  EXPECT_EQ(testing_support::read_file(path), "{}");
  // The `.writing` file beside the record must not remain after the call.
  EXPECT_FALSE(std::filesystem::exists(path + ".writing"));
}

}  // namespace
}  // namespace kestrin::provisioning
