#pragma once
// The names of the files in a clip cache folder, in one place for the tools
// that write them and the readers that count, serve and evict them.
#include <string>
#include <string_view>

namespace kestrin::media {

inline constexpr int FRAME_COUNT = 5;
inline constexpr const char* PREVIEW_FILE_NAME = "preview.mp4";
inline constexpr const char* TEMPORARY_PREVIEW_FILE_NAME = "preview.tmp.mp4";

// "frame-<index>.jpg", the file of one frame.
std::string frame_file_name(int index);
// "frame-<index>.tmp.jpg", where a frame is written before it is moved into place.
std::string temporary_frame_file_name(int index);

// Whether a name is counted as a frame file: it begins with "frame-" and its
// last extension is ".jpg", so the temporary frames count too (they occupy
// the disk as well).
bool is_frame_file_name(std::string_view name);

}  // namespace kestrin::media
