#pragma once
// File steps of the media tools on path texts (UTF-8 on every platform).
#include <string>

namespace kestrin::media {

// Whether a file (or a link to one) exists at the path.
bool file_exists(const std::string& path);

// A file counts as present only when it exists and is not empty.
bool file_present(const std::string& path);

// Creates the folder with any missing parents. Fails with IoFailure.
void make_folders(const std::string& path);

// Removes the file if it exists. Fails with IoFailure.
void remove_file(const std::string& path);

// Moves a finished temporary file over its final name, replacing what is
// there, in one step. Fails with IoFailure.
void move_into_place(const std::string& from, const std::string& to);

}  // namespace kestrin::media
