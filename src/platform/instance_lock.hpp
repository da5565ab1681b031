#pragma once
// The single-instance rule: one lock per port, held from before the catalogue
// opens until the service has stopped.
#include <memory>

namespace kestrin::platform {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;  // releases the lock
};

// Takes the lock named after "Kestrin_<port>" without waiting. Fails with the
// ServiceFailure "Kestrin is already starting or quitting. Please try again
// shortly." when another process holds it. When the lock cannot be created for
// another reason, start-up goes on without it and nullptr is returned.
std::unique_ptr<InstanceLock> acquire_instance_lock(int port);

}  // namespace kestrin::platform
