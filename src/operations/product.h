#pragma once
// Questions about another installed product: whether it exists, its version, folder and setup
// program, and whether this package may update it. The answer goes to a variable.
#include "engine/operation.h"

namespace ferry {

class TProduct final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
