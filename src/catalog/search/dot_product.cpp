/*
 * Multiplies 16-bit by 8-bit integer vectors through a function pointer held in one process-wide
 * state. The first use tests the processor and fills that state; later integer_dot() calls load
 * the pointer and jump through it. use_dot_product() can replace the choice while other threads
 * compute, since both forms return the same integer.
 */
#include "catalog/search/dot_product.hpp"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRIN_X86 1
#endif

namespace kestrin::catalog {
namespace {

using DotFunction = std::int32_t (*)(const std::int16_t*, const std::int8_t*, std::size_t);

std::int32_t baseline_dot(const std::int16_t* a, const std::int8_t* b, std::size_t n) {
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += std::int32_t(a[i]) * std::int32_t(b[i]);
  return sum;
}

#ifdef KESTRIN_X86
// Sixteen products a step, added in pairs into eight 32-bit lanes. Every
// partial sum is bounded by the sum of the absolute products, so none can
// overflow where the whole cannot, and integer addition in any order gives
// the baseline's exact result.
__attribute__((target("avx2"))) std::int32_t avx2_dot(const std::int16_t* a, const std::int8_t* b, std::size_t n) {
  __m256i sums = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Sign-extending b lets madd multiply 16-bit pairs. The loads are unaligned ones, so neither
    // array needs special alignment.
    __m256i wide_b = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    __m256i wide_a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    sums = _mm256_add_epi32(sums, _mm256_madd_epi16(wide_a, wide_b));
  }
  // Folds eight lanes to four, then two, then one, by adding the upper half, the swapped halves
  // and the swapped neighbours.
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
  std::int32_t sum = _mm_cvtsi128_si32(half);
  // Takes the rest: for n = 35 the vector loop covers 0 to 31 and this one 32 to 34.
  for (; i < n; ++i) sum += std::int32_t(a[i]) * std::int32_t(b[i]);
  return sum;
}
#endif

DotFunction function_of(DotProduct kind) {
#ifdef KESTRIN_X86
  if (kind == DotProduct::avx2) return avx2_dot;
#endif
  (void)kind;
  return baseline_dot;
}

DotProduct best_kind() { return processor_runs(DotProduct::avx2) ? DotProduct::avx2 : DotProduct::baseline; }

struct InUse {
  // Declared before `function`, whose initialiser reads it; members are initialised in declaration
  // order.
  std::atomic<DotProduct> kind{best_kind()};
  std::atomic<DotFunction> function{function_of(kind.load())};
};

InUse& in_use() {
  // A function-local static is initialised once even when several threads arrive together.
  static InUse chosen;
  return chosen;
}

}  // namespace

bool processor_runs(DotProduct kind) {
  if (kind == DotProduct::baseline) return true;
#ifdef KESTRIN_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

DotProduct dot_product_in_use() { return in_use().kind.load(std::memory_order_relaxed); }

bool use_dot_product(DotProduct kind) {
  // Tested before anything is stored, because AVX2 code on a processor without it stops the
  // process with an illegal instruction.
  if (!processor_runs(kind)) return false;
  in_use().kind = kind;
  in_use().function = function_of(kind);
  return true;
}

std::int32_t integer_dot(const std::int16_t* a, const std::int8_t* b, std::size_t n) {
  return in_use().function.load(std::memory_order_relaxed)(a, b, n);
}

}  // namespace kestrin::catalog
