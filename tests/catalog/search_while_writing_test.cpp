// Searches, browse pages and the summary read while another thread commits.
// Every transaction here adds, changes or removes clips in pairs that match
// or miss a search together, so an odd count is an answer that saw half of a
// transaction, or a page ranked from one state and fetched from another.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.hpp"
#include "search_fixture.hpp"

namespace kestrin::catalog {
namespace {

using testing::clip;
using testing::description;

const std::vector<double> SEA = {1, 0, 0, 0};
const std::vector<double> LAND = {0, 1, 0, 0};

std::string member(int pair, char which) { return "pair" + std::to_string(pair) + which; }

class SearchWhileWriting : public testing::SearchTest {
 protected:
  void add_pair(int pair) {
    auto harbour = [&](char which) {
      return testing::search_row(clip(member(pair, which)).described(description("Harbour")).embedded(SEA));
    };
    testing::insert_clips(catalogue, {harbour('a'), harbour('b')});
  }
  void turn_pair_away(int pair) {
    write("UPDATE clips SET ai = ?, embedding = ? WHERE id IN (?, ?)",
          {to_json_text(description("Forest")), to_json_text(Json(LAND)), member(pair, 'a'), member(pair, 'b')});
  }
  void remove_pair(int pair) {
    write("DELETE FROM clips WHERE id IN (?, ?)", {member(pair, 'a'), member(pair, 'b')});
  }

  // Pairs written, then every third one turned away and every fifth removed.
  static constexpr int PAIRS = 60;
  static int matching_at_the_end() {
    int matching = 0;
    for (int pair = 0; pair < PAIRS; ++pair)
      if (pair % 5 != 3 && pair % 3 != 1) matching += 2;
    return matching;
  }
};

TEST_F(SearchWhileWriting, EveryAnswerSeesWholeTransactions) {
  answer_embeddings_with(SEA);
  add_pair(0);  // the index is built before the writer starts

  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int pair = 1; pair < PAIRS; ++pair) {
      add_pair(pair);
      if (pair % 3 == 2) turn_pair_away(pair - 1);
      if (pair % 5 == 4) remove_pair(pair - 1);
    }
    add_pair(PAIRS);  // a last pair, removed again: the end state is known
    remove_pair(PAIRS);
    writing = false;
  });

  std::atomic<int> answers{0};
  auto read_until_written = [&](auto read) {
    return std::thread([&, read] {
      int round = 0;
      do {
        read(round++);
        ++answers;
      } while (writing);
    });
  };
  std::vector<std::thread> readers;
  // Semantic search with small pages at moving offsets: ranking and fetching
  // must see one state.
  readers.push_back(read_until_written([&](int round) {
    BrowseRequest request;
    request.query = "harbour";
    request.page_size = 7;
    request.offset = round % 5 * 7;
    Json result = browse(request);
    EXPECT_EQ(result["mode"], "semantic");
    EXPECT_EQ(result["total"].get<int>() % 2, 0) << result.dump();
    for (const Json& found : result["clips"]) EXPECT_EQ(found["title"], "Harbour") << found.dump();
  }));
  readers.push_back(read_until_written([&](int round) {
    BrowseRequest request;
    request.page_size = 11;
    request.offset = round % 9 * 11;
    Json result = browse(request);
    EXPECT_EQ(result["total"].get<int>() % 2, 0) << result.dump();
  }));
  readers.push_back(read_until_written([&](int) {
    Json state = catalogue.state();
    EXPECT_EQ(state["totals"]["total"].get<int>() % 2, 0) << state.dump();
  }));
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_GT(answers.load(), 0);

  BrowseRequest everything;
  everything.query = "harbour";
  EXPECT_EQ(browse(everything)["total"], matching_at_the_end());
  EXPECT_EQ(catalogue.state()["totals"]["total"], 2 * PAIRS - 2 * (PAIRS / 5));
}

}  // namespace
}  // namespace kestrin::catalog
