#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "local_ai/client.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::local_ai {

// A test with a model-server stand-in of its own.
class StandInTest : public testing::Test {
 protected:
  // Calling it again replaces the process: the new one is constructed before the old one is
  // destroyed.
  void start(const std::vector<std::string>& arguments = {}) {
    stand_in_ = std::make_unique<testing_support::ModelStandInProcess>(KESTRIN_MODEL_STAND_IN, arguments);
  }
  // A derived fixture that overrides this must call it before using stand_in() or client().
  void SetUp() override { start(); }

  testing_support::ModelStandInProcess& stand_in() { return *stand_in_; }
  Client client(ClientTimeouts timeouts = {}) const { return Client(stand_in_->address(), timeouts); }
  std::vector<Json> requests_to(const std::string& path) const {
    std::vector<Json> found;
    for (auto& request : stand_in_->requests())
      if (request["path"] == path) found.push_back(request);
    return found;
  }

 private:
  std::unique_ptr<testing_support::ModelStandInProcess> stand_in_;
};

}  // namespace kestrin::local_ai
