#pragma once
// Perceptual hashes of a clip's five stills: 64 bits each that stay nearly
// the same when the picture is re-encoded, scaled or compressed harder, and
// differ for a different picture. Each still is also hashed mirrored left to
// right, so that a mirrored copy of a shot can be recognised from its own
// stills.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "media/cache_files.hpp"

namespace kestrin::media {

struct StillHashes {
  std::array<std::uint64_t, FRAME_COUNT> direct{};
  std::array<std::uint64_t, FRAME_COUNT> mirrored{};
  // Bit i set: still i was read and has enough detail to be compared. A
  // flat still (a fade, a black frame) hashes to noise and would match
  // every other flat still, so it is left out.
  std::uint8_t present = 0;

  bool has(int still) const { return (present >> still) & 1; }
  int count() const;
  bool operator==(const StillHashes&) const = default;
};

// The hash of one greyscale picture (`width` × `height` bytes, rows top to
// bottom) and of its mirror image; nothing for a picture without detail.
struct PictureHash {
  std::uint64_t direct = 0;
  std::uint64_t mirrored = 0;
};
std::optional<PictureHash> picture_hash(std::span<const std::uint8_t> grey, int width, int height);

// The hash of a JPEG file's picture; nothing for a file that cannot be read
// or decoded, or a picture without detail.
std::optional<PictureHash> jpeg_hash(const std::filesystem::path& file);

// The hashes of frame-0.jpg … frame-4.jpg in a clip cache folder (path
// text). Stills that are missing or unreadable are absent; nothing is
// written.
StillHashes hash_stills(const std::string& cache_folder);

// As stored in the catalogue: ten words of 16 lowercase hex digits, the five
// direct hashes then the five mirrored ones, separated by spaces; "-" for an
// absent still (in both halves).
std::string still_hashes_text(const StillHashes& hashes);
// Nothing for a text of any other form.
std::optional<StillHashes> parse_still_hashes(std::string_view text);

int hamming_distance(std::uint64_t a, std::uint64_t b);

}  // namespace kestrin::media
