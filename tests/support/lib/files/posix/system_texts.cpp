/*
 * Takes the reason from strerror, in the C library's wording for ENOENT.
 */
#include "support/lib/files/system_texts.hpp"

#include <cerrno>
#include <cstring>

namespace kestrin::testing_support {

std::string missing_folder_text() { return std::strerror(ENOENT); }

}  // namespace kestrin::testing_support
