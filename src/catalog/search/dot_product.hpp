#pragma once
// The integer dot product of the first similarity estimate, in the forms the
// processor can run: a baseline one for every x86-64 (and any other)
// processor, and one with AVX2 chosen at run time where it is available.
// Both give the same exact integer.
#include <cstddef>
#include <cstdint>

namespace kestrin::catalog {

enum class DotProduct { baseline, avx2 };

bool processor_runs(DotProduct kind);
// The form in use: the fastest the processor runs, unless another was chosen.
DotProduct dot_product_in_use();
// Makes `kind` the form in use for every thread (tests run each form this
// way); false, changing nothing, when the processor cannot run it.
bool use_dot_product(DotProduct kind);

// Σ a[i]·b[i] for i < n; the caller keeps the sum of |a[i]·b[i]| below 2³¹.
std::int32_t integer_dot(const std::int16_t* a, const std::int8_t* b, std::size_t n);

}  // namespace kestrin::catalog
