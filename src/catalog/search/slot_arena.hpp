#pragma once
// Variable-length runs of values, one per slot, kept in one contiguous array
// so that a scan over many slots reads memory in long runs and no slot pays
// for an allocation of its own. A run that keeps its length is rewritten in
// place; one that changes length moves to the end, and the array is packed
// again once the abandoned space outgrows the live runs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace kestrin::catalog {

template <class T>
class SlotArena {
 public:
  std::span<const T> get(std::uint32_t slot) const {
    if (slot >= places_.size()) return {};
    const Place& place = places_[slot];
    return {values_.data() + place.offset, place.length};
  }

  // Gives slot `slot` a run of `length` values to fill in at once: the span
  // is invalidated by the next change of the arena.
  std::span<T> assign(std::uint32_t slot, std::size_t length) {
    if (length > MAX_LENGTH) throw std::length_error("run too long for a slot arena");
    if (slot >= places_.size()) places_.resize(slot + 1);
    Place& place = places_[slot];
    if (place.length == length) return {values_.data() + place.offset, length};
    abandoned_ += place.length;
    place = {};
    if (abandoned_ > 4096 && abandoned_ > values_.size() / 2) pack();
    place.offset = values_.size();
    place.length = length;
    values_.resize(values_.size() + length);
    return {values_.data() + place.offset, length};
  }

  void clear(std::uint32_t slot) {
    if (slot >= places_.size()) return;
    abandoned_ += places_[slot].length;
    places_[slot] = {};
  }

  // Room for `values` more values and slots up to `slots`, so that a bulk
  // load of known size copies nothing as it grows.
  void reserve(std::size_t values, std::size_t slots) {
    values_.reserve(values_.size() + values);
    places_.reserve(slots);
  }

  // Gives back what the array reserved for growth (after a bulk load).
  void shrink() {
    values_.shrink_to_fit();
    places_.shrink_to_fit();
  }

  // Memory held, in bytes.
  std::size_t bytes() const { return values_.capacity() * sizeof(T) + places_.capacity() * sizeof(Place); }

 private:
  // Eight bytes a slot: runs of up to 16 million values in an array of up
  // to 2^40.
  struct Place {
    std::uint64_t offset : 40 = 0;
    std::uint64_t length : 24 = 0;
  };
  static constexpr std::size_t MAX_LENGTH = (std::size_t(1) << 24) - 1;

  void pack() {
    std::vector<T> packed;
    packed.reserve(values_.size() - abandoned_);
    for (Place& place : places_) {
      std::size_t offset = packed.size();
      packed.insert(packed.end(), values_.begin() + place.offset, values_.begin() + place.offset + place.length);
      place.offset = offset;
    }
    values_ = std::move(packed);
    abandoned_ = 0;
  }

  std::vector<T> values_;
  std::vector<Place> places_;
  std::size_t abandoned_ = 0;  // values no slot uses any more
};

}  // namespace kestrin::catalog
