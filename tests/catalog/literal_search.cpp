/*
 * Answers a browse request by going through the filtered clips one at a time, scoring each against
 * the query and keeping the best in a bounded heap. A blank query skips all scoring and is paged
 * by SQL. Otherwise a clip's score joins the share of query words found in its folded text with
 * the similarity of its embedding to the query's, where both exist. Rows and the values worked out
 * from them are cached in the object without a lock, so one instance serves one thread at a time.
 */
#include "literal_search.hpp"

#include <cmath>
#include <queue>

#include "catalog/records/search_text.hpp"
#include "catalog/search/stored_embedding.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "local_ai/client.hpp"
#include "local_ai/embedding.hpp"

namespace kestrin::catalog::testing {
namespace {

// The clause is either empty or starts with " WHERE ", so it can be appended straight to a table
// name. The parameters stand in the order of its question marks.
struct Filtered {
  std::string where;
  sqlite::Parameters parameters;
};

// An empty field sets no condition. Location "A" with favourite gives " WHERE location = ? AND
// favourite = 1" and one parameter.
Filtered filters(const BrowseRequest& request) {
  Filtered filtered;
  std::vector<std::string> conditions;
  if (!request.location.empty()) {
    conditions.push_back("location = ?");
    filtered.parameters.push_back(request.location);
  }
  if (!request.status.empty()) {
    conditions.push_back("status = ?");
    filtered.parameters.push_back(request.status);
  }
  if (request.favourite) conditions.push_back("favourite = 1");
  if (!request.kind.empty()) {
    conditions.push_back("json_extract(ai, '$.shot_type') = ?");
    filtered.parameters.push_back(request.kind);
  }
  for (size_t i = 0; i < conditions.size(); ++i) filtered.where += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  return filtered;
}

Json result(Json clips, std::int64_t total, const std::string& mode, const std::string& warning, std::int64_t offset) {
  Json out = Json::object();
  out["clips"] = std::move(clips);
  out["total"] = total;
  out["mode"] = mode;
  out["warning"] = warning;
  out["offset"] = offset;
  return out;
}

struct Scored {
  double score;
  std::int64_t position;
  const Json* row;  // the clip record without its embedding
};

// Orders the heap so that its top is the weakest entry: the lowest score,
// and of equal scores the later position.
struct Weaker {
  bool operator()(const Scored& a, const Scored& b) const {
    // Of (0.5, position 3) and (0.5, position 7), the second comes to the top and is dropped
    // first, so ties keep browse order.
    if (a.score != b.score) return a.score > b.score;
    return a.position < b.position;
  }
};

}  // namespace

// The value as a key: texts with their length, anything else as JSON text.
std::string key_of(const Json& value) {
  // The markers and lengths keep joined keys apart: "ab" and "c" give s2:abs1:c, while "a" and
  // "bc" give s1:as2:bc. A null gives jnull| and the text "null" gives s4:null.
  if (!value.is_string()) return std::string("j") + to_json_text(value) + "|";
  const auto& text = value.get_ref<const std::string&>();
  return std::string("s") + std::to_string(text.size()) + ":" + text;
}

// The rowid must exist, since the query's result is dereferenced unchecked. The returned reference
// survives later insertions, because a std::map does not move its entries; clearing the rows ends
// it.
const LiteralSearch::Row& LiteralSearch::row(sqlite::Connection& db, std::int64_t rowid) {
  auto known = rows_.find(rowid);
  if (known != rows_.end()) return known->second;
  Row row;
  row.record = *db.query_row("SELECT * FROM clips WHERE rowid = ?", {rowid});
  row.folded_text = folded_search_text(row.record);
  // The embedding is worked out before the next line erases its column from the record.
  row.embedding = embedding(row.record["embedding"]);
  row.record.erase("embedding");
  return rows_.emplace(rowid, std::move(row)).first->second;
}

// Rows alike in these four columns share one text, so a column that the search text draws on has
// to be part of the key. The text is folded and composed in the same way as the query's words,
// which lets a plain find match them.
std::string LiteralSearch::folded_search_text(const Json& row) {
  std::string key =
      key_of(row["relative_path"]) + key_of(row["filename"]) + key_of(row["ai"]) + key_of(row["overrides"]);
  auto known = folded_texts_.find(key);
  if (known != folded_texts_.end()) return known->second;
  return folded_texts_[key] = canonical_composition(case_fold(Catalogue::search_text(row)));
}

std::optional<std::vector<double>> LiteralSearch::embedding(const Json& column) {
  std::string key = key_of(column);
  auto known = embeddings_.find(key);
  if (known != embeddings_.end()) return known->second;
  // An absent result is stored as well, so a column without a usable vector is worked out only
  // once.
  return embeddings_[key] = stored_embedding(column);
}

Json LiteralSearch::browse(const BrowseRequest& request) {
  Catalogue& catalogue = catalogue_;
  if (request.offset < 0 || request.offset >= std::numeric_limits<std::int64_t>::max() || request.page_size < 1 ||
      request.page_size > 500)
    throw InvalidInput("Invalid results page");
  Filtered filtered = filters(request);
  const std::string query = trim(request.query);

  if (query.empty()) {
    return catalogue.connect(Access::read, [&](sqlite::Connection& db) {
      auto total = db.query_value("SELECT COUNT(*) FROM clips" + filtered.where, filtered.parameters);
      auto parameters = filtered.parameters;
      parameters.push_back(request.page_size);
      parameters.push_back(request.offset);
      Json clips = Json::array();
      for (auto& row :
           db.query("SELECT * FROM clips" + filtered.where + " ORDER BY location, relative_path, id LIMIT ? OFFSET ?",
                    parameters))
        clips.push_back(Catalogue::public_view(row));
      return result(clips, total.get<std::int64_t>(), "browse", "", request.offset);
    });
  }

  // The query is embedded only if a clip that passes the filters has an embedding. If none has,
  // the mode stays "keyword" and no warning is given.
  bool probe = catalogue.connect(Access::read, [&](sqlite::Connection& db) {
    std::string where =
        filtered.where.empty() ? " WHERE embedding IS NOT NULL" : filtered.where + " AND embedding IS NOT NULL";
    return db.query_row("SELECT 1 FROM clips" + where + " LIMIT 1", filtered.parameters).has_value();
  });
  std::vector<std::string> words = word_runs(canonical_composition(case_fold(request.query)));
  std::optional<std::vector<double>> vector;
  std::string mode = "keyword";
  std::string warning;
  if (probe) {
    try {
      // The mode changes only after the call returns, so a service failure leaves the vector empty
      // and the mode at "keyword". Other exceptions pass through to the caller.
      vector = catalogue.local_ai().embed(query, true);
      mode = "semantic";
    } catch (const ServiceFailure&) {
      warning = "Local AI is unavailable; showing keyword matches only.";
    }
  }

  // The heap must hold the pages before the wanted one too: offset 20 with a page of 10 keeps the
  // best 30.
  const std::size_t wanted = static_cast<std::size_t>(request.offset + request.page_size);
  std::priority_queue<Scored, std::vector<Scored>, Weaker> best;
  std::int64_t total = 0;
  catalogue.connect(Access::read, [&](sqlite::Connection& db) {
    // The index into this list serves as the clip's position, so the order here settles which of
    // two equal scores comes first.
    auto rowids = db.query("SELECT rowid FROM clips" + filtered.where + " ORDER BY location, relative_path, id",
                           filtered.parameters);
    for (std::size_t position = 0; position < rowids.size(); ++position) {
      const Row& clip = row(db, rowids[position]["rowid"].get<std::int64_t>());
      std::size_t hits = 0;
      for (const auto& word : words)
        if (clip.folded_text.find(word) != std::string::npos) ++hits;
      // A query with no words, such as one of punctuation alone, divides 0 by 1 and scores 0.
      double lexical = static_cast<double>(hits) / static_cast<double>(words.empty() ? 1 : words.size());
      double semantic = 0;
      if (vector && clip.embedding) {
        semantic = local_ai::similarity(*vector, *clip.embedding);
        // A NaN would compare false with every score and upset the heap's order.
        if (std::isnan(semantic)) semantic = 0;
      }
      // Words add at most 0.12. A similarity of 0.5 with one of two words found gives 0.5 + 0.06 =
      // 0.56.
      double score = semantic + 0.12 * lexical;
      // The threshold looks at the similarity alone, not at the score: 0.28 with no word found is
      // left out, and 0.28 with one word found is included.
      bool included = (vector && semantic >= 0.3) || lexical > 0;
      if (!included) continue;
      // Counted before the heap's limit applies, so the total covers the matches on other pages
      // too.
      ++total;
      // Points into the cached row, which therefore must stay cached until the page is built
      // below.
      Scored entry{score, static_cast<std::int64_t>(position), &clip.record};
      if (best.size() < wanted) {
        best.push(std::move(entry));
      } else if (Weaker{}(entry, best.top())) {  // strictly better than the weakest
        best.pop();
        best.push(std::move(entry));
      }
    }
  });
  std::vector<Scored> ranked;
  while (!best.empty()) {
    ranked.push_back(best.top());
    best.pop();
  }
  // The heap gives up its weakest entry first, so the list is turned round to begin with the best.
  std::reverse(ranked.begin(), ranked.end());
  Json clips = Json::array();
  // An offset past the last match yields an empty page that still carries the total. With 25
  // ranked and an offset of 20, five clips are returned.
  for (std::size_t i = static_cast<std::size_t>(request.offset); i < ranked.size(); ++i)
    clips.push_back(Catalogue::public_view(*ranked[i].row));
  return result(clips, total, mode, warning, request.offset);
}

}  // namespace kestrin::catalog::testing
