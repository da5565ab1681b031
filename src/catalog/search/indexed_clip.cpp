#include "catalog/search/indexed_clip.hpp"

#include <cstring>

#include "catalog/records/search_text.hpp"
#include "catalog/search/search_words.hpp"
#include "catalog/search/stored_embedding.hpp"

namespace kestrin::catalog {

const char* const INDEXED_CLIP_QUERY =
    "SELECT rowid, id, location, relative_path, filename, status, favourite = 1, "
    "CASE WHEN ai IS NOT NULL AND json_valid(ai) THEN json_extract(ai, '$.shot_type') END, "
    "ai IS NOT NULL AND NOT json_valid(ai), ai, overrides, embedding, offline = 1 FROM clips";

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
  OFFLINE
};
constexpr int COLUMN_COUNT = OFFLINE + 1;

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

}  // namespace

ClipRow read_clip_row(const sqlite::Statement& row) {
  ClipRow copy;
  copy.columns.resize(COLUMN_COUNT);
  for (int column = 0; column < COLUMN_COUNT; ++column) {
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

IndexedClip indexed_clip(const ClipRow& row) {
  auto column = [&](Column name) -> const ColumnValue& { return row.columns[static_cast<std::size_t>(name)]; };
  IndexedClip clip;
  clip.rowid = column(ROWID).integer;
  for (Column part : {LOCATION, RELATIVE_PATH, ID}) append_ordered(clip.order_key, column(part));
  append_rowid(clip.order_key, clip.rowid);
  clip.location = text_value(column(LOCATION));
  clip.status = text_value(column(STATUS));
  clip.kind = text_value(column(KIND));
  clip.kind_unreadable = column(KIND_UNREADABLE).integer != 0;
  clip.favourite = column(FAVOURITE).integer != 0;
  clip.offline = column(OFFLINE).integer != 0;
  try {
    Json record{{"relative_path", json_value(column(RELATIVE_PATH))},
                {"filename", json_value(column(FILENAME))},
                {"ai", json_value(column(AI))},
                {"overrides", json_value(column(OVERRIDES))}};
    clip.words = text_words(clip_search_text(record));
  } catch (...) {
    clip.text_failure = std::current_exception();
  }
  const ColumnValue& embedding = column(EMBEDDING);
  clip.has_embedding = embedding.type != sqlite::ColumnType::null;
  if (embedding.type == sqlite::ColumnType::text || embedding.type == sqlite::ColumnType::blob) {
    if (auto vector = stored_embedding_text(embedding.text)) {
      clip.quantized = quantize(*vector);
      // Rare: read again by the general reader, so the exact comparison uses
      // precisely its numbers.
      if (!clip.quantized) clip.exact = stored_embedding(json_value(embedding));
    }
  }
  return clip;
}

}  // namespace kestrin::catalog
