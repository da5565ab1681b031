// GET /api/health through the real binary: the model server's readiness and
// whether the workspace has its FFmpeg tool.
#include <gtest/gtest.h>

#include "local_ai/failure_messages.hpp"

#include <filesystem>

#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::testing_support {
namespace {

TEST(HealthRoute, ReportsLocalAiAndTheFfmpegTool) {
  ModelStandInProcess model(KESTRIN_MODEL_STAND_IN, {"--models", "gemma3:4b,embeddinggemma:latest,other:1b"});
  // A PATH without the system's FFmpeg, which start-up would link in.
  TemporaryFolder empty_path;
  KestrinInstance instance({"--no-window"},
                           {{"KESTRIN_MODEL_PORT", std::to_string(model.port())}, {"PATH", empty_path.text()}});
  EXPECT_EQ(to_json_text(http_get(instance.port(), "/api/health").json()),
            R"({"app": "Kestrin", "ai": {"ready": true, "missing": [], "models": ["embeddinggemma:latest", )"
            R"("gemma3:4b", "other:1b"]}, "ffmpeg": false})");

  instance.workspace().write("runtime/ffmpeg/bin/ffmpeg", "");
  model.control(Json{{"models", Json::array({"other:1b"})}});
  EXPECT_EQ(to_json_text(http_get(instance.port(), "/api/health").json()),
            R"({"app": "Kestrin", "ai": {"ready": false, "missing": ["gemma3:4b", "embeddinggemma"], )"
            R"("models": ["other:1b"]}, "ffmpeg": true})");

  // A reply that is not JSON is the reader's fault to report, not an outage.
  model.control(Json{{"fail", "not-json"}});
  RawResponse broken = http_get(instance.port(), "/api/health");
  EXPECT_EQ(broken.status, 400);
  EXPECT_TRUE(broken.json()["error"].is_string());

  model.stop();
  EXPECT_EQ(to_json_text(http_get(instance.port(), "/api/health").json()["ai"]),
            R"({"ready": false, "missing": ["gemma3:4b", "embeddinggemma"], )"
            R"("error": ")" + local_ai::unavailable_message() + R"("})");
}

}  // namespace
}  // namespace kestrin::testing_support
