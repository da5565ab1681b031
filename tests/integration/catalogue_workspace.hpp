#pragma once
// A workspace laid out before kestrin starts on it: the system's FFmpeg tools
// where the program looks for them, real clips, and their rows written
// through the catalogue; and the small waits the route tests share.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "catalog/catalogue.hpp"
#include "core/json.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/raw_http.hpp"

namespace kestrin::testing_support {

class CatalogueWorkspace {
 public:
  // Links ffmpeg and ffprobe into runtime/ffmpeg/bin and opens the catalogue.
  explicit CatalogueWorkspace(const TemporaryFolder& workspace);
  ~CatalogueWorkspace();

  // A real clip at footage/<relative>, registered and sampled; returns its row.
  Json add_clip(const std::string& relative, bool with_frames = false);
  // A statement on the database, through the catalogue's own connection.
  void execute(const std::string& sql, const catalog::sqlite::Parameters& parameters = {});
  // The clip cache folder of a row.
  std::string cache(const Json& row) const;

  std::string footage() const { return root_ + "/footage"; }
  std::string data() const { return root_ + "/data"; }
  std::string tool(const std::string& name) const { return root_ + "/runtime/ffmpeg/bin/" + name; }

  // Replaces ffmpeg by a wrapper that notes each start and waits until the
  // gate is opened before it runs the system's ffmpeg with the same
  // arguments; so a test can watch an encoding while it runs.
  void gate_ffmpeg();
  // Replaces ffmpeg by a script with this body.
  void replace_ffmpeg(const std::string& body);
  void open_gate() const;
  bool wait_for_ffmpeg_starts(size_t count) const;

  // The row of a clip as the database holds it now (readable while kestrin runs).
  Json row(const std::string& clip_id) const;

 private:
  std::string root_;
  std::unique_ptr<catalog::Catalogue> catalogue_;
};

// Polls until `done` holds for an answer, at most 30 seconds; returns the
// last answer.
RawResponse poll(const std::function<RawResponse()>& ask, const std::function<bool(const RawResponse&)>& done);

// GET /api/preview/<id> until the clip is no longer being encoded.
Json settled_preview_status(int port, const std::string& clip_id);

}  // namespace kestrin::testing_support
