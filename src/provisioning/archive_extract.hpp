#pragma once
// Unpacking of runtime archives (ZIP, and tar with any compression libarchive
// reads, such as .tar.zst and .tar.xz).
#include <string_view>

namespace kestrin::provisioning {

// Unpacks every member into `destination` (created with its parents),
// creating folders and replacing files that exist. Every member is tested
// before anything is written: one that would land outside the destination,
// or that is a symbolic or hard link (a link written by one member could
// carry a later one outside), or anything but a file or a folder, fails with
// ServiceFailure "Unsafe archive path". Members are streamed to disk. A file
// that is not a readable archive, or whose content breaks off or does not
// match its own records, fails with ServiceFailure naming it; file steps fail
// with IoFailure.
void extract(std::string_view archive, std::string_view destination);

}  // namespace kestrin::provisioning
