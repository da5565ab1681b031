/*
 * Runs small blocks of SQL through Catalogue::connect and checks what each block gets: a
 * connection inside a transaction that is committed when the block returns and rolled back when it
 * throws. The block's return value and its exception both come back out of connect. Writes are
 * checked by another route, the DataFolder or a later reading block, so that only committed rows
 * count. Two of the tests run blocks on several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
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
  // Members are built in order of declaration and destroyed in reverse, so data must stay above
  // catalogue, whose constructor uses data.text().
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
    // WAL mode is kept in the database file, but the busy time-out belongs to one connection, so
    // each new connection needs it set again. The value is in milliseconds: 15 seconds.
    EXPECT_EQ(db.query_value("PRAGMA busy_timeout"), 15000);
  });
}

TEST_F(ConnectionTest, BlockRunsAsOneTransactionCommittedAtItsEnd) {
  catalogue.connect(Access::write, [&](sqlite::Connection& db) {
    // SQLite turns autocommit off while a transaction is open, so false here shows that one began
    // before the first statement.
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
  // Covers both blocks above: 'a' and 'b' from the first, and 'c', which was written before the
  // failing statement of the second.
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
  // 4 threads of 40 rounds add 1 each time, so the counter must end at 160.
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
            // Gives other threads a chance to run between the read and the write. If two blocks
            // both read 7, both would write 8 and the total would end below 160.
            std::this_thread::yield();
            db.execute("UPDATE settings SET value = ? WHERE key = 'counter'", {std::to_string(value + 1)});
          });
        } catch (const std::exception& error) {
          // An exception that leaves a thread function ends the whole process through
          // std::terminate, so it is caught and reported here.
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

// Reading blocks run on connections kept from earlier reading blocks: never
// on one another block holds, never on one whose block failed, and always
// seeing what was committed since.
TEST_F(ConnectionTest, ReadingConnectionsAreKeptForLaterReadingBlocks) {
  auto cache_size = [&] {
    return catalogue.connect(Access::read, [](sqlite::Connection& db) { return db.query_value("PRAGMA cache_size"); });
  };
  catalogue.connect(Access::read, [](sqlite::Connection& db) { db.execute("PRAGMA cache_size = 77"); });
  EXPECT_EQ(cache_size(), 77);
  EXPECT_THROW(catalogue.connect(Access::read,
                                 [](sqlite::Connection& db) {
                                   db.execute("PRAGMA cache_size = 99");
                                   throw std::logic_error("stop");
                                 }),
               std::logic_error);
  EXPECT_NE(cache_size(), 99);

  catalogue.connect(Access::read, [&](sqlite::Connection& outer) {
    catalogue.connect(Access::read, [&](sqlite::Connection& inner) { EXPECT_NE(inner.handle(), outer.handle()); });
  });

  // Reading 0 first means that a kept connection still on its old snapshot would show up in the
  // counts of 1 and 2 below.
  EXPECT_EQ(count_settings(), 0);
  catalogue.connect(Access::write,
                    [](sqlite::Connection& db) { db.execute("INSERT INTO settings VALUES ('a', '1')"); });
  EXPECT_EQ(count_settings(), 1);
  data.raw().execute("INSERT INTO settings VALUES ('b', '2')");
  EXPECT_EQ(count_settings(), 2);
}

TEST_F(ConnectionTest, ConcurrentReadingBlocksNeverShareAConnection) {
  constexpr int THREADS = 6;
  constexpr int ROUNDS = 50;
  std::mutex mutex;
  std::set<sqlite3*> in_use;  // under mutex
  std::vector<std::thread> readers;
  for (int t = 0; t < THREADS; ++t) {
    readers.emplace_back([&] {
      for (int round = 0; round < ROUNDS; ++round) {
        catalogue.connect(Access::read, [&](sqlite::Connection& db) {
          {
            // Released before the query so that blocks can overlap; holding the mutex throughout
            // would run them one at a time and hide any sharing.
            std::lock_guard guard(mutex);
            EXPECT_TRUE(in_use.insert(db.handle()).second) << "a connection another block holds";
          }
          db.query_value("SELECT COUNT(*) FROM settings");
          std::this_thread::yield();
          std::lock_guard guard(mutex);
          // Must happen while the block still holds the connection: once it returns, another
          // reader may get the same handle, and its insert would fail although nothing was shared.
          in_use.erase(db.handle());
        });
      }
    });
  }
  for (auto& reader : readers) reader.join();
}

}  // namespace
}  // namespace kestrin::catalog
