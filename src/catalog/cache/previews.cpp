/*
 * Delivers one clip's playback preview, encoding it when its cache folder has none, and keeps
 * modification times current because eviction goes by them. A request runs from the clip record
 * through the checks to the encoder, then to eviction. A caller that already knows the file's path
 * can renew its age alone, without the store or an eviction.
 */
#include "catalog/cache/previews.hpp"

#include <system_error>

#include "catalog/records/clip_details.hpp"
#include "catalog/records/clip_records.hpp"
#include "core/errors.hpp"
#include "media/cache_files.hpp"
#include "media/identity.hpp"
#include "media/preview.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

namespace fs = std::filesystem;

// The preview stays usable when its time cannot be set; it only keeps its
// older place in the eviction order.
void touch(const fs::path& file) {
  std::error_code ignored;
  fs::last_write_time(file, fs::file_time_type::clock::now(), ignored);
}

}  // namespace

Previews::Previews(Store& store, std::filesystem::path data, media::ToolPaths tools, double time_limit_seconds,
                   CacheEviction& eviction)
    : store_(store),
      data_(std::move(data)),
      tools_(std::move(tools)),
      time_limit_seconds_(time_limit_seconds),
      eviction_(eviction) {}

std::string Previews::preview(const std::string& clip_id) {
  const Json clip = find_clip(store_, clip_id);
  const fs::path folder = clip_cache_folder(data_, clip);
  const Json metadata = decoded_column(clip.value("metadata", Json()), Json::object());
  if (!metadata.is_object() || metadata.empty()) throw InvalidInput("This clip has not been sampled yet.");

  const std::string source = clip.at("path").get<std::string>();
  std::error_code error;
  // A failed existence test also yields false, so the source is then checked as if there were no
  // preview.
  if (!fs::exists(folder / media::PREVIEW_FILE_NAME, error)) {
    // Encoding a file other than the one analysed would show the wrong clip.
    if (media::fingerprint(source).fingerprint != clip.at("fingerprint").get<std::string>())
      throw InvalidInput("Source changed. Rescan before creating a preview.");
  }
  const std::string preview =
      media::make_preview(tools_, source, platform::path_text_of(folder), metadata, time_limit_seconds_);
  // Touched before trimming, so that the file already counts as the newest when others are weighed
  // for eviction; passing it to `trim_previews` exempts it as well.
  touch(platform::filesystem_path(preview));
  eviction_.trim_previews(preview);
  return preview;
}

bool refresh_cached_preview(const std::filesystem::path& preview) {
  std::error_code error;
  if (!fs::is_regular_file(preview, error)) return false;
  auto size = fs::file_size(preview, error);
  // On failure `file_size` returns the largest possible value, not 0, so the size alone would let
  // an unreadable file pass.
  if (error || size == 0) return false;
  touch(preview);
  return true;
}

}  // namespace kestrin::catalog
