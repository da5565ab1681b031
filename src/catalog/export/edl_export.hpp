#pragma once
// The selection as a CMX3600 edit decision list: a title, the frame count
// mode, then one cut per clip in timeline order (the whole clip from its own
// start timecode, or 00:00:00:00 where the file carries none, recorded from
// 01:00:00:00 on) with the file name in a `* FROM CLIP NAME:` comment.
#include <string>
#include <vector>

#include "catalog/export/export_clip.hpp"

namespace kestrin::catalog {

// InvalidInput for more than 999 clips, the most the event numbers count.
std::string edl_document(const std::vector<ExportClip>& clips, const std::string& name);

// The reel of a clip as the format allows it: up to 8 letters, digits or
// "_" of the file's own reel name, or "AX" (an auxiliary source) when the
// file names none.
std::string edl_reel(const ExportClip& clip);

}  // namespace kestrin::catalog
