#pragma once
// One wizard stage: it opens the stage, lets its inputs (the children) add their controls and waits for the user.
#include "engine/operation.h"

namespace ferry {

class TStage final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
