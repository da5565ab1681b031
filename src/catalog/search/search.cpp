/*
 * Answers browse, search, look-alike and duplicate requests from two sources: an index held in
 * memory, which filters, scores and counts, and the clips table, which supplies the rows shown. A
 * request without query text is paged by SQL; one with text is ranked from score intervals,
 * narrowed only where the order is in doubt. The methods that depend on the index take a reading
 * of it before they open the read transaction, then compare row counts. When the two differ they
 * mark the reading stale and start over, and the last attempt is served as it is.
 */
#include "catalog/search/search.hpp"

#include <algorithm>
#include <limits>

#include "catalog/records/clip_records.hpp"
#include "catalog/search/browse_statements.hpp"
#include "catalog/search/duplicate_groups.hpp"
#include "catalog/search/index_pass.hpp"
#include "catalog/search/ranking.hpp"
#include "catalog/search/search_words.hpp"
#include "catalog/search/stored_embedding.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"

namespace kestrin::catalog {
namespace {

// The reader of whole results asks for pages of 500, so lowering this alone would make each of its
// calls throw.
constexpr std::int64_t MAX_PAGE_SIZE = 500;
// A page's clip, as its public view reads it.
const std::string VIEW_ROW_QUERY = std::string("SELECT ") + PUBLIC_VIEW_COLUMNS + " FROM clips WHERE rowid = ?";
// The whole-number reader holds larger values at this end, so it stands for
// "too large".
constexpr std::int64_t OFFSET_CEILING = std::numeric_limits<std::int64_t>::max();
// Reads of the index that find it differing from the table before one is
// served as it is.
constexpr int READ_ATTEMPTS = 3;

// The rows of `clips` as the open read transaction sees them, to tell
// whether the index shows the same table: remembered by the connection for
// as long as nothing commits, so that pages read one after another between
// commits count the table once.
std::int64_t clip_row_count(sqlite::Connection& db) {
  return db.remembered_value("SELECT COUNT(*) FROM clips").get<std::int64_t>();
}

// An empty text in the request means no filter and leaves the member unset. The technical filters
// are not carried over: a caller that has them must apply them by SQL or set `rowids` itself.
SearchFilters filters_of(const BrowseRequest& request) {
  SearchFilters filters;
  if (!request.location.empty()) filters.location = request.location;
  if (!request.status.empty()) filters.status = request.status;
  filters.favourite = request.favourite;
  if (!request.kind.empty()) filters.kind = request.kind;
  filters.offline = request.offline;
  return filters;
}

Json search_result(Json clips, std::int64_t total, const std::string& mode, const std::string& warning,
                   std::int64_t offset) {
  Json result = json_object_with_room(5);
  result["clips"] = std::move(clips);
  result["total"] = total;
  result["mode"] = mode;
  result["warning"] = warning;
  result["offset"] = offset;
  return result;
}

// The exact semantic score of a candidate, from its stored embedding.
class ExactScores {
 public:
  // The table and the query are kept by reference and must outlive this object. One prepared
  // statement serves all candidates, bound anew for each.
  ExactScores(sqlite::Connection& db, const ClipTable& table, const std::vector<double>& query)
      : embedding_(db, "SELECT embedding FROM clips WHERE rowid = ?"), table_(table), query_(query) {}

  // A row that is gone or an embedding that cannot be read scores 0 instead of failing the search.
  // Low and high become the same number and the level becomes EXACT, which is what stops
  // certain_page from refining the candidate again.
  void settle(Candidate& candidate) {
    embedding_.bind({table_.slot(candidate.slot).rowid});
    double score = 0;
    if (embedding_.step()) {
      auto type = embedding_.type(0);
      // The fast reader gives the JSON reader's numbers (and asks it when unsure).
      auto stored = type == sqlite::ColumnType::text || type == sqlite::ColumnType::blob
                        ? stored_embedding_text(embedding_.text(0))
                        : stored_embedding(embedding_.value(0));
      if (stored) score = semantic_score(query_, *stored);
    }
    candidate.semantic = {score, score};
    candidate.level = Candidate::EXACT;
  }

 private:
  sqlite::Statement embedding_;
  const ClipTable& table_;
  const std::vector<double>& query_;
};

}  // namespace

Search::Search(Store& store, SearchIndex& index, const local_ai::Client& local_ai)
    : store_(store), index_(index), local_ai_(local_ai) {}

namespace {

void check_page(std::int64_t offset, std::int64_t page_size) {
  // The ceiling itself is refused because it stands for any number too large to hold. Below it,
  // offset + page_size cannot wrap as an unsigned 64-bit sum.
  if (offset < 0 || offset >= OFFSET_CEILING || page_size < 1 || page_size > MAX_PAGE_SIZE)
    throw InvalidInput("Invalid results page");
}

constexpr const char* NOT_DESCRIBED =
    "This clip has not been described yet. Analyse it first, then look for similar footage.";

// What the keeper is chosen by, from a public view: the picture's area, the
// file's average bit rate and its size; unknown values count as 0.
struct KeeperMeasure {
  double pixels = 0;
  double bit_rate = 0;
  double size = 0;

  static KeeperMeasure of(const Json& view) {
    auto number = [](const Json& object, const char* name) {
      auto found = object.find(name);
      return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
    };
    const Json& metadata = view.at("metadata");
    KeeperMeasure measure;
    measure.size = number(view, "size");
    if (metadata.is_object()) {
      measure.pixels = number(metadata, "width") * number(metadata, "height");
      const double duration = number(metadata, "duration");
      // A size of 30000000 bytes and a duration of 60 seconds give 240000000 / 60 = 4000000 bits
      // per second. A missing or zero duration leaves the rate at 0, so nothing is divided by
      // zero.
      if (duration > 0) measure.bit_rate = measure.size * 8 / duration;
    }
    return measure;
  }
  // The bit rate counts only between pictures of equal area, and the size only when the rates are
  // equal too: 1920×1080 (2073600) beats 1280×720 (921600) at any rate. Equal measures are not
  // greater either way round, which is how duplicates() keeps the earlier clip.
  bool operator>(const KeeperMeasure& other) const {
    if (pixels != other.pixels) return pixels > other.pixels;
    if (bit_rate != other.bit_rate) return bit_rate > other.bit_rate;
    return size > other.size;
  }
};

// The query of a browse request, trimmed, once the request is found valid.
std::string checked_query(const BrowseRequest& request) {
  check_page(request.offset, request.page_size);
  const TechnicalFilters& technical = request.technical;
  // A single bound has nothing to be compared with, and equal bounds are allowed.
  if (technical.min_duration && technical.max_duration && *technical.min_duration > *technical.max_duration)
    throw InvalidInput("min_duration must not be greater than max_duration.");
  return trim(request.query);
}

}  // namespace

Json Search::browse(const BrowseRequest& request) {
  // The request is checked before anything is read. A query of blanks alone trims to nothing and
  // is browsed, not ranked.
  if (checked_query(request).empty()) return browse_page(request);
  return ranked_page(request, ranking_of(request), static_cast<std::uint64_t>(request.offset),
                     static_cast<std::uint64_t>(request.page_size), false);
}

std::string Search::browse_text(const BrowseRequest& request) {
  // The choice must stay the same as in browse(), so that both forms give the same answer to a
  // request.
  if (checked_query(request).empty()) return browse_page_text(request);
  return to_json_text(ranked_page(request, ranking_of(request), static_cast<std::uint64_t>(request.offset),
                                  static_cast<std::uint64_t>(request.page_size), false));
}

// Chooses between semantic and keyword ranking. The query is embedded only when some clip that
// passes the filters has an embedding to compare it with; otherwise the answer is plain keyword
// ranking without a warning. A failure of the service also falls back to keywords, but with the
// warning; other exceptions pass through to the caller.
Search::Ranking Search::ranking_of(const BrowseRequest& request) {
  bool has_embeddings = false;
  if (request.technical.any()) {
    // The index knows no metadata: the database tells.
    const FilterClause filters = filter_clause(request);
    has_embeddings =
        store_.connect(Access::read, [&](sqlite::Connection& db) { return has_embedding_passing(db, filters); });
  } else {
    // The reading ends with this block, so the index is not held while the embedding service is at
    // work. ranked_page takes a reading of its own.
    auto reading = index_.read();
    has_embeddings = any_embedding(reading.table(), filters_of(request));
  }
  if (!has_embeddings) return {"keyword", "", std::nullopt};
  try {
    return {"semantic", "", local_ai_.embed(trim(request.query), true)};
  } catch (const ServiceFailure&) {
    return {"keyword", KEYWORDS_ONLY_WARNING, std::nullopt};
  }
}

std::vector<std::string> Search::result_ids(const BrowseRequest& request) {
  const TechnicalFilters& technical = request.technical;
  // Only the duration range is checked here: the request's offset and page size play no part in a
  // whole result.
  if (technical.min_duration && technical.max_duration && *technical.min_duration > *technical.max_duration)
    throw InvalidInput("min_duration must not be greater than max_duration.");
  std::vector<std::string> ids;
  if (trim(request.query).empty()) {
    const FilterClause filters = filter_clause(request);
    store_.connect(Access::read, [&](sqlite::Connection& db) {
      if (request.sort.key == SortKey::catalogue && !request.sort.descending) {
        // The catalogue order straight from its index, ids alone.
        sqlite::Statement rows(db, "SELECT id FROM clips INDEXED BY clips_order" + filters.where +
                                       " ORDER BY location, relative_path, id");
        rows.bind(filters.parameters);
        while (rows.step()) ids.emplace_back(rows.text(0));
        return;
      }
      // Any other order as the pages read it, as one page.
      BrowseRequest whole = request;
      whole.offset = 0;
      whole.page_size = std::numeric_limits<std::int64_t>::max();
      for (const auto& row : sorted_page(db, whole, filters)) ids.push_back(row.at("id").get<std::string>());
    });
    return ids;
  }
  // One page as long as the table: the ranking is the one the pages slice.
  const Json result = ranked_page(request, ranking_of(request), 0, std::numeric_limits<std::uint32_t>::max(), true);
  ids.reserve(result.at("clips").size());
  for (const Json& id : result.at("clips")) ids.push_back(id.get<std::string>());
  return ids;
}

// Calls `total` once, before the first row, then `each_row` for the rows of the page in order. The
// row handed over is the live statement, so a callback must take what it needs before it returns.
void Search::read_browse_page(const BrowseRequest& request, const std::function<void(std::int64_t total)>& total,
                              const std::function<void(const sqlite::Statement& row)>& each_row) {
  const FilterClause filters = filter_clause(request);
  // Counting by SQL reads every row for some filters (the kind is inside a
  // JSON column, the favourite flag lies behind the embedding); the index
  // counts the same in memory, when it is ready, under one committed state
  // with the page. It holds no metadata: the technical filters are counted
  // by SQL, from their indexes.
  std::optional<SearchIndex::Reading> reading;
  // Must come before connect(): a reading taken after the transaction had begun could already show
  // a later commit than the page does. Without a current index the count is left to SQL.
  if (!request.technical.any()) reading = index_.read_if_current();
  store_.connect(Access::read, [&](sqlite::Connection& db) {
    if (reading && clip_row_count(db) != static_cast<std::int64_t>(reading->table().size())) {
      reading->mark_stale();  // written past the store: built again before the next search
      // Dropping the reading sends the count below to SQL, so the browse is answered at once,
      // without a retry.
      reading.reset();
    }
    if (reading)
      total(static_cast<std::int64_t>(count_passing(reading->table(), filters_of(request))));
    else
      total(db.query_value("SELECT COUNT(*) FROM clips" + filters.where, filters.parameters).get<std::int64_t>());
    sorted_page(db, request, filters, each_row);
  });
}

Json Search::browse_page(const BrowseRequest& request) {
  Json clips = Json::array();
  std::int64_t total = 0;
  read_browse_page(
      request, [&](std::int64_t count) { total = count; },
      [&](const sqlite::Statement& row) { clips.push_back(public_clip_view(row.row())); });
  return search_result(std::move(clips), total, "browse", "", request.offset);
}

std::string Search::browse_page_text(const BrowseRequest& request) {
  // search_result's members, the clips written straight from their rows.
  std::string out = "{\"clips\": [";
  // Room for a typical page, not a limit: 500 clips reserve 768000 bytes, and longer ones only
  // make the string grow.
  out.reserve(static_cast<std::size_t>(request.page_size) * 1536);
  std::int64_t total = 0;
  bool first = true;
  read_browse_page(
      request, [&](std::int64_t count) { total = count; },
      [&](const sqlite::Statement& row) {
        if (!first) out += ", ";
        first = false;
        write_public_clip_view(out, row);
      });
  out += "], \"total\": ";
  append_json_text(out, total);
  out += ", \"mode\": \"browse\", \"warning\": \"\", \"offset\": ";
  append_json_text(out, request.offset);
  out += '}';
  return out;
}

// Each attempt takes a reading, opens the transaction, scores the clips in memory and then fetches
// just the rows of the page. The lambda returns nothing when index and database turn out to
// differ, which leads to another attempt. On the last attempt neither of those exits is taken, so
// the loop ends.
Json Search::ranked_page(const BrowseRequest& request, const Ranking& ranking, std::uint64_t offset,
                         std::uint64_t page_size, bool ids_only) {
  SearchFilters filters = filters_of(request);
  const std::vector<std::string> words = query_words(request.query);
  std::optional<QueryVector> vector;
  if (ranking.vector) vector.emplace(*ranking.vector);

  // The query was embedded by the caller, so a retry does not call the service again.
  for (int attempt = 1;; ++attempt) {
    const bool last_attempt = attempt >= READ_ATTEMPTS;
    auto reading = index_.read();
    const ClipTable& table = reading.table();
    std::optional<Json> result = store_.connect(Access::read, [&](sqlite::Connection& db) -> std::optional<Json> {
      // The read transaction begins here, under the reading: the table and
      // the database now show the same commits, unless something wrote past
      // the store.
      auto rows = clip_row_count(db);
      if (rows != static_cast<std::int64_t>(table.size()) && !last_attempt) return std::nullopt;
      std::vector<std::int64_t> technical;
      if (request.technical.any()) {
        technical = technical_rowids(db, request.technical);
        // Points to a list that lives only as long as this attempt; the next one sets the pointer
        // anew before the filters are used.
        filters.rowids = &technical;
      }

      // No page reaches past the table: the pool never needs to be larger.
      page_size = std::min<std::uint64_t>(page_size, table.size() + 1);
      // Clips ranked before the page have to be kept as well, or the page's place could not be
      // told: offset 100 with page size 50 asks for the first 150.
      PassOutcome outcome = pass_over_index(table, filters, words, vector ? &*vector : nullptr, offset + page_size);
      std::optional<ExactScores> exact;
      if (vector) exact.emplace(db, table, vector->values());
      // For these the exact score decides whether they belong to the result at all; a score equal
      // to the threshold is kept. Testing `low` is enough, since settle() made both ends equal.
      // The loop must finish before certain_page, which needs the final `included`. Without a
      // query vector `exact` is empty, so the pass must then leave nothing undecided.
      for (Candidate& candidate : outcome.undecided) {
        exact->settle(candidate);
        if (candidate.semantic.low < SEMANTIC_THRESHOLD) continue;
        ++outcome.included;
        outcome.pool.offer(candidate);
      }
      // A level 1 interval is first narrowed from the vectors in memory; only a candidate still in
      // doubt after that costs a read of its stored embedding.
      auto refine = [&](Candidate& candidate) {
        if (candidate.level == 1)
          narrow_in_memory(table, *vector, candidate);
        else
          exact->settle(candidate);
      };
      std::vector<Candidate> page =
          certain_page(outcome.pool.candidates(), outcome.included, offset, page_size, refine);

      Json clips = Json::array();
      sqlite::Statement row(db, ids_only ? std::string("SELECT id FROM clips WHERE rowid = ?") : VIEW_ROW_QUERY);
      for (const Candidate& candidate : page) {
        row.bind({table.slot(candidate.slot).rowid});
        if (!row.step()) {
          // On the last attempt the clip is left out, so the page may be one shorter while the
          // total still counts it.
          if (last_attempt) continue;
          return std::nullopt;  // the table changed past the store
        }
        if (ids_only)
          clips.push_back(std::string(row.text(0)));
        else
          clips.push_back(public_clip_view(row.row()));
      }
      return search_result(std::move(clips), static_cast<std::int64_t>(outcome.included), ranking.mode,
                           ranking.warning, static_cast<std::int64_t>(offset));
    });
    if (result) return std::move(*result);
    // Reached only when the attempt found a difference. The mark has the index built again before
    // the next search, here the next turn of the loop.
    reading.mark_stale();
  }
}

// Ranks the other clips that have an embedding by their closeness to this clip's own stored
// embedding. No threshold and no word bonus apply, so the total is the number of those clips,
// however unlike they are.
Json Search::similar(const std::string& clip_id, std::int64_t offset, std::int64_t page_size) {
  check_page(offset, page_size);
  for (int attempt = 1;; ++attempt) {
    const bool last_attempt = attempt >= READ_ATTEMPTS;
    auto reading = index_.read();
    const ClipTable& table = reading.table();
    std::optional<Json> result = store_.connect(Access::read, [&](sqlite::Connection& db) -> std::optional<Json> {
      auto rows = clip_row_count(db);
      if (rows != static_cast<std::int64_t>(table.size()) && !last_attempt) return std::nullopt;

      auto source = db.query_row("SELECT rowid, embedding FROM clips WHERE id = ?", {clip_id});
      if (!source) throw NotFound("Clip not found");
      const Json& stored = source->at("embedding");
      std::optional<std::vector<double>> own;
      if (stored.is_string()) own = stored_embedding_text(stored.get_ref<const std::string&>());
      // An embedding that is absent, unreadable or empty gets the same answer, as there is nothing
      // to compare with.
      if (!own || own->empty()) throw InvalidInput(NOT_DESCRIBED);
      const std::uint32_t source_slot = table.slot_of(source->at("rowid").get<std::int64_t>());
      // NO_TEXT stands here for no slot: the database has the clip but the index does not, so the
      // index is behind. On the last attempt the clips are ranked all the same.
      if (source_slot == ClipTable::NO_TEXT && !last_attempt) return std::nullopt;

      const QueryVector vector(*own);
      // A huge offset only raises the point at which the pool prunes; nothing is allocated ahead
      // for it.
      const std::size_t wanted = static_cast<std::size_t>(offset) + static_cast<std::size_t>(page_size);
      CandidatePool pool(wanted);
      std::size_t included = 0;
      const auto order = table.order();
      for (std::uint32_t position = 0; position < order.size(); ++position) {
        const std::uint32_t slot = order[position];
        if (slot == source_slot) continue;
        const auto& entry = table.slot(slot);
        if (!(entry.flags & ClipTable::HAS_EMBEDDING)) continue;
        Candidate candidate;
        candidate.slot = slot;
        candidate.position = position;
        // The dimensions must agree because first_estimate runs over the length of level1 on both
        // sides: 1024 levels against a query of 768 components would read past its end. A clip
        // that fits neither branch keeps the default candidate, an exact score of 0, and is still
        // counted and ranked.
        if ((entry.flags & ClipTable::QUANTIZED) && entry.dimension == vector.dimension()) {
          candidate.semantic = vector.first_estimate(table.level1(slot), entry.scalars);
          candidate.level = 1;
        } else if (entry.flags & ClipTable::EXACT_VECTOR) {
          const double score = semantic_score(vector.values(), table.exact_vector(slot));
          // The level stays at its default, EXACT, so this candidate is never refined.
          candidate.semantic = {score, score};
        }
        ++included;
        pool.offer(candidate);
      }

      ExactScores exact(db, table, vector.values());
      auto refine = [&](Candidate& candidate) {
        if (candidate.level == 1)
          narrow_in_memory(table, vector, candidate);
        else
          exact.settle(candidate);
      };
      std::vector<Candidate> page = certain_page(pool.candidates(), included, static_cast<std::uint64_t>(offset),
                                                 static_cast<std::uint64_t>(page_size), refine);
      Json clips = Json::array();
      sqlite::Statement row(db, VIEW_ROW_QUERY);
      for (const Candidate& candidate : page) {
        row.bind({table.slot(candidate.slot).rowid});
        if (!row.step()) {
          if (last_attempt) continue;
          return std::nullopt;
        }
        clips.push_back(public_clip_view(row.row()));
      }
      return search_result(std::move(clips), static_cast<std::int64_t>(included), "similar", "", offset);
    });
    if (result) return std::move(*result);
    reading.mark_stale();
  }
}

// Finds the groups from the index alone, then reads their rows to build the views and choose each
// group's keeper. Groups found from a stale index are thrown away with the attempt and worked out
// again.
Json Search::duplicates(const std::string& location) {
  for (int attempt = 1;; ++attempt) {
    const bool last_attempt = attempt >= READ_ATTEMPTS;
    auto reading = index_.read();
    const ClipTable& table = reading.table();
    // The clips with hashes, in browse order, so that groups and their
    // members come out in that order.
    std::vector<std::uint32_t> positions;
    std::vector<StillKey> keys;
    const std::uint32_t wanted_location = location.empty() ? ClipTable::NO_TEXT : table.text_id(location);
    // A location the index has no id for holds no indexed clips: the scan is skipped and the
    // answer is an empty list.
    if (location.empty() || wanted_location != ClipTable::NO_TEXT) {
      const auto order = table.order();
      for (std::uint32_t position = 0; position < order.size(); ++position) {
        const auto& entry = table.slot(order[position]);
        if (!(entry.flags & ClipTable::STILLS)) continue;
        if (!location.empty() && entry.location != wanted_location) continue;
        // The two lists grow together, because a group names its members by their index in `keys`.
        // With hashed clips at positions 4, 9 and 12, a group of members 0 and 2 means positions 4
        // and 12.
        positions.push_back(position);
        keys.push_back(table.still_key(order[position]));
      }
    }
    const auto groups = duplicate_groups(keys);

    std::optional<Json> result = store_.connect(Access::read, [&](sqlite::Connection& db) -> std::optional<Json> {
      auto rows = clip_row_count(db);
      if (rows != static_cast<std::int64_t>(table.size()) && !last_attempt) return std::nullopt;
      struct Group {
        Json clips = Json::array();
        std::string keeper;
        std::uint32_t keeper_position = 0;
      };
      std::vector<Group> found;
      sqlite::Statement row(db, VIEW_ROW_QUERY);
      for (const auto& members : groups) {
        Group group;
        std::optional<KeeperMeasure> best;
        for (std::uint32_t member : members) {
          const std::uint32_t position = positions[member];
          row.bind({table.slot(table.order()[position]).rowid});
          if (!row.step()) {
            if (last_attempt) continue;
            return std::nullopt;
          }
          Json view = public_clip_view(row.row());
          const KeeperMeasure measure = KeeperMeasure::of(view);
          // Members come in browse order: among equals the first stays.
          if (!best || measure > *best) {
            best = measure;
            // The id has to be taken before the view is moved into the group below.
            group.keeper = view.at("id").get<std::string>();
            group.keeper_position = position;
          }
          group.clips.push_back(std::move(view));
        }
        // Rows missing on the last attempt can leave a group with one clip or none, which is no
        // longer a set of duplicates.
        if (group.clips.size() > 1) found.push_back(std::move(group));
      }
      // Groups follow their keepers, not their first members: a group at positions 3 and 20 that
      // keeps 20 comes after one at 7 and 9 that keeps 7.
      std::stable_sort(found.begin(), found.end(),
                       [](const Group& a, const Group& b) { return a.keeper_position < b.keeper_position; });
      Json list = Json::array();
      for (Group& group : found) list.push_back(Json{{"clips", std::move(group.clips)}, {"keeper", group.keeper}});
      Json answer = Json::object();
      answer["groups"] = std::move(list);
      // The loop above moved the clips out of the groups but removed no group, so the size is
      // still the number listed.
      answer["total"] = static_cast<std::int64_t>(found.size());
      return answer;
    });
    if (result) return std::move(*result);
    reading.mark_stale();
  }
}

}  // namespace kestrin::catalog
