#include "catalog/indexed_clip.hpp"

#include <cstring>

#include "catalog/search_text.hpp"
#include "catalog/search_words.hpp"
#include "catalog/stored_embedding.hpp"

namespace kestrin::catalog {

const char* const INDEXED_CLIP_QUERY =
    "SELECT rowid, id, location, relative_path, filename, status, favourite = 1, "
    "CASE WHEN ai IS NOT NULL AND json_valid(ai) THEN json_extract(ai, '$.shot_type') END, "
    "ai IS NOT NULL AND NOT json_valid(ai), ai, overrides, embedding FROM clips";

namespace {

enum Column { ROWID, ID, LOCATION, RELATIVE_PATH, FILENAME, STATUS, FAVOURITE, KIND, KIND_UNREADABLE, AI, OVERRIDES, EMBEDDING };

// SQLite orders NULL first, then numbers, then texts, then blobs; texts and
// blobs byte by byte, a prefix first. Each part is its class, then its bytes
// with NUL written as 00 FF, then 00 01, so that the encoded parts compare
// the same way one after another.
void append_ordered(std::string& key, const sqlite::Statement& row, int column) {
  switch (row.type(column)) {
    case sqlite::ColumnType::null:
      key.push_back('\x00');
      return;
    case sqlite::ColumnType::integer:
    case sqlite::ColumnType::real: {
      // Numbers cannot be stored in these TEXT columns; ordered by value all the same.
      key.push_back('\x01');
      double value = row.real(column);
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      bits = (bits & (std::uint64_t(1) << 63)) ? ~bits : bits | (std::uint64_t(1) << 63);
      for (int shift = 56; shift >= 0; shift -= 8) key.push_back(static_cast<char>((bits >> shift) & 0xFF));
      return;
    }
    case sqlite::ColumnType::text:
    case sqlite::ColumnType::blob:
      key.push_back(row.type(column) == sqlite::ColumnType::text ? '\x02' : '\x03');
      for (char c : row.text(column)) {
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

std::optional<std::string> text_value(const sqlite::Statement& row, int column) {
  if (row.type(column) != sqlite::ColumnType::text) return std::nullopt;
  return std::string(row.text(column));
}

}  // namespace

IndexedClip read_indexed_clip(const sqlite::Statement& row) {
  IndexedClip clip;
  clip.rowid = row.integer(ROWID);
  for (int column : {LOCATION, RELATIVE_PATH, ID}) append_ordered(clip.order_key, row, column);
  append_rowid(clip.order_key, clip.rowid);
  clip.location = text_value(row, LOCATION);
  clip.status = text_value(row, STATUS);
  clip.kind = text_value(row, KIND);
  clip.kind_unreadable = row.integer(KIND_UNREADABLE) != 0;
  clip.favourite = row.integer(FAVOURITE) != 0;
  try {
    Json record{{"relative_path", row.value(RELATIVE_PATH)},
                {"filename", row.value(FILENAME)},
                {"ai", row.value(AI)},
                {"overrides", row.value(OVERRIDES)}};
    clip.words = text_words(clip_search_text(record));
  } catch (...) {
    clip.text_failure = std::current_exception();
  }
  auto embedding_type = row.type(EMBEDDING);
  clip.has_embedding = embedding_type != sqlite::ColumnType::null;
  if (embedding_type == sqlite::ColumnType::text || embedding_type == sqlite::ColumnType::blob) {
    if (auto vector = stored_embedding_text(row.text(EMBEDDING))) {
      clip.quantized = quantize(*vector);
      // Rare: read again by the general reader, so the exact comparison uses
      // precisely its numbers.
      if (!clip.quantized) clip.exact = stored_embedding(row.value(EMBEDDING));
    }
  }
  return clip;
}

}  // namespace kestrin::catalog
