#pragma once
// Unpacking of runtime archives (ZIP, and tar with any compression libarchive
// reads, such as .tar.zst and .tar.xz).
#include <string_view>

namespace kestrin::provisioning {

// Unpacks every member into `destination` (created with its parents),
// creating folders and replacing files that exist. Every member is tested
// before anything is written: one that would land outside the destination, a
// hard link, anything but a file, a folder or a symbolic link, and a symbolic
// link whose target is not a plain name in its own folder or below it, fails
// with ServiceFailure "Unsafe archive path". Symbolic links (the model
// server's libraries carry some) are made last, so that no member is written
// through one, and a member placed below a link of the same archive is
// refused. Members are streamed to disk. A file
// that is not a readable archive, or whose content breaks off or does not
// match its own records, fails with ServiceFailure naming it; file steps fail
// with IoFailure.
void extract(std::string_view archive, std::string_view destination);

}  // namespace kestrin::provisioning
