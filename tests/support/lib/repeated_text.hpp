#pragma once
// Long texts for tests of limits and cuts: `piece` written `count` times.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin::testing_support {

std::string repeated(std::string_view piece, std::size_t count);

}  // namespace kestrin::testing_support
