#pragma once
// The firewall operation: adds or removes the inbound allow rule of a program. Adding records the
// removal; a rule that was there before the setup ran is left alone and never removed by it.
#include "engine/operation.h"

namespace ferry {

class TFirewall final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
