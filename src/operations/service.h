#pragma once
// The service operation: installs, removes, starts, stops and restarts Windows services and waits for
// their states. Every change is recorded with the operation that brings the machine back: a service
// the setup created is removed, one it replaced or removed is registered again as it was, and one it
// started or stopped goes back to its former state.
#include "engine/operation.h"

namespace ferry {

class TService final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
