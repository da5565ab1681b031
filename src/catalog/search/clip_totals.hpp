#pragma once
// The figures of the catalogue summary (clips per status and per location,
// the distinct roots, the count and the sums of size, favourite and seconds,
// the offline clips)
// kept current row by row, so that the summary never reads the table. Each
// figure comes out exactly as SQLite's own GROUP BY, COUNT and SUM give it:
// integer sums are exact, and the sum of `seconds` is added up in rowid
// order with the summation of the SQLite in use. A row holding a value the
// figures cannot mirror (a status that is no text, a fractional size, ...)
// makes them unavailable until it is gone. Not synchronised: the ClipTable
// that holds it is guarded by its owner.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace kestrin::catalog {

// What one row adds to the figures. Texts are ids of the holder's list of
// texts, NO_TEXT for a value that is no text; absent numbers are values of
// another storage class than INTEGER.
struct SummaryValues {
  static constexpr std::uint32_t NO_TEXT = UINT32_MAX;
  std::uint32_t status = NO_TEXT;
  std::uint32_t location = NO_TEXT;
  std::uint32_t root = NO_TEXT;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> favourite;
  bool seconds_regular = true;    // NULL or REAL
  std::optional<double> seconds;  // when REAL
  bool offline = false;           // offline = 1
};

class ClipTotals {
 public:
  void add(std::int64_t rowid, const SummaryValues& values);
  void remove(std::int64_t rowid, const SummaryValues& values);
  void clear() { *this = ClipTotals(); }
  // Many adds and removes to come (each row at most once): the rowid order
  // of `seconds` is restored once, by end_bulk(), instead of kept after each.
  void begin_bulk() {
    bulk_ = true;
    sorted_ = seconds_.size();
  }
  void end_bulk();
  // Sums `seconds` again when it changed; after a batch of adds and removes,
  // before summary() is read.
  void settle();

  // `counts`, `totals`, `locations`, `roots` and `offline` as the summary
  // shows them,
  // `texts` naming the text ids; nothing while a row holds a value they
  // cannot mirror or a sum is beyond 64 bits (where SQLite fails).
  std::optional<Json> summary(const std::vector<std::string>& texts) const;

 private:
  void add_seconds(std::int64_t rowid, double seconds);
  void remove_seconds(std::int64_t rowid);

  // Rows per text id.
  std::unordered_map<std::uint32_t, std::int64_t> statuses_;
  std::unordered_map<std::uint32_t, std::int64_t> locations_;
  std::unordered_map<std::uint32_t, std::int64_t> roots_;
  std::int64_t rows_ = 0;
  std::int64_t irregular_ = 0;  // rows holding a value the figures cannot mirror
  __int128 size_ = 0;
  __int128 favourite_ = 0;
  std::int64_t offline_ = 0;
  // Non-null values by rowid; a removed one stays as a gap until gaps are
  // many, so that changing a row in the middle moves nothing.
  struct Seconds {
    std::int64_t rowid;
    double value;
    bool present;
  };
  static bool before(const Seconds& entry, std::int64_t rowid) { return entry.rowid < rowid; }
  std::vector<Seconds> seconds_;
  std::size_t gaps_ = 0;
  std::size_t sorted_ = 0;  // during a bulk: the entries still in rowid order
  bool bulk_ = false;
  bool seconds_changed_ = false;  // since seconds_sum_ was taken
  // The value the last remove took out, so that putting a row back with the
  // same seconds (a change of another column) costs no new sum.
  struct Removed {
    std::int64_t rowid;
    double seconds;
    bool changed_before;
  };
  std::optional<Removed> removed_;
  std::int64_t seconds_count_ = 0;  // present values
  double seconds_sum_ = 0;        // of seconds_, in rowid order
};

}  // namespace kestrin::catalog
