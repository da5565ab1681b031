#pragma once
#include <string_view>

namespace kestrin::platform {

// Creates the folder (path text) with any missing parents; nothing happens
// when it exists. Fails with IoFailure "Could not create the folder <path>:
// <the system's reason>".
void create_folders(std::string_view path_text);

// The same for the folder alone: its parent must exist already.
void create_folder(std::string_view path_text);

}  // namespace kestrin::platform
