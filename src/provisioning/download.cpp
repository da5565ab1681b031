/*
 * Brings a file from an address to disk and computes its digest. download() skips the fetch when
 * the target exists; otherwise fetch_into streams blocks into a ".part" file, which is renamed to
 * the target once it is complete and closed. Either way file_sha256 then reads the target back
 * from disk, so a file kept from an earlier run is checked like a new one.
 */
#include "provisioning/download.hpp"

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "core/errors.hpp"
#include "core/hash.hpp"
#include "net/http_reading.hpp"
#include "platform/conventions.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/output_file.hpp"

namespace kestrin::provisioning {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t HASH_BLOCK_SIZE = 1u << 20;

// Fetches the address into the partial file. Failures of the file are caught
// inside the client's callbacks (they must not unwind through the transport)
// and raised once it has returned.
void fetch_into(const std::string& url, const std::string& partial, const std::string& name,
                const DownloadOptions& options) {
  net::Request request;
  request.url = url;
  request.timeout = options.timeout;
  request.follow_redirects = true;
  request.use_system_proxy = true;

  // Shared by the two callbacks: on_start opens the file, on_block writes to it, and the first
  // failure of either is kept here until the transport has returned.
  std::unique_ptr<platform::OutputFile> file;
  std::exception_ptr failure;
  std::uint64_t received = 0;
  auto on_start = [&] {
    try {
      file = platform::create_output_file(partial);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  auto on_block = [&](std::string_view block) {
    // Opening the file may have failed, which leaves `file` null; returning false asks the client
    // to stop.
    if (failure) return false;
    try {
      file->write(block);
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
    received += block.size();
    // Exact multiples only: with full blocks of 8 MiB a line comes at every 16th block, and
    // 134217728 >> 20 gives 128 MiB. A shorter last block normally prints nothing.
    if (received % PROGRESS_STEP == 0) options.print("  " + name + ": " + std::to_string(received >> 20) + " MiB");
    return true;
  };
  net::HttpClient& client = options.http ? *options.http : net::system_http_client();
  net::Response response;
  try {
    response = net::fetch_blocks(request, DOWNLOAD_BLOCK_SIZE, on_start, on_block, client);
  } catch (const IoFailure& transport) {
    // Stopping from a callback may surface as a transport failure as well; the file's own failure
    // is the cause, so it goes first.
    if (failure) std::rethrow_exception(failure);
    throw unreachable_failure(name, url, transport.what());
  }
  // Needed when the fetch returned normally although a callback had failed, for instance on
  // opening the file for an empty body.
  if (failure) std::rethrow_exception(failure);
  if (!net::is_success_status(response.status))
    throw IoFailure("The download of " + url + " failed: the server answered with status " +
                    std::to_string(response.status) + ".");
  // Closed before the caller renames the file, so that a failure on closing is raised while the
  // target does not exist yet.
  file->close();
}

}  // namespace

IoFailure unreachable_failure(std::string_view what, std::string_view url, std::string_view transport_text) {
  std::string reason(transport_text);
  // The text becomes a sentence followed by another: "timed out" turns into "timed out.", while an
  // empty text stays empty.
  if (!reason.empty() && reason.back() != '.') reason += '.';
  return IoFailure("Could not download " + std::string(what) + " from " + std::string(url) + ": " + reason +
                   " Check that this computer is online (and its proxy, if it uses one), then run " +
                   platform::setup_command() + " or Prepare local AI again; what was already downloaded is kept.");
}

std::string download(const std::string& url, const std::string& target, const std::string& expected,
                     const DownloadOptions& options) {
  const fs::path target_path = platform::filesystem_path(target);
  platform::create_folders(platform::path_text_of(target_path.parent_path()));
  std::error_code error;
  if (!fs::exists(target_path, error)) {
    const std::string name = platform::path_text_of(target_path.filename());
    const std::string partial = target + ".part";
    options.print("Downloading " + name);
    fetch_into(url, partial, name, options);
    fs::rename(platform::filesystem_path(partial), target_path, error);
    if (error) throw IoFailure("Could not move " + partial + " to " + target + ": " + error.message());
  }
  std::string digest = file_sha256(target);
  if (!expected.empty() && expected != digest) throw ServiceFailure("Checksum mismatch for " + target);
  return digest;
}

std::string file_sha256(std::string_view path_text) {
  std::ifstream in(platform::filesystem_path(path_text), std::ios::binary);
  if (!in) throw IoFailure("Could not read " + std::string(path_text) + ".");
  Sha256 hash;
  std::vector<char> block(HASH_BLOCK_SIZE);
  // The last read usually falls short and sets the end and fail flags, yet gcount() still tells
  // how much arrived, so it is hashed before the loop ends. A file of 2.5 MiB is read as 1, 1 and
  // 0.5 MiB; an empty one gives a single read of 0 bytes. Only bad() means a real read error.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.bad()) throw IoFailure("Could not read " + std::string(path_text) + ".");
    hash.update(block.data(), static_cast<size_t>(in.gcount()));
  }
  return hash.hex_digest();
}

}  // namespace kestrin::provisioning
