#pragma once
// macOS keeps a file's extended attributes and resource fork beside it, on
// volumes that cannot hold them (SMB and FAT shares, NAS folders), in a file
// named "._<name>": an AppleDouble companion. Named like a clip, it is none.
#include <string>
#include <string_view>

namespace kestrin::media {

// The file is named "._…" and begins with the AppleDouble signature
// 0x00051607. Reads the first four bytes of such names only; a file that
// cannot be read is not taken for one.
bool is_apple_double_companion(std::string_view name, const std::string& path);

}  // namespace kestrin::media
