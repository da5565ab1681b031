/*
 * Does the arithmetic behind exported times: reduced fractions of a second, frame rates recovered
 * from a decimal number, and timecodes turned into frame counts and back. Rates stay exact
 * fractions, so 29.97 becomes 30000/1001, while timecodes count on the nearest whole base.
 * parse_timecode and format_timecode must keep the same drop-frame numbering, since a count made
 * by one is shown by the other. Both expect a base of at least 1, as timecode_base returns.
 */
#include "catalog/export/export_time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "catalog/export/export_text.hpp"

namespace kestrin::catalog {
namespace {

// A stored rate keeps three decimals: anything closer than this is the same.
constexpr double RATE_TOLERANCE = 0.0006;
constexpr std::int64_t SECONDS_PER_DAY = 24 * 60 * 60;

// Frames dropped from the count at each minute that is not a tenth one.
int dropped_per_minute(int base) { return base / 15; }

// The length is checked before any character is read, and `value` stays untouched on failure.
bool two_digits(std::string_view text, size_t at, int& value) {
  if (at + 2 > text.size()) return false;
  char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  value = (a - '0') * 10 + (b - '0');
  return true;
}

}  // namespace

// Moves the sign to the numerator and reduces the fraction, so equal times have equal fields: 6/-4
// becomes -3/2, and zero is 0/1. The denominator must not be zero.
RationalTime RationalTime::of(std::int64_t numerator, std::int64_t denominator) {
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  std::int64_t divisor = std::gcd(numerator, denominator);
  if (divisor > 1) {
    numerator /= divisor;
    denominator /= divisor;
  }
  if (numerator == 0) denominator = 1;
  return {numerator, denominator};
}

RationalTime RationalTime::operator+(const RationalTime& other) const {
  // The least common multiple keeps the intermediate numbers small: 1/4 + 1/6 becomes 3/12 + 2/12
  // = 5/12.
  std::int64_t common = std::lcm(denominator, other.denominator);
  return of(numerator * (common / denominator) + other.numerator * (common / other.denominator), common);
}

RationalTime RationalTime::operator*(std::int64_t factor) const { return of(numerator * factor, denominator); }

std::string RationalTime::text() const {
  if (denominator == 1) return std::to_string(numerator) + "s";
  return std::to_string(numerator) + "/" + std::to_string(denominator) + "s";
}

FrameRate FrameRate::from_fps(double fps) {
  if (!std::isfinite(fps) || fps <= 0 || fps > 1000) return {};
  const std::int64_t whole = std::llround(fps);
  const bool is_whole = std::fabs(fps - static_cast<double>(whole)) < RATE_TOLERANCE;
  // Multiplying by 1.001 finds the whole number that an NTSC rate derives from: 23.976 gives
  // 23.99998, so 24, and 24000/1001 lies within the tolerance. Whole rates are kept out of this
  // branch by the is_whole test.
  const std::int64_t ntsc = std::llround(fps * 1.001);
  if (!is_whole && ntsc > 0 && std::fabs(fps - static_cast<double>(ntsc) * 1000.0 / 1001.0) < RATE_TOLERANCE)
    return {ntsc * 1000, 1001};
  if (is_whole && whole > 0) return {whole, 1};
  // Other rates keep three decimals: 12.5 gives 12500/1000 and, divided by 500, 25/2.
  const std::int64_t thousandths = std::llround(fps * 1000);
  const std::int64_t divisor = std::gcd(thousandths, std::int64_t{1000});
  return {thousandths / divisor, 1000 / divisor};
}

std::int64_t FrameRate::frames_in(double seconds) const {
  if (!std::isfinite(seconds) || seconds <= 0) return 1;
  const double day = static_cast<double>(SECONDS_PER_DAY);
  // Capping the duration at a day keeps the product far inside the range of llround. Ten seconds
  // at 30000/1001 are 299.7 frames, which round to 300.
  const double frames = std::min(seconds, day) * static_cast<double>(numerator) / static_cast<double>(denominator);
  return std::max<std::int64_t>(1, std::llround(frames));
}

int FrameRate::timecode_base() const {
  auto base = static_cast<int>(std::llround(static_cast<double>(numerator) / static_cast<double>(denominator)));
  // A rate below 0.5 would round to 0, which the timecode functions could not divide by.
  return base < 1 ? 1 : base;
}

// True for 30000/1001 and 60000/1001, but not for 24000/1001, whose base of 24 has no drop-frame
// count.
bool FrameRate::allows_drop_frame() const { return denominator == 1001 && numerator % 30000 == 0; }

std::string FrameRate::fps_text() const {
  return trimmed_decimal(static_cast<double>(numerator) / static_cast<double>(denominator), 3);
}

std::optional<Timecode> parse_timecode(std::string_view text, int base) {
  // HH:MM:SS:FF, frames separated by ':' (non-drop) or ';' / '.' (drop)
  if (text.size() != 11 || text[2] != ':' || text[5] != ':') return std::nullopt;
  const char separator = text[8];
  if (separator != ':' && separator != ';' && separator != '.') return std::nullopt;
  int hours = 0, minutes = 0, seconds = 0, frames = 0;
  if (!two_digits(text, 0, hours) || !two_digits(text, 3, minutes) || !two_digits(text, 6, seconds) ||
      !two_digits(text, 9, frames))
    return std::nullopt;
  if (hours > 23 || minutes > 59 || seconds > 59 || frames >= base) return std::nullopt;
  Timecode timecode;
  timecode.drop_frame = separator != ':';
  const std::int64_t counted = ((hours * 60LL + minutes) * 60 + seconds) * base + frames;
  if (!timecode.drop_frame) {
    timecode.frames = counted;
    return timecode;
  }
  if (base % 30 != 0) return std::nullopt;
  const int dropped = dropped_per_minute(base);
  // The first frame numbers of a minute that is not a tenth one do not exist.
  if (seconds == 0 && frames < dropped && minutes % 10 != 0) return std::nullopt;
  const std::int64_t total_minutes = hours * 60LL + minutes;
  // Takes out the numbers skipped so far, with none for each tenth minute. At base 30, 00:01:00;02
  // counts as 1802 and loses 2, giving frame 1800.
  timecode.frames = counted - dropped * (total_minutes - total_minutes / 10);
  return timecode;
}

std::string format_timecode(Timecode timecode, int base) {
  std::int64_t frames = timecode.frames;
  // A drop-frame flag on a base that is no multiple of 30 is ignored here, whereas parse_timecode
  // refuses such a text.
  const bool drop = timecode.drop_frame && base % 30 == 0;
  if (drop) {
    const std::int64_t dropped = dropped_per_minute(base);
    // At base 30, ten minutes hold 18000 - 18 = 17982 real frames, and a minute with dropped
    // numbers holds 1798.
    const std::int64_t per_ten_minutes = base * 600LL - dropped * 9;
    const std::int64_t per_minute = base * 60LL - dropped;
    const std::int64_t day = per_ten_minutes * 6 * 24;
    // The second modulo brings negative counts into the day as well, so -1 becomes the last frame
    // before midnight.
    frames = ((frames % day) + day) % day;
    const std::int64_t tens = frames / per_ten_minutes;
    const std::int64_t rest = frames % per_ten_minutes;
    frames += dropped * 9 * tens;
    // The first minute of each ten drops nothing and is `dropped` frames longer, hence the
    // subtraction. At base 30, frame 1799 adds nothing and shows 00:00:59;29, while frame 1800
    // gives 1798 / 1798 = 1, adds 2 and shows 00:01:00;02.
    if (rest > dropped) frames += dropped * ((rest - dropped) / per_minute);
  } else {
    const std::int64_t day = SECONDS_PER_DAY * base;
    frames = ((frames % day) + day) % day;
  }
  const std::int64_t frame = frames % base;
  const std::int64_t all_seconds = frames / base;
  char text[48];  // room for any 64-bit hour count, so the writer never cuts
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", static_cast<long long>(all_seconds / 3600),
                static_cast<long long>(all_seconds / 60 % 60), static_cast<long long>(all_seconds % 60),
                drop ? ';' : ':', static_cast<long long>(frame));
  return text;
}

}  // namespace kestrin::catalog
