#include "catalog/search/indexed_clip.hpp"

#include <cmath>
#include <cstring>

#include "catalog/records/search_text.hpp"
#include "catalog/search/kept_row.hpp"
#include "catalog/search/kept_vector.hpp"
#include "catalog/search/search_words.hpp"
#include "catalog/search/stored_embedding.hpp"

namespace kestrin::catalog {

const char* const INDEXED_CLIP_QUERY =
    "SELECT rowid, id, location, relative_path, filename, status, favourite = 1, "
    "CASE WHEN ai IS NOT NULL AND json_valid(ai) THEN json_extract(ai, '$.shot_type') END, "
    "ai IS NOT NULL AND NOT json_valid(ai), ai, overrides, embedding, root, size, favourite, seconds, still_hashes, "
    "CASE WHEN still_hashes IS NOT NULL AND json_valid(metadata) THEN json_extract(metadata, '$.duration') END, "
    "CASE WHEN still_hashes IS NOT NULL AND json_valid(metadata) THEN json_extract(metadata, '$.width') END, "
    "CASE WHEN still_hashes IS NOT NULL AND json_valid(metadata) THEN json_extract(metadata, '$.height') END, "
    "offline = 1 "
    "FROM clips";

namespace {

// The columns of INDEXED_CLIP_QUERY, from `clips` AS c.
constexpr const char* BUILD_COLUMNS[] = {
    "c.rowid", "c.id", "c.location", "c.relative_path", "c.filename", "c.status", "c.favourite = 1",
    "CASE WHEN c.ai IS NOT NULL AND json_valid(c.ai) THEN json_extract(c.ai, '$.shot_type') END",
    "c.ai IS NOT NULL AND NOT json_valid(c.ai)", "c.ai", "c.overrides", "c.embedding", "c.root", "c.size",
    "c.favourite", "c.seconds", "c.still_hashes",
    "CASE WHEN c.still_hashes IS NOT NULL AND json_valid(c.metadata) THEN json_extract(c.metadata, '$.duration') END",
    "CASE WHEN c.still_hashes IS NOT NULL AND json_valid(c.metadata) THEN json_extract(c.metadata, '$.width') END",
    "CASE WHEN c.still_hashes IS NOT NULL AND json_valid(c.metadata) THEN json_extract(c.metadata, '$.height') END",
    "c.offline = 1"};
// The columns of the browse position, in clips_order with the rowid.
constexpr std::size_t POSITION_COLUMNS = 4;

// A kept vector is taken only when its length fits the form, so that it
// always decodes: the clip's text is not read for it.
std::string kept_vector_join() {
  return " LEFT JOIN clip_vectors AS v ON v.id = c.id AND v.form = " + std::to_string(KEPT_VECTOR_FORM) +
         " AND typeof(v.vector) = 'blob' AND length(v.vector) > 24 AND length(v.vector) % 2 = 0 "
         "AND length(v.vector) <= 24 + 2 * 65535";
}

std::string kept_row_join() {
  return " LEFT JOIN clip_index_rows AS k ON k.id = c.id AND k.form = " + std::to_string(KEPT_ROW_FORM) +
         " AND typeof(k.row) = 'blob'";
}

}  // namespace

std::string indexed_clip_build_query(bool vectors, bool rows) {
  // SQLite seeks a row of `clips` only for a column it has to read, so a
  // clip with both kept costs an entry of clips_order and two look-ups.
  std::string query = "SELECT ";
  auto unless_kept = [&](std::string column) {
    return rows ? "CASE WHEN k.row IS NULL THEN " + column + " END" : column;
  };
  std::size_t index = 0;
  for (const char* column : BUILD_COLUMNS) {
    std::string text = column;
    // The embedding's text is read whenever its vector is not kept, even for
    // a clip with a kept row.
    const bool embedding = text == "c.embedding";
    if (embedding && vectors) text = "CASE WHEN v.vector IS NULL THEN c.embedding END";
    query += (index < POSITION_COLUMNS || embedding ? text : unless_kept(text)) + ", ";
    ++index;
  }
  query += vectors ? "v.vector, " : "NULL, ";
  query += unless_kept("typeof(c.embedding) <> 'null'") + ", ";
  query += rows ? "k.row" : "NULL";
  query += rows ? " FROM clips AS c INDEXED BY clips_order" : " FROM clips AS c";
  if (vectors) query += kept_vector_join();
  if (rows) query += kept_row_join();
  return query;
}

std::string missing_kept_query(bool rows) {
  std::string query = "SELECT c.rowid, v.id IS NULL FROM clips AS c" + kept_vector_join();
  if (rows) query += kept_row_join();
  query += " WHERE (v.id IS NULL";
  if (rows) query += " OR k.id IS NULL";
  query += ") AND c.rowid > ? AND c.rowid <= ? AND typeof(c.embedding) = 'text' AND typeof(c.id) = 'text' "
           "ORDER BY c.rowid LIMIT ?";
  return query;
}

namespace {

// The columns of INDEXED_CLIP_QUERY, in order.
enum Column {
  ROWID,
  ID,
  LOCATION,
  RELATIVE_PATH,
  FILENAME,
  STATUS,
  FAVOURITE,
  KIND,
  KIND_UNREADABLE,
  AI,
  OVERRIDES,
  EMBEDDING,
  ROOT,
  SIZE,
  FAVOURITE_VALUE,
  SECONDS,
  STILL_HASHES,
  DURATION,
  WIDTH,
  HEIGHT,
  OFFLINE,
  // indexed_clip_build_query's own.
  KEPT_VECTOR,
  EMBEDDING_PRESENT,
  KEPT_ROW
};
constexpr int COLUMN_COUNT = OFFLINE + 1;
constexpr int KEPT_COLUMN_COUNT = KEPT_ROW + 1;

// SQLite orders NULL first, then numbers, then texts, then blobs; texts and
// blobs byte by byte, a prefix first. Each part is its class, then its bytes
// with NUL written as 00 FF, then 00 01, so that the encoded parts compare
// the same way one after another.
void append_ordered(std::string& key, const ColumnValue& value) {
  switch (value.type) {
    case sqlite::ColumnType::null:
      key.push_back('\x00');
      return;
    case sqlite::ColumnType::integer:
    case sqlite::ColumnType::real: {
      // Numbers cannot be stored in these TEXT columns; ordered by value all the same.
      key.push_back('\x01');
      double number = value.type == sqlite::ColumnType::integer ? static_cast<double>(value.integer) : value.real;
      std::uint64_t bits;
      std::memcpy(&bits, &number, sizeof bits);
      bits = (bits & (std::uint64_t(1) << 63)) ? ~bits : bits | (std::uint64_t(1) << 63);
      for (int shift = 56; shift >= 0; shift -= 8) key.push_back(static_cast<char>((bits >> shift) & 0xFF));
      return;
    }
    case sqlite::ColumnType::text:
    case sqlite::ColumnType::blob:
      key.push_back(value.type == sqlite::ColumnType::text ? '\x02' : '\x03');
      for (char c : value.text) {
        key.push_back(c);
        if (c == '\0') key.push_back('\xff');
      }
      key.push_back('\x00');
      key.push_back('\x01');
      return;
  }
}

void append_rowid(std::string& key, std::int64_t rowid) {
  auto bits = static_cast<std::uint64_t>(rowid) ^ (std::uint64_t(1) << 63);
  for (int shift = 56; shift >= 0; shift -= 8) key.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

std::optional<std::string> text_value(const ColumnValue& value) {
  if (value.type != sqlite::ColumnType::text) return std::nullopt;
  return value.text;
}

std::optional<std::int64_t> integer_value(const ColumnValue& value) {
  if (value.type != sqlite::ColumnType::integer) return std::nullopt;
  return value.integer;
}

// The value as a row read into JSON has it (a BLOB reads as a string).
Json json_value(const ColumnValue& value) {
  switch (value.type) {
    case sqlite::ColumnType::integer:
      return value.integer;
    case sqlite::ColumnType::real:
      return value.real;
    case sqlite::ColumnType::null:
      return nullptr;
    default:
      return value.text;
  }
}

// A positive finite number, else 0 (unknown).
float positive_number(const ColumnValue& value) {
  double number = value.type == sqlite::ColumnType::integer ? static_cast<double>(value.integer)
                  : value.type == sqlite::ColumnType::real  ? value.real
                                                            : 0;
  return std::isfinite(number) && number > 0 && number < 1e30 ? static_cast<float>(number) : 0;
}

std::optional<StillKey> still_key_of(const ColumnValue& hashes, const ColumnValue& duration, const ColumnValue& width,
                                  const ColumnValue& height) {
  if (hashes.type != sqlite::ColumnType::text) return std::nullopt;
  auto parsed = media::parse_still_hashes(hashes.text);
  if (!parsed) return std::nullopt;
  StillKey key;
  key.hashes = *parsed;
  key.duration = positive_number(duration);
  const float w = positive_number(width), h = positive_number(height);
  key.aspect = w > 0 && h > 0 ? w / h : 0;
  return key;
}

}  // namespace

ClipRow read_clip_row(const sqlite::Statement& row, bool kept) {
  ClipRow copy;
  const int count = kept ? KEPT_COLUMN_COUNT : COLUMN_COUNT;
  copy.columns.resize(static_cast<std::size_t>(count));
  for (int column = 0; column < count; ++column) {
    ColumnValue& value = copy.columns[static_cast<std::size_t>(column)];
    value.type = row.type(column);
    if (value.type == sqlite::ColumnType::integer)
      value.integer = row.integer(column);
    else if (value.type == sqlite::ColumnType::real)
      value.real = row.real(column);
    else if (value.type != sqlite::ColumnType::null)
      value.text = row.text(column);
  }
  return copy;
}

namespace {

// The stored vector of a row, from its kept copy or its text.
void read_vector(const ClipRow& row, IndexedClip& clip) {
  auto column = [&](Column name) -> const ColumnValue& { return row.columns[static_cast<std::size_t>(name)]; };
  if (row.columns.size() > COLUMN_COUNT) {
    const ColumnValue& kept = column(KEPT_VECTOR);
    if (kept.type == sqlite::ColumnType::blob) {
      // The query took it only at a length that decodes.
      clip.quantized = decode_kept_vector(kept.text);
      return;
    }
  }
  const ColumnValue& embedding = column(EMBEDDING);
  if (embedding.type == sqlite::ColumnType::text || embedding.type == sqlite::ColumnType::blob) {
    if (auto vector = stored_embedding_text(embedding.text)) {
      clip.quantized = quantize(*vector);
      // Rare: read again by the general reader, so the exact comparison uses
      // precisely its numbers.
      if (!clip.quantized) clip.exact = stored_embedding(json_value(embedding));
    }
  }
}

}  // namespace

bool has_kept_row(const ClipRow& row) {
  return row.columns.size() > COLUMN_COUNT && row.columns[KEPT_ROW].type == sqlite::ColumnType::blob;
}

IndexedClip indexed_clip(const ClipRow& row) {
  auto column = [&](Column name) -> const ColumnValue& { return row.columns[static_cast<std::size_t>(name)]; };
  IndexedClip clip;
  clip.rowid = column(ROWID).integer;
  for (Column part : {LOCATION, RELATIVE_PATH, ID}) append_ordered(clip.order_key, column(part));
  append_rowid(clip.order_key, clip.rowid);
  clip.location = text_value(column(LOCATION));
  if (has_kept_row(row)) {
    if (!decode_kept_row(column(KEPT_ROW).text, clip)) {
      clip.incomplete = true;
      return clip;
    }
    read_vector(row, clip);
    return clip;
  }
  clip.status = text_value(column(STATUS));
  clip.kind = text_value(column(KIND));
  clip.kind_unreadable = column(KIND_UNREADABLE).integer != 0;
  clip.favourite = column(FAVOURITE).integer != 0;
  clip.offline = column(OFFLINE).integer != 0;
  clip.root = text_value(column(ROOT));
  clip.size = integer_value(column(SIZE));
  clip.favourite_value = integer_value(column(FAVOURITE_VALUE));
  const ColumnValue& seconds = column(SECONDS);
  clip.seconds_regular = seconds.type == sqlite::ColumnType::null || seconds.type == sqlite::ColumnType::real;
  if (seconds.type == sqlite::ColumnType::real) clip.seconds = seconds.real;
  try {
    Json record{{"relative_path", json_value(column(RELATIVE_PATH))},
                {"filename", json_value(column(FILENAME))},
                {"ai", json_value(column(AI))},
                {"overrides", json_value(column(OVERRIDES))}};
    clip.words = text_words(clip_search_text(record));
  } catch (...) {
    clip.text_failure = std::current_exception();
  }
  clip.stills = still_key_of(column(STILL_HASHES), column(DURATION), column(WIDTH), column(HEIGHT));
  clip.has_embedding = column(EMBEDDING).type != sqlite::ColumnType::null;
  if (row.columns.size() > COLUMN_COUNT) clip.has_embedding = column(EMBEDDING_PRESENT).integer != 0;
  read_vector(row, clip);
  return clip;
}

std::optional<RowToKeep> row_to_keep(const ClipRow& row, const IndexedClip& clip) {
  if (has_kept_row(row) || !clip.has_embedding) return std::nullopt;
  const ColumnValue& id = row.columns[ID];
  if (id.type != sqlite::ColumnType::text) return std::nullopt;
  auto bytes = encode_kept_row(clip);
  if (!bytes) return std::nullopt;
  return RowToKeep{id.text, std::move(*bytes)};
}

std::optional<VectorToKeep> vector_to_keep(const ClipRow& row, const IndexedClip& clip) {
  if (!clip.quantized) return std::nullopt;
  if (row.columns.size() > COLUMN_COUNT && row.columns[KEPT_VECTOR].type != sqlite::ColumnType::null)
    return std::nullopt;  // read from its copy
  const ColumnValue& embedding = row.columns[EMBEDDING];
  const ColumnValue& id = row.columns[ID];
  if (embedding.type != sqlite::ColumnType::text || id.type != sqlite::ColumnType::text) return std::nullopt;
  return VectorToKeep{id.text, embedding.text, encode_kept_vector(*clip.quantized)};
}

}  // namespace kestrin::catalog
