// Eviction of playback previews under the budget, and the budget setting.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "core/errors.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/processes/unprivileged.hpp"

namespace kestrin::catalog {
namespace {

namespace fs = std::filesystem;
using testing::DataFolder;
using testing_support::failure_text;

// Decimal units, so the sizes below add up directly: 1000 MB is exactly 1 GB.
constexpr std::uintmax_t MB = 1'000'000;
constexpr std::uintmax_t GB = 1'000'000'000;

// Tests fill the cache with previews of chosen size and age, store a budget, trim, and compare the
// folders that still hold a preview.
class CacheEvictionTest : public ::testing::Test {
 protected:
  // A base far enough in the past that "now" is always newer.
  const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(24);

  // Must stay declared before the catalogue, which is built from its path; members are initialised
  // in the order of declaration.
  DataFolder data;
  Catalogue catalogue{data.text()};

  fs::path cache() const { return data.path() / "cache"; }
  fs::path preview_of(const std::string& folder) const { return cache() / folder / "preview.mp4"; }

  // A sparse file of that size, modified `age` seconds after the base.
  fs::path sparse(const fs::path& file, std::uintmax_t size, int age) const {
    fs::create_directories(file.parent_path());
    { std::ofstream touch(file, std::ios::binary); }
    // Growing the empty file leaves a hole, so previews of many megabytes take almost no disk
    // space.
    fs::resize_file(file, size);
    // Has to come last, because creating and resizing the file both set its modification time to
    // now.
    fs::last_write_time(file, base + std::chrono::seconds(age));
    return file;
  }
  fs::path preview(const std::string& folder, std::uintmax_t size, int age) const {
    return sparse(preview_of(folder), size, age);
  }
  // Follows links, so a linked preview counts as present. The cache folder must exist, or the
  // directory iterator throws.
  std::set<std::string> remaining_previews() const {
    std::set<std::string> names;
    for (const auto& folder : fs::directory_iterator(cache()))
      if (fs::exists(folder.path() / "preview.mp4")) names.insert(folder.path().filename().string());
    return names;
  }
};

// Nothing kept: 1500 MB falls to 1100 without a and to 700 without b, and eviction stops. With a
// kept, b and c go instead, which also leaves 700 MB.
TEST_F(CacheEvictionTest, DeletesTheOldestUntilWithinTheBudgetButNeverTheKeptOne) {
  struct Case {
    const char* keep;
    std::int64_t deleted;
    std::set<std::string> remaining;
  };
  const Case cases[] = {
      {nullptr, 2, {"c", "d"}},
      {"a", 2, {"a", "d"}},
  };
  data.store_setting("preview_limit_gb", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep ? c.keep : "nothing kept");
    // Each case starts from an empty cache, since the previous one left files behind.
    fs::remove_all(cache());
    // 1.5 GB in all, 0.5 GB over.
    preview("a", 400 * MB, 1);
    preview("b", 400 * MB, 2);
    preview("c", 400 * MB, 3);
    preview("d", 300 * MB, 4);
    std::optional<std::string> keep;
    if (c.keep) keep = preview_of(c.keep).string();
    EXPECT_EQ(catalogue.trim_previews(keep), c.deleted);
    EXPECT_EQ(remaining_previews(), c.remaining);
  }
}

// Even after both small previews are gone, 1500 MB remain against a budget of 1000. Eviction then
// ends over budget instead of touching the kept file.
TEST_F(CacheEvictionTest, AKeptPreviewLargerThanTheBudgetStaysAndEveryOtherGoes) {
  data.store_setting("preview_limit_gb", "1");
  preview("big", 1500 * MB, 9);  // the newest, yet alone over budget
  preview("old", 10 * MB, 1);
  preview("older", 10 * MB, 0);
  EXPECT_EQ(catalogue.trim_previews(preview_of("big").string()), 2);
  EXPECT_EQ(remaining_previews(), std::set<std::string>{"big"});
}

// In the first case 1400 MB drop to 1000 once ccc is gone, and exactly the budget counts as within
// it. In the second the sizes tie as well, so the path decides and aaa goes.
TEST_F(CacheEvictionTest, EqualTimesDeleteTheSmallerFirstThenThePathThatSortsFirst) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::uintmax_t>> previews;  // all of the same age
    std::set<std::string> remaining;
  };
  const Case cases[] = {
      {"smaller first", {{"aaa", 500 * MB}, {"bbb", 500 * MB}, {"ccc", 400 * MB}}, {"aaa", "bbb"}},
      {"then by path", {{"bbb", 600 * MB}, {"aaa", 600 * MB}}, {"bbb"}},
  };
  data.store_setting("preview_limit_gb", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache());
    for (const auto& [folder, size] : c.previews) preview(folder, size, 5);
    EXPECT_EQ(catalogue.trim_previews(), 1);
    EXPECT_EQ(remaining_previews(), c.remaining);
  }
}

TEST_F(CacheEvictionTest, LinksAndWhatLiesOutsideTheCacheAreNeverDeletedButCount) {
  data.store_setting("preview_limit_gb", "1");
  // Beside the data folder, so nothing in here belongs to the cache except by way of a link.
  const fs::path outside = data.folder().path() / "elsewhere";
  // A preview that is itself a link to a file outside the cache.
  sparse(outside / "linked.mp4", 1500 * MB, 0);
  fs::create_directories(cache() / "linkedfile");
  fs::create_symlink(outside / "linked.mp4", preview_of("linkedfile"));
  // A clip cache folder that is a link to a folder outside the cache.
  sparse(outside / "folder" / "preview.mp4", 1200 * MB, 0);
  // The preview in here is an ordinary file, not a link itself; only resolving its whole path
  // shows that it lies outside the cache.
  fs::create_symlink(outside / "folder", cache() / "linkedfolder");
  // Frames and temporary files, however large and old, are not previews.
  sparse(cache() / "plain" / "frame-0.jpg", 2 * GB, 0);
  sparse(cache() / "plain" / "preview.tmp.mp4", 2 * GB, 0);
  preview("plain", 100 * MB, 1);
  preview("newer", 100 * MB, 2);

  // 1500 and 1200 MB through the links plus twice 100 MB. The frame and the temporary file add
  // nothing to the preview bytes.
  EXPECT_EQ(catalogue.cache_stats(true)["preview_bytes"], static_cast<std::int64_t>(2900 * MB));
  // The linked previews are the oldest and are passed over. Both real ones go although that cannot
  // reach the budget: 2700 MB remain.
  EXPECT_EQ(catalogue.trim_previews(), 2);

  EXPECT_FALSE(fs::exists(preview_of("plain")));
  EXPECT_FALSE(fs::exists(preview_of("newer")));
  // Looks at the link itself, while the sizes checked next show that its target was not emptied or
  // removed either.
  EXPECT_TRUE(fs::is_symlink(preview_of("linkedfile")));
  EXPECT_EQ(fs::file_size(outside / "linked.mp4"), 1500 * MB);
  EXPECT_EQ(fs::file_size(outside / "folder" / "preview.mp4"), 1200 * MB);
  EXPECT_TRUE(fs::exists(cache() / "plain" / "frame-0.jpg"));
  EXPECT_TRUE(fs::exists(cache() / "plain" / "preview.tmp.mp4"));
  EXPECT_EQ(catalogue.cache_stats()["preview_bytes"], static_cast<std::int64_t>(2700 * MB));
}

TEST_F(CacheEvictionTest, ACacheFolderThatIsALinkIsTheCacheItNamesWithOnlyLinksOutsideIt) {
  const fs::path real_cache = data.folder().path() / "big disk" / "cache";
  fs::create_directories(real_cache);
  // Here the cache folder itself is the link. Files must be compared with the folder it resolves
  // to, or every preview would seem to lie outside and nothing would be evicted.
  fs::create_symlink(real_cache, cache());
  data.store_setting("preview_limit_gb", "1");
  sparse(real_cache / "a" / "preview.mp4", 800 * MB, 1);
  sparse(real_cache / "b" / "preview.mp4", 800 * MB, 2);
  EXPECT_EQ(catalogue.trim_previews(), 1);
  EXPECT_FALSE(fs::exists(real_cache / "a" / "preview.mp4"));
  EXPECT_TRUE(fs::exists(real_cache / "b" / "preview.mp4"));
}

// Removing a file needs write permission on its folder, not on the file. The total goes from 1600
// to 1200 MB with a, b fails, and c brings it to 800, so d survives.
TEST_F(CacheEvictionTest, APreviewThatCannotBeDeletedIsSkippedAndTheNextOneGoes) {
  data.store_setting("preview_limit_gb", "1");
  // 1.6 GB in all; the second oldest lies in a folder closed to the eviction.
  preview("a", 400 * MB, 1);
  preview("b", 400 * MB, 2);
  preview("c", 400 * MB, 3);
  preview("d", 400 * MB, 4);
  // Everything open to the unprivileged run but the folder of b.
  for (const auto& entry : fs::recursive_directory_iterator(data.folder().path())) {
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
  }
  ::chmod(data.folder().path().c_str(), 0777);
  ::chmod((cache() / "b").c_str(), 0555);
  ::chown((cache() / "b").c_str(), 0, 0);

  // Root is not bound by permission bits, so the eviction has to run without privileges for b to
  // resist. The count comes back as text.
  std::string deleted = testing_support::run_unprivileged(data.folder().text(), [&] {
    return std::to_string(catalogue.trim_previews());
  });
  EXPECT_EQ(deleted, "2");
  EXPECT_EQ(remaining_previews(), (std::set<std::string>{"b", "d"}));
}

TEST_F(CacheEvictionTest, TheBudgetIsAWholeNumberFromOneToAHundred) {
  data.store_setting("preview_limit_gb", "7");
  // Only a JSON integer will do: 1e1 and 20.0 are whole in value but written as floating-point
  // numbers. The largest unsigned 64-bit value would turn into -1 if forced into a signed one.
  const Json refused[] = {0,     101,  20.5, true, "20", nullptr, parse_json("1e1"), parse_json("20.0"), -1,
                          parse_json("18446744073709551615"), Json::array(), Json::object()};
  for (const Json& gb : refused) {
    EXPECT_EQ(failure_text<InvalidInput>([&] { catalogue.set_preview_budget(gb); }),
              "Choose a playback cache budget from 1 to 100 GB.")
        << to_json_text(gb);
    // A refused value must leave the stored budget as it was.
    EXPECT_EQ(data.setting("preview_limit_gb"), "7") << to_json_text(gb);
  }
  // Both ends of the range are accepted and stored; with no previews there is nothing to delete.
  for (int gb : {100, 1}) {
    EXPECT_EQ(catalogue.set_preview_budget(gb), 0);
    EXPECT_EQ(data.setting("preview_limit_gb"), std::to_string(gb));
  }
}

TEST_F(CacheEvictionTest, LoweringTheBudgetEvictsAtOnceAndRaisingItDeletesNothing) {
  preview("a", 400 * MB, 1);
  preview("b", 400 * MB, 2);
  preview("c", 400 * MB, 3);
  EXPECT_EQ(catalogue.cache_stats()["preview_count"], 3);  // a snapshot now exists

  // 1200 MB fit easily into 100 GB. Lowering the budget to 1 GB then removes a, the oldest, and
  // leaves 800 MB.
  EXPECT_EQ(catalogue.set_preview_budget(100), 0);
  EXPECT_EQ(remaining_previews().size(), 3u);
  EXPECT_EQ(catalogue.set_preview_budget(1), 1);
  EXPECT_EQ(remaining_previews(), (std::set<std::string>{"b", "c"}));
  // The eviction made the snapshot stale: the next statistics walk again.
  Json stats = catalogue.cache_stats();
  EXPECT_EQ(stats["preview_count"], 2);
  EXPECT_EQ(stats["preview_limit_gb"], 1);
}

// A missing cache folder counts as an empty one, for eviction and statistics alike, and is no
// error.
TEST_F(CacheEvictionTest, NoCacheFolderYetDeletesNothing) {
  data.store_setting("preview_limit_gb", "1");
  EXPECT_EQ(catalogue.trim_previews(), 0);
  EXPECT_EQ(to_json_text(catalogue.cache_stats()),
            R"({"frames_bytes": 0, "preview_bytes": 0, "preview_count": 0, "preview_limit_gb": 1})");
}

}  // namespace
}  // namespace kestrin::catalog
