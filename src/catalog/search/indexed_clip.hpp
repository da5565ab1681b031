#pragma once
// What the search index keeps of one row of `clips`, derived from the row
// before the index is locked: the browse position, the filter values exactly
// as SQLite compares them, the words of the search text and the embedding in
// compact form.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "catalog/search/quantized_vector.hpp"
#include "catalog/search/still_key.hpp"
#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

struct IndexedClip {
  std::int64_t rowid = 0;
  // (location, relative_path, id, rowid) encoded so that comparing the bytes
  // orders clips as SQLite's ORDER BY location, relative_path, id does, with
  // the rowid settling what those leave equal, as the index clips_order does.
  std::string order_key;
  // TEXT values only: a value of another storage class never equals a text.
  std::optional<std::string> location;
  std::optional<std::string> status;
  std::optional<std::string> kind;  // json_extract(ai, '$.shot_type')
  bool kind_unreadable = false;     // ai that json_extract refuses as malformed
  bool favourite = false;           // favourite = 1
  bool offline = false;             // offline = 1
  bool has_embedding = false;       // embedding IS NOT NULL
  std::vector<std::string> words;   // see text_words
  // Instead of `words`, when `words_resolved`: their ids in the vocabulary
  // of the table the clip is put into, each use not yet counted.
  std::vector<std::uint32_t> word_ids;
  bool words_resolved = false;
  std::exception_ptr text_failure;  // why the search text could not be built
  // The stored vector, when it holds one: compact, or as it is when
  // quantize() refuses it.
  std::optional<QuantizedVector> quantized;
  std::optional<std::vector<double>> exact;
  // For the summary's figures (see ClipTotals): TEXT and INTEGER values
  // only, and `seconds` when NULL or REAL (`seconds_regular`).
  std::optional<std::string> root;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> favourite_value;
  bool seconds_regular = true;
  std::optional<double> seconds;
  // The stills' hashes with duration and aspect, when the row holds hashes
  // in their stored form.
  std::optional<StillKey> stills;
  // Read from a kept row that did not decode: the row must be read again
  // from `clips` (by INDEXED_CLIP_QUERY) for the other members.
  bool incomplete = false;
};

// The statement that reads rows for the index, with " WHERE ..." or
// " ORDER BY ..." to be appended.
extern const char* const INDEXED_CLIP_QUERY;

// The same columns for building the whole index, from `clips` AS c; with
// `vectors`, `clip_vectors` AS v joined where a vector of the current form is
// kept, the embedding's text read only for a clip without one; with `rows`,
// `clip_index_rows` AS k joined where a row of the current form is kept, and
// then only the columns of the browse position are read from `clips` for a
// clip that has one (from the index clips_order, which must exist). Three
// columns follow: the kept vector, whether the clip has an embedding, and
// the kept row. " WHERE ..." may be appended.
std::string indexed_clip_build_query(bool vectors, bool rows);
// The clips with a text embedding that the same joins find no usable kept
// vector or (with `rows`) no kept row for, in rowid order: the rowid, and
// whether the vector is missing. Binds:
// the rowid to start after, the last rowid to look at, the number of rows.
std::string missing_kept_query(bool rows);

// One column value with its storage class.
struct ColumnValue {
  sqlite::ColumnType type = sqlite::ColumnType::null;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;  // TEXT, or a BLOB's bytes
};

// The values of a row read by INDEXED_CLIP_QUERY or indexed_clip_build_query,
// copied out of the statement so that it can be worked on elsewhere.
struct ClipRow {
  std::vector<ColumnValue> columns;
};

// `kept`: the row comes from indexed_clip_build_query.
ClipRow read_clip_row(const sqlite::Statement& row, bool kept = false);

// For a row whose vector was read and quantized from the embedding's text
// (not from its kept copy): what to keep of it, with the text it was read
// from.
struct VectorToKeep {
  std::string id;
  std::string embedding;
  std::vector<std::uint8_t> vector;
};
std::optional<VectorToKeep> vector_to_keep(const ClipRow& row, const IndexedClip& clip);

// For a row of a clip with an embedding that was read from `clips` (not from
// its kept row): its id and what to keep of it.
struct RowToKeep {
  std::string id;
  std::vector<std::uint8_t> row;
};
std::optional<RowToKeep> row_to_keep(const ClipRow& row, const IndexedClip& clip);

// Whether the row comes with its kept row (and so holds no other columns of
// `clips` than those of its browse position).
bool has_kept_row(const ClipRow& row);

// What the index keeps of a row: pure work, for any thread.
IndexedClip indexed_clip(const ClipRow& row);

}  // namespace kestrin::catalog
