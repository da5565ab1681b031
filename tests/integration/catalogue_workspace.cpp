/*
 * Prepares the folder tree that a kestrin process works on and keeps a catalogue open over its
 * data folder, through which tests write rows and read them back. Clips are made as files first
 * and then entered as rows. ffmpeg can be exchanged for a script; the gated one reports its starts
 * in one file in the root folder and waits for another to appear. The functions at the end repeat
 * a request until its answer settles or the time is up.
 */
#include "catalogue_workspace.hpp"

#include <filesystem>
#include <fstream>

#include "media/tool_paths.hpp"
#include "support/catalog/sampled_clips.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"
#include "support/lib/stand_ins/shell_script.hpp"

namespace kestrin::testing_support {

namespace fs = std::filesystem;

CatalogueWorkspace::CatalogueWorkspace(const TemporaryFolder& workspace) : root_(workspace.text()) {
  // An empty name gives the tools' folder itself, with its closing slash.
  link_system_ffmpeg(tool(""));
  catalogue_ = std::make_unique<catalog::Catalogue>(data(), catalog::CatalogueTools{
                                                                nullptr, media::ToolPaths::in_workspace(root_)});
}

CatalogueWorkspace::~CatalogueWorkspace() = default;

Json CatalogueWorkspace::add_clip(const std::string& relative, bool with_frames) {
  const std::string path = footage() + "/" + relative;
  // The relative name may contain folders of its own, which have to exist before the clip is
  // written.
  fs::create_directories(fs::path(path).parent_path());
  make_clip(path);
  Json row = sampled_clip_columns(catalogue_->tools(), data(), {path, footage(), with_frames});
  insert_clip_row(*catalogue_, row);
  return row;
}

void CatalogueWorkspace::execute(const std::string& sql, const catalog::sqlite::Parameters& parameters) {
  catalogue_->connect(catalog::Access::write,
                      [&](catalog::sqlite::Connection& db) { db.execute(sql, parameters); });
}

std::string CatalogueWorkspace::cache(const Json& row) const { return catalogue_->cache(row).string(); }

void CatalogueWorkspace::gate_ffmpeg() {
  const std::string real = find_on_path("ffmpeg");
  // The script adds one line per start, then looks for the gate every 0.02 seconds. It also stops
  // waiting when the root folder is gone, so no script loops on after a test has removed its
  // workspace. exec puts ffmpeg in the place of the shell, so signals and the exit status are
  // those of ffmpeg itself.
  replace_ffmpeg("echo started >> " + single_quoted(root_ + "/ffmpeg.started") + "\nwhile [ ! -e " +
                 single_quoted(root_ + "/ffmpeg.gate") + " ] && [ -d " + single_quoted(root_) +
                 " ]; do /bin/sleep 0.02; done\nexec " + single_quoted(real) + " \"$@\"");
}

void CatalogueWorkspace::replace_ffmpeg(const std::string& body) {
  // The tool starts out as a link to the system's ffmpeg. Writing without removing it first would
  // go through the link to that program.
  fs::remove(tool("ffmpeg"));
  write_script(tool("ffmpeg"), body);
}

// The file stays in place, so later starts of the gated ffmpeg pass without waiting.
void CatalogueWorkspace::open_gate() const { std::ofstream(root_ + "/ffmpeg.gate") << "open\n"; }

// Counts all starts since the workspace was made, not those since the last call. A file that does
// not exist yet counts as none.
bool CatalogueWorkspace::wait_for_ffmpeg_starts(size_t count) const {
  return eventually([&] {
    std::ifstream in(root_ + "/ffmpeg.started");
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines >= count;
  }, std::chrono::seconds(30));
}

Json CatalogueWorkspace::row(const std::string& clip_id) const { return catalogue_->clip(clip_id); }

RawResponse poll(const std::function<RawResponse()>& ask, const std::function<bool(const RawResponse&)>& done) {
  RawResponse answer;
  // Each answer is stored before it is judged. When the time runs out the last one is returned
  // although done refused it, so callers still have to check what they get.
  eventually([&] { return done(answer = ask()); }, std::chrono::seconds(30));
  return answer;
}

Json settled_preview_status(int port, const std::string& clip_id) {
  // An answer other than 200 ends the wait as well, before its body is searched for "working".
  return poll([&] { return http_get(port, "/api/preview/" + clip_id); },
              [](const RawResponse& answer) { return answer.status != 200 || !answer.json()["working"].get<bool>(); })
      .json();
}

}  // namespace kestrin::testing_support
