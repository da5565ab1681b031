// The local AI preparation job: install what is missing, start or find the
// model server, download the models, and report readiness as the setup state.
#include <exception>
#include <utility>

#include "app/server.hpp"
#include "core/errors.hpp"
#include "local_ai/model_server.hpp"
#include "net/http_client.hpp"
#include "provisioning/installers.hpp"
#include "provisioning/model_pull.hpp"
#include "provisioning/model_server_start.hpp"
#include "provisioning/runtime_layout.hpp"

namespace kestrin::app {
namespace {

const char* const PREPARING = "Preparing local AI\u2026";
const char* const INSTALLING = "Downloading video tools and the local AI runtime\u2026";
const char* const DOWNLOADING_MODELS = "Downloading local AI models (several GB). You can keep browsing.";
const char* const READY = "Local AI ready";
const char* const NOT_READY = "Use Prepare local AI to download the required models.";
const char* const STOPPED = "Local AI preparation stopped as Kestrin quit. Use Prepare local AI to finish it.";

// What one run of the job needs, gathered beforehand so that the thread works from its own copy.
// The quit event is only pointed to, so the server must outlive the plan.
struct PreparationPlan {
  bool download = false;
  provisioning::RuntimeInstall install;
  provisioning::ModelServerLaunch launch;
  provisioning::PullOptions pulls;
};

PreparationPlan plan_for(const Server& server, bool download, provisioning::RuntimeSources sources) {
  const paths::Locations& locations = server.settings.locations;
  PreparationPlan plan;
  plan.download = download;
  plan.install.runtime = locations.runtime;
  plan.install.sources = std::move(sources);
  plan.launch.workspace = locations.workspace;
  plan.launch.address = server.local_ai.address();  // the server the client asks
  const std::string ollama_folder = provisioning::RuntimeLayout{locations.runtime}.ollama();
  // Reads the marker from plan.install.sources because the sources parameter has already been
  // moved from.
  plan.launch.program = provisioning::path_below(ollama_folder, plan.install.sources.ollama.marker);
  plan.pulls.address = server.local_ai.address();
  // Lets the server start and the model pulls give up once a quit is asked for. The install is
  // given no event here, so a quit during it takes effect in a later step.
  plan.launch.abandon_when = &server.setup.quit_event;
  plan.pulls.abandon_when = &server.setup.quit_event;
  return plan;
}

// Never lets a failure out: it becomes the setup state.
void run_preparation(Server& server, const PreparationPlan& plan) {
  SetupJob& setup = server.setup;
  try {
    // Without download nothing is installed or pulled: the job only sees to the server and asks
    // for its health, so it can end at once with NOT_READY.
    if (plan.download) {
      setup.set_state("running", INSTALLING);
      provisioning::ffmpeg(plan.install);
      provisioning::ollama(plan.install);
    }
    // An empty result leaves model_process as it was, so a process recorded by an earlier run is
    // not lost. The quit sequence ends the process kept here.
    if (auto started = provisioning::ensure_server(plan.launch)) setup.model_process = std::move(started);
    // Catches a quit that came while the steps above ran, before any model download begins. The
    // throw ends in the handler below and sets STOPPED.
    if (setup.quit_event.is_set()) throw net::Abandoned();
    if (plan.download) {
      setup.set_state("running", DOWNLOADING_MODELS);
      provisioning::pull(local_ai::VISION_MODEL, plan.pulls);
      provisioning::pull(local_ai::EMBED_MODEL, plan.pulls);
    }
    Json health = server.local_ai.health();
    // A health answer without "ready" counts as not ready.
    if (health.value("ready", false)) setup.set_state("complete", READY);
    else setup.set_state("failed", NOT_READY);
  } catch (const net::Abandoned&) {
    setup.set_state("failed", STOPPED);
  } catch (const std::exception& failure) {
    setup.set_state("failed", failure.what());
  }
}

}  // namespace

void Server::prepare(bool download) {
  // Held from the check until setup_thread is assigned, so two calls cannot both find no job
  // running.
  std::lock_guard guard(setup.lock);
  if (setup.setup_thread.alive()) throw InvalidInput("Local AI preparation is already running.");
  // Set before the thread starts, so it cannot overwrite a state that the job reports.
  setup.state = Json{{"state", "running"}, {"message", PREPARING}};
  PreparationPlan plan = plan_for(*this, download, setup.sources);
  setup.setup_thread = BackgroundTask::start([this, plan = std::move(plan)] { run_preparation(*this, plan); });
}

}  // namespace kestrin::app
