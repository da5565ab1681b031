// The catalogue's search (index, compact vectors, interval ranking) against
// the literal algorithm on a randomised catalogue: same members, same order,
// same totals, through edits of every kind in between; with each form of
// the dot product, and with the pass on one thread and spread over several.
#include <gtest/gtest.h>

#include <charconv>
#include <random>

#include "catalog/search/dot_product.hpp"
#include "catalog/search/index_pass.hpp"
#include "literal_search.hpp"
#include "search_fixture.hpp"
#include "support/lib/random_vectors.hpp"
#include "support/catalog/clip_rows.hpp"

namespace kestrin::catalog {
namespace {

using testing::SearchClip;

const std::vector<std::string> WORDS = {
    "sea",     "season",    "harbour",   "boat",   "boats",  "night", "city",   "lights", "aerial", "drone",
    "forest",  "river",     "snow",      "winter", "golden", "hour",  "people", "street", "market", "Stra\u00dfe",
    "STRASSE", "caf\u00e9", "CAF\u00c9", "file",   "or",     "text",  "sky",    "blue",   "x_1",    "42"};
const std::vector<std::string> LOCATIONS = {"Coast", "coast", "Hills", "\u00dcber", "B"};
const std::vector<std::string> STATUSES = {"pending", "sampled", "ready", "error"};
const std::vector<std::string> KINDS = {"aerial", "ground", "uncertain"};

// How the search runs its pass.
struct PassForm {
  const char* name;
  DotProduct dot_product;
  PassSpread spread;
};

void PrintTo(const PassForm& form, std::ostream* out) { *out << form.name; }

class SearchEquivalence : public testing::SearchTest, public ::testing::WithParamInterface<PassForm> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(use_dot_product(GetParam().dot_product)) << "this processor cannot run " << GetParam().name;
    set_pass_spread(GetParam().spread);
  }
  void TearDown() override {
    use_dot_product(processor_runs(DotProduct::avx2) ? DotProduct::avx2 : DotProduct::baseline);
    set_pass_spread({});
  }

  std::mt19937_64 random{20240611};
  std::vector<std::string> ids;           // of the clips in the catalogue
  std::vector<std::vector<double>> kept;  // some stored vectors, to query with and to copy
  int next_id = 0;
  int queries = 0;
  int mismatches = 0;
  testing::LiteralSearch literal_search{catalogue};

  std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random); }
  template <class T>
  const T& any(const std::vector<T>& values) {
    return values[pick(values.size())];
  }

  std::vector<double> unit(std::size_t dimension) { return testing_support::random_unit_vector(dimension, random); }

  std::string words(std::size_t low, std::size_t high) {
    std::string text;
    std::size_t count = low + pick(high - low + 1);
    for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + any(WORDS);
    return text;
  }

  Json random_description() {
    Json ai = Json::object();
    ai["title"] = words(1, 4);
    ai["description"] = words(0, 10) + ".";
    Json keywords = Json::array();
    for (std::size_t i = pick(5); i > 0; --i) keywords.push_back(any(WORDS));
    ai["keywords"] = keywords;
    if (!chance(0.1)) ai["shot_type"] = any(KINDS);
    return ai;
  }

  // The stored embedding text of a new or changed clip, with the awkward
  // cases among ordinary vectors.
  Json random_embedding() {
    double roll = std::uniform_real_distribution<double>(0, 1)(random);
    std::vector<double> vector;
    if (roll < 0.10) return nullptr;
    if (roll < 0.12) return any(std::vector<std::string>{"", "[]", "[1, \"x\"]", "{}", "not json"});
    if (roll < 0.15) {
      vector = unit(3);  // another length
    } else if (roll < 0.20) {
      vector = unit(768);
    } else if (roll < 0.30 && !kept.empty()) {
      vector = any(kept);  // an exact copy: equal scores
    } else if (roll < 0.35 && !kept.empty()) {
      vector = any(kept);  // a copy a hair apart
      vector[pick(vector.size())] += chance(0.5) ? 1e-9 : -3e-12;
    } else if (roll < 0.45) {
      vector = unit(64);  // exactly at the threshold for an axis query
      vector[pick(4)] = any(std::vector<double>{0.3, std::nextafter(0.3, 0.0), std::nextafter(0.3, 1.0)});
    } else if (roll < 0.47) {
      vector = unit(64);  // far from unit length: compared as it is
      for (double& value : vector) value *= 10;
    } else {
      vector = unit(64);
    }
    if (chance(0.2)) kept.push_back(vector);
    return array_text(vector);
  }

  // The shortest text that reads back as each number, as the JSON writer
  // gives it, but without building a JSON value first.
  static std::string array_text(const std::vector<double>& vector) {
    std::string text = "[";
    char number[32];
    for (std::size_t i = 0; i < vector.size(); ++i) {
      auto end = std::to_chars(number, number + sizeof number, vector[i]).ptr;
      if (i) text += ", ";
      text.append(number, end);
    }
    return text + "]";
  }

  Json random_clip_row() {
    SearchClip clip;
    char id[16];
    std::snprintf(id, sizeof id, "c%05d", next_id++);
    clip.id = id;
    clip.location = any(LOCATIONS);
    clip.folders.clear();
    for (std::size_t depth = pick(3); depth > 0; --depth)
      clip.folders.push_back(depth == 1 ? clip.location : any(WORDS));
    if (chance(0.9)) clip.ai = random_description();
    Json row = testing::search_row(clip);
    row["embedding"] = random_embedding();
    row["status"] = any(STATUSES);
    row["favourite"] = chance(0.2) ? 1 : 0;
    if (chance(0.1)) row["overrides"] = to_json_text(Json{{"title", words(1, 3)}});
    ids.push_back(clip.id);
    return row;
  }

  void insert_rows(sqlite::Connection& db, const Json& row, const std::string& verb = "INSERT") {
    testing_support::insert_clip_row(db, row, verb);
  }

  void add_clips(std::size_t count) {
    catalogue.connect(Access::write, [&](sqlite::Connection& db) {
      for (std::size_t i = 0; i < count; ++i) insert_rows(db, random_clip_row());
    });
  }

  BrowseRequest random_request() {
    BrowseRequest request;
    double roll = std::uniform_real_distribution<double>(0, 1)(random);
    if (roll < 0.08)
      request.query = chance(0.5) ? "" : "  \t";
    else if (roll < 0.14)
      request.query = "?! \u2026";
    else
      request.query = words(1, 4) + (chance(0.2) ? " " + any(WORDS) : "") + (chance(0.3) ? " Folder" : "");
    if (chance(0.8)) request.query += " n" + std::to_string(queries);  // a new text: asks the model again
    if (chance(0.3)) {
      if (chance(0.5)) request.location = chance(0.9) ? any(LOCATIONS) : "Nowhere";
      if (chance(0.3)) request.status = any(STATUSES);
      request.favourite = chance(0.2);
      if (chance(0.3)) request.kind = chance(0.9) ? any(KINDS) : "' OR 1=1 --";
    }
    double offsets = std::uniform_real_distribution<double>(0, 1)(random);
    request.offset = offsets < 0.5   ? 0
                     : offsets < 0.8 ? static_cast<std::int64_t>(pick(80))
                                     : static_cast<std::int64_t>(pick(3500));
    request.page_size =
        chance(0.1) ? static_cast<std::int64_t>(1 + pick(500)) : any(std::vector<std::int64_t>{1, 2, 5, 20, 60});
    return request;
  }

  void answer_with_random_vector() {
    double roll = std::uniform_real_distribution<double>(0, 1)(random);
    std::vector<double> vector;
    if (roll < 0.3) {
      vector.assign(64, 0);
      vector[pick(4)] = 1;  // an axis: scores are single components, the threshold can be met exactly
    } else if (roll < 0.5 && !kept.empty()) {
      vector = any(kept);  // a stored vector: some clips score 1
    } else if (roll < 0.6) {
      vector = unit(768);
    } else {
      vector = unit(64);
    }
    answer_embeddings_with(vector);
  }

  void compare(int count) {
    literal_search.forget_rows();
    for (int i = 0; i < count; ++i, ++queries) {
      BrowseRequest request = random_request();
      if (stand_in) answer_with_random_vector();
      Json fast = browse(request);
      Json literal = literal_search.browse(request);
      if (to_json_text(fast) == to_json_text(literal)) continue;
      if (++mismatches > 3) continue;
      ADD_FAILURE() << "query '" << request.query << "' location '" << request.location << "' status '"
                    << request.status << "' kind '" << request.kind << "' favourite " << request.favourite << " offset "
                    << request.offset << " page size " << request.page_size << "\nfast: total " << fast["total"]
                    << " mode " << fast["mode"] << " " << ids_of(fast) << "\nliteral: total " << literal["total"]
                    << " mode " << literal["mode"] << " " << ids_of(literal);
    }
  }

  static std::string ids_of(const Json& result) {
    std::string text;
    for (const auto& clip : result["clips"]) text += clip["id"].get<std::string>() + " ";
    return text;
  }

  std::string random_id() { return any(ids); }

  // Single-row commits, and many rows of every kind in one transaction.
  void edit_rows() {
    for (int i = 0; i < 10; ++i)
      write("UPDATE clips SET embedding = ? WHERE id = ?", {random_embedding(), random_id()});
    catalogue.connect(Access::write, [&](sqlite::Connection& db) {
      for (int i = 0; i < 60; ++i)
        db.execute("UPDATE clips SET embedding = ? WHERE id = ?", {random_embedding(), random_id()});
      for (int i = 0; i < 30; ++i) db.execute("UPDATE clips SET embedding = NULL WHERE id = ?", {random_id()});
      for (int i = 0; i < 30; ++i)
        db.execute("UPDATE clips SET ai = ? WHERE id = ?", {to_json_text(random_description()), random_id()});
      for (int i = 0; i < 15; ++i)
        db.execute("UPDATE clips SET relative_path = ? || relative_path, location = ? WHERE id = ?",
                   {any(WORDS) + "/", any(LOCATIONS), random_id()});
      for (int i = 0; i < 20; ++i) {
        std::string id = random_id();
        db.execute("DELETE FROM clips WHERE id = ?", {id});
        std::erase(ids, id);
      }
      for (int i = 0; i < 25; ++i) insert_rows(db, random_clip_row());
    });
  }

  // Writes that reach past what the hooks report, or touch most rows at once.
  void edit_in_bulk() {
    // Registered again: REPLACE drops the old row without telling the hooks.
    catalogue.connect(Access::write, [&](sqlite::Connection& db) {
      for (int i = 0; i < 5; ++i) {
        auto row = db.query_row("SELECT * FROM clips WHERE id = ?", {random_id()});
        if (!row) continue;
        (*row)["embedding"] = random_embedding();
        (*row)["status"] = "pending";
        insert_rows(db, *row, "INSERT OR REPLACE");
      }
    });
    write("UPDATE clips SET favourite = 1 - favourite, status = ? WHERE rowid % 3 <> 0", {any(STATUSES)});
  }
};

TEST_P(SearchEquivalence, AgreesOnARandomCatalogue) {
  add_clips(700);
  add_clips(1500);  // one transaction too large to read again: the index is built anew
  for (int batch = 0; batch < 4; ++batch) add_clips(150);
  compare(50);
  EXPECT_EQ(mismatches, 0) << "of " << queries << " queries";
}

TEST_P(SearchEquivalence, AgreesThroughEditsOfEveryKind) {
  add_clips(1200);
  compare(10);
  for (int round = 0; round < 2; ++round) {
    edit_rows();
    compare(15);
  }
  edit_in_bulk();
  compare(15);
  stand_in.reset();  // new query texts fall back to keywords
  compare(10);
  EXPECT_EQ(mismatches, 0) << "of " << queries << " queries";
}

// Shares of a few hundred clips, so that the catalogues above are split;
// seven threads leave shares of unequal length.
INSTANTIATE_TEST_SUITE_P(Forms, SearchEquivalence,
                         ::testing::Values(PassForm{"baseline", DotProduct::baseline, {1, 1}},
                                           PassForm{"avx2", DotProduct::avx2, {1, 1}},
                                           PassForm{"baseline_on_seven_threads", DotProduct::baseline, {7, 64}},
                                           PassForm{"avx2_on_four_threads", DotProduct::avx2, {4, 64}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::catalog
