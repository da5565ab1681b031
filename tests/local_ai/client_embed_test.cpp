#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "core/errors.hpp"
#include "local_ai/failure_messages.hpp"
#include "stand_in_fixture.hpp"

namespace kestrin::local_ai {
namespace {

using namespace std::chrono_literals;

// This is the Euclidean length as long as similarity is the plain dot product of its arguments.
double length(const Embedding& vector) { return std::sqrt(similarity(vector, vector)); }

class Embed : public StandInTest {};

TEST_F(Embed, PrefixesTheTextByPurposeAndCachesEachPair) {
  Client shared = client();
  // The spaces at both ends show that the text is sent untrimmed: its own leading space is the
  // second one after "text:" and "query:" below.
  const std::string text = " Harbour at dusk ";
  Embedding clip = shared.embed(text);
  Embedding query = shared.embed(text, true);
  EXPECT_NEAR(length(clip), 1.0, 1e-12);
  EXPECT_NE(clip, query);

  auto sent = requests_to("/api/embed");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(to_json_text(sent[0]["body"]),
            R"({"model": "embeddinggemma", "input": "title: Footage | text:  Harbour at dusk ", "keep_alive": "15m"})");
  EXPECT_EQ(to_json_text(sent[1]["body"]),
            R"({"model": "embeddinggemma", "input": "task: search result | query:  Harbour at dusk ", )"
            R"("keep_alive": "15m"})");
  EXPECT_EQ(sent[1]["content_type"], "application/json");

  EXPECT_EQ(shared.embed(text), clip);
  EXPECT_EQ(shared.embed(text, true), query);
  EXPECT_EQ(requests_to("/api/embed").size(), 2u);
}

TEST_F(Embed, TextsSharingWordsScoreHigherThanUnrelatedOnes) {
  Client shared = client();
  Embedding clip = shared.embed("Red fishing boat in a harbour\nFolder context: Boats");
  // This query shares "red" and "boat" with the clip text, the next one shares no word. The margin
  // of 0.1 asks for a clear gap, not one of rounding.
  double related = similarity(shared.embed("red boat", true), clip);
  double unrelated = similarity(shared.embed("snowy mountain ridge", true), clip);
  EXPECT_GT(related, unrelated + 0.1);
}

struct UnusableReply {
  const char* name;
  Json control;
};

void PrintTo(const UnusableReply& c, std::ostream* out) { *out << c.name; }

class UnusableEmbedding : public StandInTest, public testing::WithParamInterface<UnusableReply> {};

TEST_P(UnusableEmbedding, FailsAndIsNotCached) {
  Client shared = client();
  stand_in().control(GetParam().control);
  try {
    shared.embed("sea");
    FAIL() << "accepted";
  } catch (const InvalidInput& error) {
    EXPECT_STREQ(error.what(), "Invalid search embedding");
  }
  // Settings that a control() call leaves out stay as they were, so both ways in which a case can
  // spoil the reply are reset here.
  stand_in().control({{"fail", "none"}, {"embed_reply", nullptr}});
  EXPECT_NEAR(length(shared.embed("sea")), 1.0, 1e-12);
  EXPECT_EQ(requests_to("/api/embed").size(), 2u);
}

// Zeros have no length to divide by, and finite but huge components give an infinite sum of
// squares, so neither can be scaled to length 1. The other cases have the wrong shape; "flat_list"
// lacks the outer list that holds the vectors.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableEmbedding,
    testing::Values(UnusableReply{"zeros", {{"fail", "embed-zeros"}}},
                    UnusableReply{"components_whose_squares_overflow", {{"fail", "embed-huge"}}},
                    UnusableReply{"empty_vector", {{"embed_reply", {{"embeddings", {Json::array()}}}}}},
                    UnusableReply{"no_vectors", {{"embed_reply", {{"embeddings", Json::array()}}}}},
                    UnusableReply{"no_embeddings_member", {{"embed_reply", {{"model", "embeddinggemma"}}}}},
                    UnusableReply{"text_among_numbers", {{"embed_reply", {{"embeddings", {{0.5, "x"}}}}}}},
                    UnusableReply{"flat_list", {{"embed_reply", {{"embeddings", {0.5, 0.5}}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A number beyond the range of a double is no JSON number.
TEST_F(Embed, ReplyBeyondJsonIsInvalidInputAndNoOutage) {
  stand_in().control({{"fail", "embed-overflow"}});
  try {
    client().embed("sea");
    FAIL() << "accepted";
  } catch (const ServiceFailure& failure) {
    FAIL() << "taken for an outage: " << failure.what();
  } catch (const InvalidInput& error) {
    EXPECT_EQ(std::string(error.what()).find("Local AI"), std::string::npos) << error.what();
  }
}

// The server refuses to write a vector it computed as NaN: that text's
// embedding failed, the server works.
TEST_F(Embed, NanVectorIsARefusalOfThatText) {
  stand_in().control({{"fail", "embed-nan"}});
  EXPECT_THROW(client().embed("sea"), RequestRefused);
  stand_in().control({{"fail", "none"}});
  EXPECT_EQ(client().embed("sea").size(), 768u);
}

TEST_F(Embed, VectorLongerThanAnyModelGivesIsRefusedAsAFaultOfTheServer) {
  // Components of 0.5 keep the vector usable at either size: 8192 of them have a sum of squares of
  // 2048. Only the length can cause the refusal.
  auto reply_of_length = [](std::size_t size) {
    return Json{{"embed_reply", {{"embeddings", {std::vector<double>(size, 0.5)}}}}};
  };
  stand_in().control(reply_of_length(EMBEDDING_LENGTH_LIMIT));
  EXPECT_EQ(client().embed("sea").size(), EMBEDDING_LENGTH_LIMIT);

  stand_in().control(reply_of_length(EMBEDDING_LENGTH_LIMIT + 1));
  try {
    // Needs a client of its own, as one that had already embedded "sea" would answer from its
    // cache.
    client().embed("sea");
    FAIL() << "accepted";
  } catch (const ServiceFailure& failure) {
    // The number is the limit plus one, so this text has to change together with
    // EMBEDDING_LENGTH_LIMIT.
    EXPECT_EQ(std::string(failure.what()).rfind("Local AI returned an embedding of 8193 numbers", 0), 0u)
        << failure.what();
  }
}

TEST_F(Embed, OutageIsNotCached) {
  Client shared = client();
  stand_in().control({{"fail", "error-status"}, {"scope", {"/api/embed"}}, {"error_body", "model is loading"}});
  try {
    shared.embed("sea", true);
    FAIL() << "accepted";
  } catch (const ServiceFailure& failure) {
    EXPECT_STREQ(failure.what(), "Local AI returned 500: model is loading");
  }
  EXPECT_EQ(shared.health()["ready"], true);  // the failure was scoped to embeddings
  stand_in().control({{"fail", "none"}});
  shared.embed("sea", true);
  // Two requests mean that the failed call left nothing in the cache to answer the second one.
  EXPECT_EQ(requests_to("/api/embed").size(), 2u);
}

TEST_F(Embed, CachedPairIsAnsweredWhileAnotherRequestWaits) {
  Client shared = client({.embed = 3s});
  Embedding cached = shared.embed("cached text");
  stand_in().control({{"fail", "hang"}, {"scope", {"/api/embed"}}});

  std::atomic<bool> waiting_call_ended{false};
  // Declared after the client and the flag on purpose: the destructor of a future from std::async
  // waits for its task, so even an early return ends the task before the objects it refers to are
  // gone.
  auto waiting = std::async(std::launch::async, [&] {
    try {
      shared.embed("text the server never answers");
    } catch (const ServiceFailure&) {
    }
    waiting_call_ended = true;
  });
  ASSERT_TRUE(stand_in().wait_for_requests(2));  // the hanging request has reached the server

  // If this lookup had to wait for the hanging request, it would return only after the time-out of
  // 3 seconds, with the flag already set.
  EXPECT_EQ(shared.embed("cached text"), cached);
  EXPECT_FALSE(waiting_call_ended) << "the cached lookup waited for the other request";
  // Ending the server ends the waiting call at once, instead of at its time-out.
  stand_in().stop();
  // Rethrows whatever the task did not catch, so only a ServiceFailure passes unnoticed.
  waiting.get();
  EXPECT_EQ(requests_to("/api/embed").size(), 2u);
}

TEST_F(Embed, ConcurrentCallsAgreeWithSequentialOnes) {
  stand_in().control({{"delay_ms", 50}});
  Client shared = client();
  // Threads 0 and 4 both ask for "sea" as a query and thread 3 for "sea" as clip text. The delay
  // makes the calls overlap, so equal pairs compete while a mix-up of the two purposes would show.
  const std::vector<std::string> texts = {"sea", "city at night", "forest", "sea"};
  std::vector<std::future<Embedding>> results;
  for (int thread = 0; thread < 8; ++thread)
    results.push_back(std::async(std::launch::async, [&, thread] {
      return shared.embed(texts[thread % texts.size()], thread % 2 == 0);
    }));
  // Starts with an empty cache, so the values to compare with are fetched anew, one at a time.
  Client fresh = client();
  for (int thread = 0; thread < 8; ++thread)
    EXPECT_EQ(results[thread].get(), fresh.embed(texts[thread % texts.size()], thread % 2 == 0)) << thread;
}

}  // namespace
}  // namespace kestrin::local_ai
