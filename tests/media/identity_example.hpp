#pragma once
// The worked example of a clip's identity: a file on drive D: with its size
// and modification time.
#include <cstdint>

namespace kestrin::media {

constexpr const char* EXAMPLE_PATH = R"(D:\Footage\Coast\Wave_01.MOV)";
constexpr std::uint64_t EXAMPLE_SIZE = 52428800;
constexpr std::int64_t EXAMPLE_TIME = 1700000000123456700;

}  // namespace kestrin::media
