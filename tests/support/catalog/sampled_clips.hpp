#pragma once
// Clip rows as the scan leaves them, for real clip files, written through the
// catalogue's own connections so that everything observing them sees them.
#include <string>

#include "catalog/catalogue.hpp"
#include "core/json.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::testing_support {

struct SampledClipRequest {
  std::string path;  // the clip file
  std::string root;  // the scan root it lies below
  bool with_frames = false;  // extract the five frames into its cache folder
};

// The columns of a clip once analysed: its id, place and file state (size,
// modification time, fingerprint) as registration records them, the metadata
// probed with the tools, the frames when asked for, status "ready" and a
// model description.
Json sampled_clip_columns(const media::ToolPaths& tools, const std::string& data_folder,
                          const SampledClipRequest& request);

// Inserts a row of every column given.
void insert_clip_row(catalog::Catalogue& catalogue, const Json& row);

}  // namespace kestrin::testing_support
