#pragma once
#include <string>

namespace kestrin {

// Shortest text that reads back as the same double, laid out as a
// Python-style writer does: "5.0", "0.362", "1e-05", "1e+16", "-0.0".
// Only for finite values.
std::string shortest_decimal(double value);

// The value rounded to the given number of decimal places, by the exact binary
// value as a correctly rounded formatter does (0.3625 -> 0.362, because the
// double nearest 0.3625 lies just below it; exact ties go to even).
double round_decimals(double value, int places);

}  // namespace kestrin
