#pragma once
#include <cstdint>

namespace kestrin {

// Wall-clock seconds since the epoch, as stored in `updated`, `started`, `finished`.
double wall_seconds();
// Wall-clock nanoseconds since the epoch, for unique file names.
std::int64_t wall_nanoseconds();
// Monotonic seconds, for durations and snapshots.
double monotonic_seconds();

}  // namespace kestrin
