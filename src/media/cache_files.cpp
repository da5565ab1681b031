/*
 * Builds and recognises the names of frame files in a clip cache folder.
 */
#include "media/cache_files.hpp"

namespace kestrin::media {

std::string frame_file_name(int index) { return "frame-" + std::to_string(index) + ".jpg"; }

std::string temporary_frame_file_name(int index) { return "frame-" + std::to_string(index) + ".tmp.jpg"; }

// The middle part is not checked, so "frame-x.jpg" passes too.
bool is_frame_file_name(std::string_view name) { return name.starts_with("frame-") && name.ends_with(".jpg"); }

}  // namespace kestrin::media
