// The index's own threads against the program's: the parallel read of a
// build and the task that keeps missing vectors, while commits and readings
// go on, and while the index closes. Built with ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "catalog/search/search_index.hpp"
#include "catalog/store/store.hpp"
#include "catalog_fixture.hpp"
#include "support/lib/eventually.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;

std::string index_threads_vector(int seed) {
  std::vector<double> v(16);
  double sum = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = std::cos(seed * 0.7 + static_cast<double>(i) * 1.3) + 0.02;
    sum += v[i] * v[i];
  }
  for (double& value : v) value /= std::sqrt(sum);
  return to_json_text(Json(v));
}

constexpr const char* INSERT_CLIP =
    "INSERT INTO clips (rowid, id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
    "updated, embedding) VALUES (?, ?, ?, '/f', ?, ?, 'A', 1, 1, 'f', 1, ?)";

void insert_clip_row(sqlite::Connection& db, std::int64_t rowid, const std::string& id, int seed) {
  db.execute(INSERT_CLIP, {rowid, id, "/f/" + id + ".mov", id + ".mov", id + ".mov", index_threads_vector(seed)});
}

std::int64_t count_of(const DataFolder& data, const char* sql) {
  return data.raw().query_value(sql).get<std::int64_t>();
}

class IndexThreads : public ::testing::Test {
 protected:
  // Clips written past the store, so none has a kept vector, with rowids far
  // enough apart that a build reads them over several connections.
  void SetUp() override {
    { Store made(data.text()); }
    auto db = data.raw();
    db.execute("BEGIN");
    for (int i = 0; i < SEEDED; ++i) insert_clip_row(db, 1 + std::int64_t(i) * 97, "seed" + std::to_string(i), i);
    db.execute("COMMIT");
    store = std::make_unique<Store>(data.text());
    index = std::make_unique<SearchIndex>(*store);
    store->observe_clips(index.get());
  }
  void TearDown() override {
    index.reset();
    store.reset();
  }

  // Pairs of clips added and removed in one transaction each, and an
  // embedding changed now and then: the table always holds an even count.
  void commit_pairs(int pairs) {
    for (int pair = 0; pair < pairs; ++pair) {
      store->connect(Access::write, [&](sqlite::Connection& db) {
        for (char which : {'a', 'b'})
          insert_clip_row(db, 1'000'000 + pair * 2 + (which - 'a'), "pair" + std::to_string(pair) + which, pair);
        if (pair % 4 == 3)
          db.execute("DELETE FROM clips WHERE id IN (?, ?)",
                     {"pair" + std::to_string(pair - 2) + "a", "pair" + std::to_string(pair - 2) + "b"});
        if (pair % 3 == 0)
          db.execute("UPDATE clips SET embedding = ?, favourite = 1 - favourite WHERE id = ?",
                     {index_threads_vector(pair + 50), "seed" + std::to_string(pair % SEEDED)});
      });
    }
  }

  static constexpr int SEEDED = 700;  // more than two of the keeper's batches
  DataFolder data;
  std::unique_ptr<Store> store;
  std::unique_ptr<SearchIndex> index;
};

TEST_F(IndexThreads, BuildsAndTheKeeperRunWhileCommitsAndReadingsGoOn) {
  index->start_building();
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    commit_pairs(60);
    writing = false;
  });
  // Every other reading marks the copy stale, so that builds over several
  // connections overlap the commits.
  int odd = 0, readings = 0;
  while (writing || readings < 4) {
    auto reading = index->read();
    if (reading.table().size() % 2 != 0) ++odd;
    if (++readings % 2 == 0) reading.mark_stale();
  }
  writer.join();
  EXPECT_EQ(odd, 0) << "a build saw part of a transaction";
  EXPECT_EQ(index->read().table().size(), static_cast<std::size_t>(count_of(data, "SELECT COUNT(*) FROM clips")));
  EXPECT_TRUE(testing_support::eventually([&] {
    return count_of(data, "SELECT COUNT(*) FROM clips c JOIN clip_vectors v ON v.id = c.id") ==
           count_of(data, "SELECT COUNT(*) FROM clips");
  })) << "every vector is kept in the end";
}

TEST_F(IndexThreads, ClosesWhileTheKeeperRunsAndCommitsGoOn) {
  index->start_building();
  std::thread writer([&] { commit_pairs(20); });
  index->read();  // built: the keeper has started
  writer.join();
  index.reset();  // the keeper stops after the batch it is in
  store.reset();
  // The catalogue opens again whole, with what the keeper left.
  Store again(data.text());
  SearchIndex reopened(again);
  again.observe_clips(&reopened);
  EXPECT_EQ(reopened.read().table().size(), static_cast<std::size_t>(count_of(data, "SELECT COUNT(*) FROM clips")));
}

}  // namespace
}  // namespace kestrin::catalog
