#pragma once
// Plays its children once per item of one or more lists, with the items in the loop variables.
#include "engine/operation.h"

namespace ferry {

class TList final : public IimReplayableOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
