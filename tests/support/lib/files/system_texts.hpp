#pragma once
// The operating system's own texts, as failures carry them.
#include <string>

namespace kestrin::testing_support {

// The reason given for a path whose folder does not exist.
std::string missing_folder_text();

}  // namespace kestrin::testing_support
