#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;

class ConnectionTest : public ::testing::Test {
 protected:
  DataFolder data;
  Catalogue catalogue{data.text()};

  Json count_settings() {
    return catalogue.connect(Access::read,
                             [](sqlite::Connection& db) { return db.query_value("SELECT COUNT(*) FROM settings"); });
  }
};

TEST_F(ConnectionTest, EveryConnectionUsesWalAndTheLongBusyTimeout) {
  catalogue.connect(Access::read, [](sqlite::Connection& db) {
    EXPECT_EQ(db.query_value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.query_value("PRAGMA busy_timeout"), 15000);
  });
}

TEST_F(ConnectionTest, BlockRunsAsOneTransactionCommittedAtItsEnd) {
  catalogue.connect(Access::write, [&](sqlite::Connection& db) {
    EXPECT_FALSE(db.autocommit());
    db.execute("INSERT INTO settings VALUES ('a', '1')");
    db.execute("INSERT INTO settings VALUES ('b', '2')");
    EXPECT_FALSE(data.setting("a")) << "visible before the block ended";
  });
  EXPECT_EQ(data.setting("a"), "1");
  EXPECT_EQ(data.setting("b"), "2");
}

TEST_F(ConnectionTest, FailedBlockRollsBackAllItsWritesAndPassesTheFailureOn) {
  EXPECT_THROW(catalogue.connect(Access::write,
                                 [](sqlite::Connection& db) {
                                   db.execute("INSERT INTO settings VALUES ('a', '1')");
                                   db.execute("INSERT INTO settings VALUES ('b', '2')");
                                   throw std::logic_error("stop");
                                 }),
               std::logic_error);
  // A database failure part-way rolls back the writes before it too.
  EXPECT_THROW(catalogue.connect(Access::write,
                                 [](sqlite::Connection& db) {
                                   db.execute("INSERT INTO settings VALUES ('c', '3')");
                                   db.execute("INSERT INTO settings VALUES ('d', NULL)");
                                 }),
               DatabaseError);
  EXPECT_EQ(count_settings(), 0);
}

TEST_F(ConnectionTest, ReadingBlockSeesCommittedWritesAndReturnsItsValue) {
  catalogue.connect(Access::write,
                    [](sqlite::Connection& db) { db.execute("INSERT INTO settings VALUES ('k', 'v')"); });
  EXPECT_EQ(catalogue.connect(Access::read,
                              [](sqlite::Connection& db) {
                                return db.query_value("SELECT value FROM settings WHERE key = 'k'");
                              }),
            "v");
}

// Under WAL, a transaction that reads and then writes while another writer
// commits in between fails at once with a stale snapshot, which no busy
// time-out retries. Writing blocks must never meet that.
TEST_F(ConnectionTest, ConcurrentReadThenWriteBlocksAllSucceedAndLoseNothing) {
  catalogue.connect(Access::write,
                    [](sqlite::Connection& db) { db.execute("INSERT INTO settings VALUES ('counter', '0')"); });
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t) {
    writers.emplace_back([&] {
      for (int round = 0; round < ROUNDS; ++round) {
        try {
          catalogue.connect(Access::write, [](sqlite::Connection& db) {
            auto value = std::stoi(db.query_value("SELECT value FROM settings WHERE key = 'counter'").get<std::string>());
            std::this_thread::yield();
            db.execute("UPDATE settings SET value = ? WHERE key = 'counter'", {std::to_string(value + 1)});
          });
        } catch (const std::exception& error) {
          ++failures;
          ADD_FAILURE() << error.what();
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(data.setting("counter"), std::to_string(THREADS * ROUNDS));
}

}  // namespace
}  // namespace kestrin::catalog
