/*
 * Computes perceptual hashes of a clip's stills and converts them to and from text. Each JPEG is
 * decoded to grey, averaged down to a small square, and transformed by a cosine transform whose
 * low frequencies yield 64 bits; a second hash describes the mirrored picture. Stills that cannot
 * be read, or are too small or flat, are marked absent instead of failing the whole set. The bit
 * order and the text layout must stay as they are for stored hashes to remain comparable with new
 * ones.
 */
#include "media/still_hash.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "platform/file_system.hpp"

// The JPEG reader alone, for pictures in memory, private to this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

namespace kestrin::media {
namespace {

// The picture is reduced to SIDE × SIDE by averaging, then transformed; the
// hash takes the lowest frequencies, which scaling and compression leave
// alone.
constexpr int SIDE = 32;
constexpr int FREQUENCIES = 9;  // of each direction that the hash draws on
// Below this standard deviation of the reduced picture (0–255) a still is
// flat: its coefficients are rounding noise.
constexpr double FLAT_DEVIATION = 3.0;

using Reduced = std::array<double, SIDE * SIDE>;

// Area averaging: every source pixel counts towards the cells it covers, in
// proportion, so any size gives the same reduced picture of the same scene.
Reduced reduce(std::span<const std::uint8_t> grey, int width, int height) {
  Reduced cells{};
  std::array<double, SIDE * SIDE> weights{};
  const double cell_width = static_cast<double>(width) / SIDE;
  const double cell_height = static_cast<double>(height) / SIDE;
  // Column spans: the cells (and weights) each source column falls into.
  struct Cover {
    int first;
    double first_weight;
    int second;
    double second_weight;
  };
  // Relies on `count` being at least SIDE, which picture_hash ensures: a pixel is then at most one
  // cell wide and touches at most two cells. With 48 columns a cell is 1.5 wide, so column 1
  // covers 0.667 to 1.333 and gives a third to cell 0 and a third to cell 1.
  auto covers = [](int count, double cell) {
    std::vector<Cover> spans(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const double start = i / cell, end = (i + 1) / cell;
      const int first = std::min(SIDE - 1, static_cast<int>(start));
      // The clamp to SIDE - 1 catches the last pixel, whose end may be rounded to just above SIDE
      // and would otherwise index a cell that does not exist.
      const int second = std::min(SIDE - 1, static_cast<int>(std::ceil(end) - 1));
      if (first == second) {
        spans[static_cast<std::size_t>(i)] = {first, end - start, second, 0};
      } else {
        const double boundary = first + 1;
        spans[static_cast<std::size_t>(i)] = {first, boundary - start, second, end - boundary};
      }
    }
    return spans;
  };
  const auto columns = covers(width, cell_width);
  const auto rows = covers(height, cell_height);
  for (int y = 0; y < height; ++y) {
    const Cover& row = rows[static_cast<std::size_t>(y)];
    const std::uint8_t* line = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) {
      const Cover& column = columns[static_cast<std::size_t>(x)];
      const double value = line[x];
      auto add = [&](int cy, double wy, int cx, double wx) {
        // A pixel inside a single cell has a second weight of 0, so only the first of the four
        // calls below counts it.
        if (wy <= 0 || wx <= 0) return;
        cells[static_cast<std::size_t>(cy * SIDE + cx)] += value * wy * wx;
        weights[static_cast<std::size_t>(cy * SIDE + cx)] += wy * wx;
      };
      add(row.first, row.first_weight, column.first, column.first_weight);
      add(row.first, row.first_weight, column.second, column.second_weight);
      add(row.second, row.second_weight, column.first, column.first_weight);
      add(row.second, row.second_weight, column.second, column.second_weight);
    }
  }
  // Dividing by the collected weight turns each sum into a mean, back in the range 0–255 whatever
  // the size of the source.
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (weights[i] > 0) cells[i] /= weights[i];
  return cells;
}

// The DCT-II cosines, one row of SIDE values per frequency, without scale factors. The table is
// built on first use and shared by later calls.
const std::array<double, FREQUENCIES * SIDE>& cosines() {
  static const auto table = [] {
    std::array<double, FREQUENCIES * SIDE> values{};
    for (int u = 0; u < FREQUENCIES; ++u)
      for (int x = 0; x < SIDE; ++x)
        values[static_cast<std::size_t>(u * SIDE + x)] = std::cos(std::numbers::pi * (2 * x + 1) * u / (2.0 * SIDE));
    return values;
  }();
  return table;
}

// The frequencies (v, u) of the hash, lowest first, without the mean.
const std::array<std::pair<int, int>, 64>& hashed_frequencies() {
  static const auto list = [] {
    std::vector<std::pair<int, int>> all;
    for (int v = 0; v < FREQUENCIES; ++v)
      for (int u = 0; u < FREQUENCIES; ++u)
        if (u + v > 0) all.emplace_back(v, u);
    // The stable sort keeps v ascending among equal sums, so the list starts (0,1), (1,0), (0,2)
    // and these become bits 0, 1 and 2. Of the 80 candidates, sums up to 10 fill 59 places and the
    // first five pairs of sum 11 the rest.
    std::stable_sort(all.begin(), all.end(),
                     [](auto a, auto b) { return a.first + a.second < b.first + b.second; });
    std::array<std::pair<int, int>, 64> first{};
    std::copy_n(all.begin(), 64, first.begin());
    return first;
  }();
  return list;
}

// One bit per frequency: its coefficient above the median of all 64.
std::uint64_t hash_of(const Reduced& cells, bool mirror) {
  const auto& cos = cosines();
  // Rows first: FREQUENCIES coefficients per row.
  std::array<double, SIDE * FREQUENCIES> rows{};
  for (int y = 0; y < SIDE; ++y)
    for (int u = 0; u < FREQUENCIES; ++u) {
      double sum = 0;
      for (int x = 0; x < SIDE; ++x) {
        // Reading the cells from right to left hashes the mirrored picture without reducing it a
        // second time.
        const int source = mirror ? SIDE - 1 - x : x;
        sum += cells[static_cast<std::size_t>(y * SIDE + source)] * cos[static_cast<std::size_t>(u * SIDE + x)];
      }
      rows[static_cast<std::size_t>(y * FREQUENCIES + u)] = sum;
    }
  // The second pass runs down the columns of the row results, which gives the two-dimensional
  // coefficients at far less cost than summing all cells for each one.
  std::array<double, 64> coefficients{};
  const auto& frequencies = hashed_frequencies();
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    const auto [v, u] = frequencies[i];
    double sum = 0;
    for (int y = 0; y < SIDE; ++y)
      sum += rows[static_cast<std::size_t>(y * FREQUENCIES + u)] * cos[static_cast<std::size_t>(v * SIDE + y)];
    coefficients[i] = sum;
  }
  std::array<double, 64> sorted = coefficients;
  // Position 32 is the upper of the two middle values. As the comparison below is strict, at most
  // 31 bits are set.
  std::nth_element(sorted.begin(), sorted.begin() + 32, sorted.end());
  const double median = sorted[32];
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < coefficients.size(); ++i)
    if (coefficients[i] > median) hash |= std::uint64_t(1) << i;
  return hash;
}

char hex_digit(unsigned value) { return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10); }

}  // namespace

int StillHashes::count() const { return std::popcount(present); }

// The number of differing bits, from 0 for equal hashes to 64: 1100 and 1010 in binary differ in
// 2.
int hamming_distance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

std::optional<PictureHash> picture_hash(std::span<const std::uint8_t> grey, int width, int height) {
  // Smaller pictures than the reduced one carry too little to compare.
  if (width < SIDE || height < SIDE ||
      grey.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return std::nullopt;
  const Reduced cells = reduce(grey, width, height);
  double mean = 0;
  for (double cell : cells) mean += cell;
  mean /= cells.size();
  double variance = 0;
  for (double cell : cells) variance += (cell - mean) * (cell - mean);
  // Cells half at 100 and half at 104 deviate by 2 and give no hash; at 100 and 110 they deviate
  // by 5 and do.
  if (std::sqrt(variance / cells.size()) < FLAT_DEVIATION) return std::nullopt;
  return PictureHash{hash_of(cells, false), hash_of(cells, true)};
}

std::optional<PictureHash> jpeg_hash(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The upper bound of 1 GiB keeps the size within the `int` that the decoder takes.
  if (bytes.empty() || bytes.size() > (std::size_t(1) << 30)) return std::nullopt;
  int width = 0, height = 0, channels = 0;
  // The final 1 asks for one grey byte per pixel, the layout picture_hash reads; `channels`
  // receives the file's own count and is not needed.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &width, &height, &channels, 1);
  if (!pixels) return std::nullopt;
  std::optional<PictureHash> hash;
  // The pixels belong to the decoder's allocator and hashing allocates vectors that may throw, so
  // they are freed on both ways out.
  try {
    hash = picture_hash({pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height)}, width, height);
  } catch (...) {
    stbi_image_free(pixels);
    throw;
  }
  stbi_image_free(pixels);
  return hash;
}

StillHashes hash_stills(const std::string& cache_folder) {
  StillHashes hashes;
  const std::filesystem::path folder = platform::filesystem_path(cache_folder);
  for (int still = 0; still < FRAME_COUNT; ++still) {
    auto hash = jpeg_hash(folder / frame_file_name(still));
    if (!hash) continue;
    hashes.direct[static_cast<std::size_t>(still)] = hash->direct;
    hashes.mirrored[static_cast<std::size_t>(still)] = hash->mirrored;
    // Bit `still` of `present` tells whether the two slots hold a hash. The cast leaves room for
    // eight stills.
    hashes.present |= static_cast<std::uint8_t>(1 << still);
  }
  return hashes;
}

// Writes the direct hashes of all stills, then the mirrored ones, separated by single spaces, with
// "-" for an absent still.
std::string still_hashes_text(const StillHashes& hashes) {
  std::string text;
  for (int half = 0; half < 2; ++half)
    for (int still = 0; still < FRAME_COUNT; ++still) {
      if (!text.empty()) text += ' ';
      if (!hashes.has(still)) {
        text += '-';
        continue;
      }
      const std::uint64_t value = (half == 0 ? hashes.direct : hashes.mirrored)[static_cast<std::size_t>(still)];
      // Highest digit first and leading zeros kept: 0xa5 becomes fourteen zeros and "a5". The
      // parser counts on exactly 16 digits.
      for (int shift = 60; shift >= 0; shift -= 4) text += hex_digit(static_cast<unsigned>((value >> shift) & 0xF));
    }
  return text;
}

// Accepts only the layout still_hashes_text writes; upper-case digits, doubled spaces or trailing
// text give nothing.
std::optional<StillHashes> parse_still_hashes(std::string_view text) {
  StillHashes hashes;
  std::array<bool, 2 * FRAME_COUNT> given{};
  std::size_t at = 0;
  for (int word = 0; word < 2 * FRAME_COUNT; ++word) {
    if (word > 0) {
      if (at >= text.size() || text[at] != ' ') return std::nullopt;
      ++at;
    }
    if (at < text.size() && text[at] == '-') {
      ++at;
      continue;
    }
    // `at` never passes the end of the text, since each step forward follows a check, so this
    // subtraction cannot wrap around.
    if (text.size() - at < 16) return std::nullopt;
    std::uint64_t value = 0;
    for (int digit = 0; digit < 16; ++digit) {
      const char c = text[at++];
      unsigned nibble;
      if (c >= '0' && c <= '9')
        nibble = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        nibble = static_cast<unsigned>(c - 'a' + 10);
      else
        return std::nullopt;
      value = (value << 4) | nibble;
    }
    const auto still = static_cast<std::size_t>(word % FRAME_COUNT);
    (word < FRAME_COUNT ? hashes.direct : hashes.mirrored)[still] = value;
    given[static_cast<std::size_t>(word)] = true;
  }
  if (at != text.size()) return std::nullopt;
  for (int still = 0; still < FRAME_COUNT; ++still) {
    const bool direct = given[static_cast<std::size_t>(still)];
    // A still must have both hashes or neither, because one `present` bit speaks for the pair.
    if (direct != given[static_cast<std::size_t>(still + FRAME_COUNT)]) return std::nullopt;
    if (direct) hashes.present |= static_cast<std::uint8_t>(1 << still);
  }
  return hashes;
}

}  // namespace kestrin::media
