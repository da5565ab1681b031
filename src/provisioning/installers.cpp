/*
 * Puts FFmpeg and the model server into the workspace's runtime folder. Each installer looks for
 * its marker, takes the runtime's lock, looks again and only then works, so a second installer
 * finds the first one's result. An archive goes through download, extraction, a search for the
 * marker in what was unpacked, and a merge into the destination, with a provenance file written by
 * the callback given to the merge. FFmpeg may instead be linked from the system, at set-up or by
 * link_system_ffmpeg_when_missing. Failures leave as exceptions, for the caller to report.
 */
#include "provisioning/installers.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "core/errors.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/install_lock.hpp"
#include "platform/process.hpp"
#include "provisioning/archive_extract.hpp"
#include "provisioning/checksum_file.hpp"
#include "provisioning/download.hpp"
#include "provisioning/provenance.hpp"
#include "provisioning/runtime_layout.hpp"
#include "provisioning/system_tools.hpp"
#include "provisioning/tree_transfer.hpp"

namespace kestrin::provisioning {
namespace fs = std::filesystem;
namespace {

const char* const DOWNLOAD_PROVENANCE_FILE = "download-provenance.json";

net::HttpClient& client_of(const RuntimeInstall& install) {
  return install.http ? *install.http : net::system_http_client();
}

DownloadOptions download_options(const RuntimeInstall& install) {
  // Filled by position: the order must stay that of the fields of DownloadOptions (timeout, print,
  // http). A null client is passed on as it is, since download() picks the system's client itself.
  return DownloadOptions{install.archive_timeout, install.print, install.http};
}

// The installation lock of one runtime, taken once its marker was found
// missing; the caller looks at the marker again once it holds the lock.
std::unique_ptr<platform::FileLock> installation_lock(const RuntimeInstall& install, std::string_view file_stem,
                                                      std::string_view shown_name) {
  // The lock file lies in the runtime folder, so the folder must exist first. The stem keeps the
  // runtimes apart: "ollama" gives install-ollama.lock and "ffmpeg" gives install-ffmpeg.lock, so
  // the two installers can run side by side without waiting for each other.
  platform::create_folders(install.runtime);
  std::string lock = path_below(install.runtime, "install-" + std::string(file_stem) + ".lock");
  return platform::lock_file(lock, [&] { install.print(waiting_line(shown_name)); });
}

void remove_tree(const std::string& folder) {
  std::error_code error;
  // A folder that does not exist is no error here, so this can be called before the first
  // unpacking.
  fs::remove_all(platform::filesystem_path(folder), error);
  if (error) throw IoFailure("Could not remove " + folder + ": " + error.message());
}

// The archive's top folder: the first folder (in listing order) that holds
// the marker, such as ffmpeg-7.1-essentials_build for bin/ffmpeg.exe.
std::string folder_holding(const std::string& extracted, const std::string& marker) {
  for (const auto& entry : platform::list_folder(extracted)) {
    // Files beside the top folder, and folders without the marker, are passed over.
    if (entry.type != platform::EntryType::folder) continue;
    std::string top = path_below(extracted, entry.name);
    if (marker_present(path_below(top, marker))) return top;
  }
  throw ServiceFailure("The FFmpeg archive holds no " + marker + " in a top folder. Delete " + extracted +
                       " and the archive in the downloads folder, then try again.");
}

void ffmpeg_from_archive(const RuntimeInstall& install) {
  const ArchiveSource& source = install.sources.ffmpeg;
  const RuntimeLayout layout{install.runtime};
  // Fetched before the archive, so an attempt without a usable checksum ends before any large
  // download, even when the archive is already on disk.
  const std::string expected =
      fetch_expected_digest(source.checksum_url, source.url, install.checksum_timeout, client_of(install));
  const std::string archive = path_below(layout.downloads(), source.archive_name);
  const std::string digest = download(source.url, archive, expected, download_options(install));
  extract(archive, layout.ffmpeg_extracted());
  const std::string top = folder_holding(layout.ffmpeg_extracted(), source.marker);
  // Only the content of the top folder is merged, so its name, which may carry a version, does not
  // appear in the destination. Copying leaves the extracted tree in place.
  merge_tree(top, layout.ffmpeg(), Transfer::copy, source.marker, [&] {
    write_file_whole(path_below(layout.ffmpeg(), DOWNLOAD_PROVENANCE_FILE), download_provenance_text(source.url, digest));
  });
}

}  // namespace

std::string waiting_line(std::string_view runtime_name) {
  return "Waiting for another installation of " + std::string(runtime_name) + " into this workspace to finish";
}

void ollama(const RuntimeInstall& install) {
  const ArchiveSource& source = install.sources.ollama;
  const RuntimeLayout layout{install.runtime};
  // A quick look without the lock: an installed runtime costs no waiting and creates no files.
  if (marker_present(path_below(layout.ollama(), source.marker))) return;
  auto lock = installation_lock(install, "ollama", "Ollama");
  // Another process may have finished the installation while this one waited; without this second
  // look it would be done again.
  if (marker_present(path_below(layout.ollama(), source.marker))) return;

  const std::string archive = path_below(layout.downloads(), source.archive_name);
  download(source.url, archive, source.sha256, download_options(install));
  // Unpacked beside the destination first, so that a broken archive leaves
  // nothing behind in it.
  const std::string staging = layout.ollama() + ".unpacking";
  // An earlier attempt may have stopped half-way; its leftovers must not mix with the files
  // unpacked now.
  remove_tree(staging);
  extract(archive, staging);
  // Checked before the merge, so that an archive without the marker leaves the destination
  // untouched.
  if (!marker_present(path_below(staging, source.marker)))
    throw ServiceFailure("The model server archive " + archive + " holds no " + source.marker + ".");
  merge_tree(staging, layout.ollama(), Transfer::move, source.marker, [&] {
    write_file_whole(path_below(layout.ollama(), DOWNLOAD_PROVENANCE_FILE), download_provenance_text(source.url, source.sha256));
  });
  // The merge moved the files out; this clears what is left of the staging folder.
  remove_tree(staging);
  install.print("Ollama ready");
}

void ffmpeg(const RuntimeInstall& install) {
  const RuntimeLayout layout{install.runtime};
  const std::string marker = path_below(layout.ffmpeg(), install.sources.ffmpeg.marker);
  if (marker_present(marker)) return;
  // Held until the function returns, so it covers linking or unpacking as well as the marker
  // check.
  auto lock = installation_lock(install, "ffmpeg", "FFmpeg");
  if (marker_present(marker)) return;

  // When the sources allow the system's programs but they are not available, the archive is used
  // instead.
  if (install.sources.ffmpeg_from_system && system_ffmpeg_available()) {
    link_system_ffmpeg(layout.ffmpeg(), install.sources.ffmpeg.marker);
  } else {
    ffmpeg_from_archive(install);
  }
  install.print("FFmpeg ready");
}

bool link_system_ffmpeg_when_missing(const RuntimeInstall& install) {
  const RuntimeLayout layout{install.runtime};
  const std::string marker = path_below(layout.ffmpeg(), install.sources.ffmpeg.marker);
  // Decided before the lock is taken, so a start with nothing to link neither waits nor creates
  // the lock file.
  if (!install.sources.ffmpeg_from_system || marker_present(marker) || !system_ffmpeg_available()) return false;
  // The same stem as in ffmpeg(), so this linking and a full installation exclude each other.
  auto lock = installation_lock(install, "ffmpeg", "FFmpeg");
  // Another installer may have finished while this one waited.
  if (marker_present(marker)) return false;
  link_system_ffmpeg(layout.ffmpeg(), install.sources.ffmpeg.marker);
  install.print("FFmpeg ready");
  return true;
}

}  // namespace kestrin::provisioning
