/*
 * Asks for the system's message on ERROR_PATH_NOT_FOUND instead of fixing a wording here.
 */
#include "support/lib/files/system_texts.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace kestrin::testing_support {

std::string missing_folder_text() { return platform::win32::last_error_text(ERROR_PATH_NOT_FOUND); }

}  // namespace kestrin::testing_support
