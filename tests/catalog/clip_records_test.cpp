/*
 * Looks up single clips through a catalogue on a fresh data folder. A known id must give the
 * complete record, an unknown one must fail with `NotFound`, and the cache path must be worked out
 * from the fingerprint without touching the disk.
 */
#include <gtest/gtest.h>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
using testing::insert_clip;

TEST(ClipLookupTest, ReturnsTheWholeRecordInColumnOrder) {
  DataFolder data;
  Catalogue catalogue(data.text());
  insert_clip(catalogue, {{"id", "0123456789abcdef0123"}, {"seconds", 4.5}});
  Json clip = catalogue.clip("0123456789abcdef0123");
  std::vector<std::string> columns;
  // Collects the names in iteration order, so a reordered column fails the test just as a missing
  // one does.
  for (const auto& [name, value] : clip.items()) columns.push_back(name);
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "path", "root", "relative_path", "filename", "location", "size",
                                               "modified_ns", "fingerprint", "status", "metadata", "frame_times",
                                               "ai", "embedding", "overrides", "favourite", "error", "seconds",
                                               "updated", "offline", "last_seen", "content_fingerprint"}));
  EXPECT_EQ(clip["size"], 1000);
  EXPECT_EQ(clip["seconds"], 4.5);
  // A column that was not set is present with a null value, not left out of the record.
  EXPECT_TRUE(clip["metadata"].is_null());
}

TEST(ClipLookupTest, UnknownIdIsNotFound) {
  DataFolder data;
  Catalogue catalogue(data.text());
  insert_clip(catalogue, {{"id", "0123456789abcdef0123"}});
  try {
    catalogue.clip("ffffffffffffffffffff");
    // Reached when the lookup returns normally. An exception of another type is not caught here
    // and fails the test by itself.
    FAIL() << "no failure";
  } catch (const NotFound& error) {
    EXPECT_STREQ(error.what(), "Clip not found");
  }
}

TEST(ClipLookupTest, CacheFolderIsNamedByTheFingerprintAndNotCreated) {
  DataFolder data;
  Catalogue catalogue(data.text());
  // A bare object with a fingerprint is enough; no clip row has been inserted.
  auto folder = catalogue.cache({{"fingerprint", "abcdefabcdefabcdefabcdef"}});
  EXPECT_EQ(folder, data.path() / "cache" / "abcdefabcdefabcdefabcdef");
  EXPECT_FALSE(std::filesystem::exists(data.path() / "cache"));
}

}  // namespace
}  // namespace kestrin::catalog
