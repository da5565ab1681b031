// "More like this": every other described clip ranked by the similarity of
// its embedding to the chosen clip's, from the index, exactly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "search_fixture.hpp"
#include "support/lib/failure_text.hpp"

namespace kestrin::catalog {
namespace {

using testing::clip;
using ::testing::ElementsAre;
using testing_support::failure_text;

using testing::AXIS;
using testing::scoring;

class Similar : public testing::SearchTest {
 protected:
  Json similar(const std::string& id, std::int64_t offset = 0, std::int64_t page_size = 60) {
    return catalogue.similar(id, offset, page_size);
  }
};

// Of the eight clips, the source itself and the one without an embedding are left out, which gives
// a total of 6. There is no minimum score, so even -0.5 is listed.
TEST_F(Similar, RanksEveryOtherDescribedClipHighestFirstAndEqualOnesInBrowseOrder) {
  add(clip("source").embedded(AXIS));
  add(clip("low").embedded(scoring(-0.5)));
  add(clip("close").embedded(scoring(0.9)));
  add(clip("tie-b").embedded(scoring(0.6)));
  // "Harbour" sorts after the default location, so tie-b comes before tie-a although id order
  // would say otherwise.
  add(clip("tie-a").embedded(scoring(0.6)).at("Harbour", {"Harbour"}));
  add(clip("far").embedded(scoring(0.2)));
  add(clip("undescribed"));
  add(clip("same").embedded(AXIS));

  Json result = similar("source");
  EXPECT_THAT(ids(result), ElementsAre("same", "close", "tie-b", "tie-a", "far", "low"));
  EXPECT_EQ(result["total"], 6);
  EXPECT_EQ(result["mode"], "similar");
  EXPECT_EQ(result["warning"], "");
  EXPECT_EQ(result["offset"], 0);
  // Only stored vectors are compared: the model server is never asked.
  EXPECT_EQ(embed_requests(), 0u);

  Json page = similar("source", 2, 3);
  EXPECT_THAT(ids(page), ElementsAre("tie-b", "tie-a", "far"));
  EXPECT_EQ(page["total"], 6);
  EXPECT_EQ(page["offset"], 2);
  // An offset equal to the total is a valid, empty page.
  EXPECT_THAT(ids(similar("source", 6, 10)), ElementsAre());
}

// A 32-bit float near 0.5 moves in steps of about 6e-8, so it cannot hold a difference of 1e-12,
// while a double can. The order b, a, c therefore needs the full stored values.
TEST_F(Similar, ScoresTheCompactFormsCannotTellApartAreSettledExactly) {
  add(clip("source").embedded(AXIS));
  add(clip("a").embedded(scoring(0.5)));
  add(clip("b").embedded(scoring(0.5 + 1e-12)));
  add(clip("c").embedded(scoring(0.5 - 1e-12)));
  EXPECT_THAT(ids(similar("source")), ElementsAre("b", "a", "c"));
  // The exact order must also hold when the page border falls between the near-equal clips.
  EXPECT_THAT(ids(similar("source", 1, 1)), ElementsAre("a"));
}

TEST_F(Similar, TheClipMustExistAndBeDescribedAndThePageValid) {
  add(clip("source").embedded(AXIS));
  add(clip("pending"));
  add(clip("broken").with({{"embedding", "not a vector"}}));
  EXPECT_EQ(failure_text<NotFound>([&] { similar("ffffffffffffffffffff"); }), "Clip not found");
  // As the source, a clip with an unreadable vector gets the same message as one with no vector.
  for (const char* id : {"pending", "broken"})
    EXPECT_EQ(failure_text<InvalidInput>([&] { similar(id); }),
              "This clip has not been described yet. Analyse it first, then look for similar footage.")
        << id;
  const std::int64_t biggest = std::numeric_limits<std::int64_t>::max();
  // The id is unknown too, so getting the page message shows that the page is checked before the
  // clip is looked up.
  for (auto [offset, page_size] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {0, 501}, {-1, 60}, {biggest, 60}})
    EXPECT_EQ(failure_text<InvalidInput>([&] { similar("ffffffffffffffffffff", offset, page_size); }),
              "Invalid results page")
        << offset << " " << page_size;
  // A clip whose vector cannot be compared is listed last, scoring 0.
  add(clip("other").embedded(scoring(-0.1)));
  // Here the score of 0 puts "broken" ahead of "other", which has -0.1. "pending" has no embedding
  // and does not appear.
  EXPECT_THAT(ids(similar("source")), ElementsAre("broken", "other"));
}

}  // namespace
}  // namespace kestrin::catalog
