#pragma once
// Plays its children under a description of their own and with undo recording switched on or off.
#include "engine/operation.h"

namespace ferry {

class TScenario final : public IimReplayableOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
