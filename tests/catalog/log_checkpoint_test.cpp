// A session merges the write-ahead log after its commits, at its own
// interval, in place of SQLite's merge inside the COMMIT.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalog/store/store.hpp"
#include "catalog_fixture.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;

// The log's size after 2,000 commits of a 3,000-byte value each, some two
// pages of log apiece, in one session with that interval.
std::uintmax_t log_after_commits(int interval) {
  DataFolder data;
  Store store(data.text());
  const std::string value(3000, 'v');
  store.session([&](Session& session) {
    session.checkpoint_every(interval);
    for (int i = 0; i < 2000; ++i)
      session.transaction(Access::write, [&](sqlite::Connection& db) {
        db.execute("INSERT INTO settings (key, value) VALUES (?, ?)", {std::to_string(i), value});
      });
  });
  return std::filesystem::file_size(data.path() / "catalogue.sqlite3-wal");
}

TEST(LogCheckpointTest, SessionMergesTheLogAtItsIntervalAndOnlyThen) {
  // Merged every 50 pages, the log is written again from its start.
  EXPECT_LT(log_after_commits(50), 1'000'000u);
  // Never merged at 100,000 pages: past the 1,000 pages (4 MB) after which
  // SQLite's own merge would have run.
  EXPECT_GT(log_after_commits(100'000), 6'000'000u);
}

}  // namespace
}  // namespace kestrin::catalog
