#pragma once
// The Unicode properties the texts need, from the system's source: ICU on
// Linux, tables generated from the same Unicode version on Windows (whose ICU
// cannot be relied on everywhere). Both give identical results.
#include <string>
#include <string_view>

namespace kestrin::platform {

// Full Unicode case folding (CaseFolding.txt statuses C and F): ß becomes ss.
std::u32string full_case_fold(std::u32string_view code_points);
// Canonical composition (Normalization Form C): "e" followed by U+0301
// becomes "é", as macOS writes names decomposed and others composed.
std::u32string canonical_composition(std::u32string_view code_points);
// General categories L* (letters) and N* (numbers).
bool is_letter(char32_t code_point);
bool is_number(char32_t code_point);

}  // namespace kestrin::platform
