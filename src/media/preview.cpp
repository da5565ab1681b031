/*
 * Makes a clip's short playback preview with FFmpeg and keeps it in the cache folder. A preview
 * already there is returned without a tool run; otherwise publish_by_rename runs the encoding on a
 * temporary file and moves the result into place. The command may run more than once, as
 * run_with_tone_mapping falls back to simpler mappings.
 */
#include "media/preview.hpp"

#include "core/errors.hpp"
#include "media/clip_metadata_fields.hpp"
#include "media/cache_files.hpp"
#include "media/media_files.hpp"
#include "platform/folders.hpp"
#include "media/picture_filters.hpp"
#include "media/tool_runner.hpp"
#include "media/path_text.hpp"

namespace kestrin::media {

std::string make_preview(const ToolPaths& tools, const std::string& clip, const std::string& cache,
                         const Json& metadata, double timeout_seconds) {
  const std::string final_file = join_path_text(cache, PREVIEW_FILE_NAME);
  if (file_present(final_file)) return final_file;
  // Read before the folder is created, so a missing stream index leaves nothing behind.
  const std::string map = "0:" + std::to_string(metadata_stream(metadata));
  platform::create_folders(cache);
  const std::string temporary = join_path_text(cache, TEMPORARY_PREVIEW_FILE_NAME);
  publish_by_rename(temporary, final_file, "Could not make the playback preview: the video tool wrote nothing.", [&] {
    // The decoder's threads are set before the input, the encoder's after it.
    ToolRun result = run_with_tone_mapping(
        metadata,
        [&](ToneMapping mapping) -> std::vector<std::string> {
          // Each attempt writes the same temporary, so -y is needed to overwrite what an earlier
          // one left.
          return {tools.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "0", "-threads", "2",
                  "-i", clip, "-t", "12", "-map", map, "-an", "-sn", "-vf", preview_filters(metadata, mapping),
                  "-c:v", "libx264", "-preset", "veryfast", "-crf", "25", "-pix_fmt", "yuv420p", "-threads", "2",
                  "-movflags", "+faststart", "-y", temporary};
        },
        timeout_seconds);
    // Throwing inside the callback makes publish_by_rename remove the partial file and pass this
    // error on.
    if (result.exit_code != 0) throw ServiceFailure(tool_error_text(result));
  });
  return final_file;
}

}  // namespace kestrin::media
