/*
 * Applies a row's contribution to running figures and takes the same contribution back on removal,
 * so a changed row is a remove() with its old values followed by an add() with its new ones.
 * Integer figures change at once, while the sum of seconds is merely marked stale and taken again
 * by settle() or end_bulk(). summary() reads that sum as it stands, so one of those two has to run
 * before it. remove() needs the values add() was given, because the integer figures keep no record
 * by row.
 */
#include "catalog/search/clip_totals.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {
namespace {

// SQLite 3.43 and later add REAL values with Kahan-Babuska-Neumaier
// summation; earlier versions add them one after another.
constexpr int COMPENSATED_SUM_VERSION = 3043000;

// Erasing a text whose count returns to 0 keeps the map's keys equal to the texts still in use;
// otherwise a root without rows would stay in the summary.
void count(std::unordered_map<std::uint32_t, std::int64_t>& counts, std::uint32_t key, std::int64_t change) {
  auto [place, added] = counts.try_emplace(key, 0);
  place->second += change;
  if (place->second == 0) counts.erase(place);
}

// add() and remove() both branch on this test, so a row that entered through irregular_ also
// leaves through it. A row with NULL seconds still passes.
bool regular(const SummaryValues& values) {
  return values.status != SummaryValues::NO_TEXT && values.location != SummaryValues::NO_TEXT &&
         values.root != SummaryValues::NO_TEXT && values.size && values.favourite && values.seconds_regular;
}

// Texts with their counts in SQLite's default order: byte by byte.
std::vector<std::pair<std::string_view, std::int64_t>> in_text_order(
    const std::unordered_map<std::uint32_t, std::int64_t>& counts, const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string_view, std::int64_t>> ordered;
  ordered.reserve(counts.size());
  // The views point into `texts`, which has to outlive the result.
  for (const auto& [id, n] : counts) ordered.emplace_back(texts[id], n);
  // Comparing string_views treats chars as unsigned, so a text starting with byte 0xC3 sorts after
  // one starting with 'z'.
  std::sort(ordered.begin(), ordered.end());
  return ordered;
}

bool fits_64_bits(__int128 value) {
  return value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max();
}

// As SQLite sums REAL values, starting from an integer sum of 0, in order.
template <class Values>
double sqlite_sum(const Values& values) {
  if (sqlite::library_version_number() < COMPENSATED_SUM_VERSION) {
    double sum = 0;
    for (const auto& entry : values)
      if (entry.present) sum += entry.value;
    return sum;
  }
  double sum = 0, error = 0;
  for (const auto& entry : values) {
    if (!entry.present) continue;
    const double value = entry.value;
    double total = sum + value;
    // The rounding loss is recovered from the larger operand. For 1e16, 1, -1e16 the second step
    // leaves total at 1e16 and puts 1 into error; the result is 1, where plain addition gives 0.
    if (std::fabs(sum) > std::fabs(value))
      error += (sum - total) + value;
    else
      error += (value - total) + sum;
    sum = total;
  }
  // An infinite value makes the differences above NaN; returning the bare sum keeps the infinity.
  return std::isinf(error) || std::isnan(error) ? sum : sum + error;
}

}  // namespace

void ClipTotals::add(std::int64_t rowid, const SummaryValues& values) {
  ++rows_;
  if (!values.seconds) removed_.reset();
  if (!regular(values)) {
    ++irregular_;
    return;
  }
  count(statuses_, values.status, 1);
  count(locations_, values.location, 1);
  count(roots_, values.root, 1);
  size_ += *values.size;
  favourite_ += *values.favourite;
  offline_ += values.offline ? 1 : 0;
  if (values.seconds) add_seconds(rowid, *values.seconds);
}

void ClipTotals::remove(std::int64_t rowid, const SummaryValues& values) {
  --rows_;
  if (!regular(values)) {
    --irregular_;
    return;
  }
  count(statuses_, values.status, -1);
  count(locations_, values.location, -1);
  count(roots_, values.root, -1);
  size_ -= *values.size;
  favourite_ -= *values.favourite;
  offline_ -= values.offline ? 1 : 0;
  remove_seconds(rowid);
}

void ClipTotals::add_seconds(std::int64_t rowid, double seconds) {
  // Taking the remembered removal out here lets it match one add at most. After a settled sum,
  // removing row 7 with 2.5 and adding it again with 2.5 sets seconds_changed_ back to false.
  std::optional<Removed> removed = std::exchange(removed_, std::nullopt);
  const bool same_as_removed =
      removed && removed->rowid == rowid && std::memcmp(&removed->seconds, &seconds, sizeof seconds) == 0;
  seconds_changed_ = same_as_removed ? removed->changed_before : true;
  ++seconds_count_;
  if (bulk_) {
    seconds_.push_back({rowid, seconds, true});
    return;
  }
  // New rows mostly take the largest rowid yet, and changed rows find their
  // gap: this rarely moves anything.
  auto place = std::lower_bound(seconds_.begin(), seconds_.end(), rowid, before);
  // An entry with this rowid is taken to be a gap, hence the decrement: a row must be removed
  // before it is added again.
  if (place != seconds_.end() && place->rowid == rowid) {
    *place = {rowid, seconds, true};
    --gaps_;
    return;
  }
  seconds_.insert(place, {rowid, seconds, true});
}

void ClipTotals::remove_seconds(std::int64_t rowid) {
  removed_.reset();
  // Entries appended during a bulk are out of order, so the binary search stops at sorted_.
  const auto sorted_end = seconds_.begin() + static_cast<std::ptrdiff_t>(bulk_ ? sorted_ : seconds_.size());
  auto place = std::lower_bound(seconds_.begin(), sorted_end, rowid, before);
  if (place == sorted_end || place->rowid != rowid || !place->present) return;
  // Saved before seconds_changed_ is set below, since add_seconds() may have to restore the
  // earlier state.
  removed_ = Removed{rowid, place->value, seconds_changed_};
  place->present = false;
  ++gaps_;
  --seconds_count_;
  seconds_changed_ = true;
}

void ClipTotals::settle() {
  removed_.reset();
  // With 1000 entries the limit is 1000 / 8 + 64 = 189, so the 190th gap triggers compaction.
  // Order and sum are unaffected, as summing skips gaps.
  if (gaps_ > seconds_.size() / 8 + 64) {
    std::erase_if(seconds_, [](const Seconds& entry) { return !entry.present; });
    gaps_ = 0;
  }
  if (!seconds_changed_) return;
  // Summed afresh because floating-point rounding depends on order: subtracting a removed value
  // need not give the sum of the remaining ones.
  seconds_sum_ = sqlite_sum(seconds_);
  seconds_changed_ = false;

}

void ClipTotals::end_bulk() {
  bulk_ = false;
  // A row put again during the bulk left a gap where it stood.
  std::erase_if(seconds_, [](const Seconds& entry) { return !entry.present; });
  gaps_ = 0;
  // With gaps gone first, a row put again stands here once, and settle() then sums in rowid order.
  std::sort(seconds_.begin(), seconds_.end(), [](const Seconds& a, const Seconds& b) { return a.rowid < b.rowid; });
  seconds_.shrink_to_fit();
  settle();
}

std::optional<Json> ClipTotals::summary(const std::vector<std::string>& texts) const {
  if (irregular_ > 0 || !fits_64_bits(size_) || !fits_64_bits(favourite_)) return std::nullopt;
  Json counts = Json::object();
  for (const auto& [status, n] : in_text_order(statuses_, texts)) counts[std::string(status)] = n;
  Json totals = Json::object();
  totals["total"] = rows_;
  totals["bytes"] = static_cast<std::int64_t>(size_);
  totals["favourites"] = static_cast<std::int64_t>(favourite_);
  // An empty sum is SQLite's NULL, which the summary turns into the integer 0.
  if (seconds_count_ == 0)
    totals["seconds"] = 0;
  else
    totals["seconds"] = seconds_sum_;
  Json locations = Json::array();
  for (const auto& [location, n] : in_text_order(locations_, texts)) {
    Json entry = Json::object();
    entry["location"] = location;
    entry["count"] = n;
    locations.push_back(std::move(entry));
  }
  Json roots = Json::array();
  for (const auto& [root, n] : in_text_order(roots_, texts)) roots.push_back(root);
  Json part = Json::object();
  part["counts"] = std::move(counts);
  part["totals"] = std::move(totals);
  part["locations"] = std::move(locations);
  part["roots"] = std::move(roots);
  part["offline"] = offline_;
  return part;
}

}  // namespace kestrin::catalog
