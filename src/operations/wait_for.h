#pragma once
// Waits until programs run or have ended, or tells whether one runs.
#include "engine/operation.h"

namespace ferry {

class TWaitFor final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
