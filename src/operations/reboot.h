#pragma once
// The point of a scenario at which the machine must be restarted: the run stops there and goes on with
// the next operation after the reboot.
#include "engine/operation.h"

namespace ferry {

class TReboot final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  // The record has no payload.
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
