/*
 * Packs the parts of an IndexedClip that would otherwise be derived from `clips` into one byte
 * string, and unpacks them again. The encoder writes a flag byte, then the fields in a fixed
 * order, leaving out the optional ones whose flag is clear; the decoder walks the same order, so
 * the two must change together. Location, rowid, order key and the vector are not in the bytes:
 * indexed_clip fills them from other columns.
 */
#include "catalog/search/kept_row.hpp"

#include <bit>
#include <cstring>

namespace kestrin::catalog {
namespace {

// These bits are part of the stored bytes, and rows are joined by KEPT_ROW_FORM, so a changed
// meaning needs a new form. A favourite with an embedding and a kind gives 1 + 8 + 16 = 25.
enum KeptFlags : std::uint8_t {
  KEPT_FAVOURITE = 1,
  KEPT_OFFLINE = 2,
  KEPT_KIND_UNREADABLE = 4,
  KEPT_HAS_EMBEDDING = 8,
  KEPT_KIND = 16,
  KEPT_SECONDS = 32,
  KEPT_STILLS = 64,
};

class KeptWriter {
 public:
  void byte(std::uint8_t value) { bytes_.push_back(value); }
  // Lowest byte first, whatever the machine's own order: 258 in 4 bytes becomes 02 01 00 00.
  void number(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
  }
  void text(std::string_view value) {
    number(value.size(), 4);
    bytes_.insert(bytes_.end(), value.begin(), value.end());
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

class KeptReader {
 public:
  // Holds a view only, so the bytes must outlive the reader.
  explicit KeptReader(std::string_view bytes) : rest_(bytes) {}
  bool byte(std::uint8_t& value) {
    if (rest_.empty()) return false;
    value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return true;
  }
  bool number(std::uint64_t& value, int size) {
    if (rest_.size() < static_cast<std::size_t>(size)) return false;
    value = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    for (int i = 0; i < size; ++i) value |= std::uint64_t(static_cast<unsigned char>(rest_[std::size_t(i)])) << (8 * i);
    rest_.remove_prefix(static_cast<std::size_t>(size));
    return true;
  }
  bool text(std::string& value) {
    std::uint64_t size = 0;
    if (!number(size, 4) || rest_.size() < size) return false;
    value.assign(rest_.data(), size);
    rest_.remove_prefix(size);
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_kept_row(const IndexedClip& clip) {
  // The layout has no flag for these fields being absent, so a clip lacking one is not kept, nor
  // is one whose words could not be built.
  if (clip.text_failure || !clip.status || !clip.root || !clip.size || !clip.favourite_value || !clip.seconds_regular)
    return std::nullopt;
  std::uint8_t flags = 0;
  if (clip.favourite) flags |= KEPT_FAVOURITE;
  if (clip.offline) flags |= KEPT_OFFLINE;
  if (clip.kind_unreadable) flags |= KEPT_KIND_UNREADABLE;
  if (clip.has_embedding) flags |= KEPT_HAS_EMBEDDING;
  if (clip.kind) flags |= KEPT_KIND;
  if (clip.seconds) flags |= KEPT_SECONDS;
  if (clip.stills) flags |= KEPT_STILLS;
  KeptWriter out;
  out.byte(flags);
  out.text(*clip.status);
  out.text(*clip.root);
  if (clip.kind) out.text(*clip.kind);
  out.number(static_cast<std::uint64_t>(*clip.size), 8);
  out.number(static_cast<std::uint64_t>(*clip.favourite_value), 8);
  if (clip.seconds) out.number(std::bit_cast<std::uint64_t>(*clip.seconds), 8);
  if (clip.stills) {
    for (std::uint64_t hash : clip.stills->hashes.direct) out.number(hash, 8);
    for (std::uint64_t hash : clip.stills->hashes.mirrored) out.number(hash, 8);
    out.byte(clip.stills->hashes.present);
    out.number(std::bit_cast<std::uint32_t>(clip.stills->duration), 4);
    out.number(std::bit_cast<std::uint32_t>(clip.stills->aspect), 4);
  }
  out.number(clip.words.size(), 4);
  for (const auto& word : clip.words) out.text(word);
  return out.take();
}

// On false the clip may be partly overwritten; indexed_clip then marks it incomplete.
bool decode_kept_row(std::string_view bytes, IndexedClip& clip) {
  KeptReader in(bytes);
  std::uint8_t flags = 0;
  std::string status, root;
  if (!in.byte(flags) || !in.text(status) || !in.text(root)) return false;
  clip.status = std::move(status);
  clip.root = std::move(root);
  clip.kind.reset();
  if (flags & KEPT_KIND) {
    std::string kind;
    if (!in.text(kind)) return false;
    clip.kind = std::move(kind);
  }
  std::uint64_t size = 0, favourite = 0;
  if (!in.number(size, 8) || !in.number(favourite, 8)) return false;
  clip.size = static_cast<std::int64_t>(size);
  clip.favourite_value = static_cast<std::int64_t>(favourite);
  // The encoder refuses irregular seconds, so a kept row implies regular ones.
  clip.seconds_regular = true;
  clip.seconds.reset();
  if (flags & KEPT_SECONDS) {
    std::uint64_t seconds = 0;
    if (!in.number(seconds, 8)) return false;
    clip.seconds = std::bit_cast<double>(seconds);
  }
  clip.stills.reset();
  if (flags & KEPT_STILLS) {
    StillKey key;
    for (auto* half : {&key.hashes.direct, &key.hashes.mirrored})
      for (std::uint64_t& hash : *half)
        if (!in.number(hash, 8)) return false;
    std::uint64_t duration = 0, aspect = 0;
    if (!in.byte(key.hashes.present) || !in.number(duration, 4) || !in.number(aspect, 4)) return false;
    key.duration = std::bit_cast<float>(static_cast<std::uint32_t>(duration));
    key.aspect = std::bit_cast<float>(static_cast<std::uint32_t>(aspect));
    clip.stills = key;
  }
  std::uint64_t count = 0;
  // Each word takes at least its 4 length bytes, so a count above the total size cannot be
  // genuine; rejecting it here bounds the allocation below.
  if (!in.number(count, 4) || count > bytes.size()) return false;
  clip.words.assign(static_cast<std::size_t>(count), std::string());
  for (auto& word : clip.words)
    if (!in.text(word)) return false;
  clip.favourite = flags & KEPT_FAVOURITE;
  clip.offline = flags & KEPT_OFFLINE;
  clip.kind_unreadable = flags & KEPT_KIND_UNREADABLE;
  clip.has_embedding = flags & KEPT_HAS_EMBEDDING;
  clip.text_failure = nullptr;
  // Bytes left over mean a different layout, so they fail the decode too.
  return in.done();
}

}  // namespace kestrin::catalog
