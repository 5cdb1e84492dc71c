#pragma once
// Stops the run with an error, or shows a warning or a message to the user.
#include "engine/operation.h"

namespace ferry {

class TThrow final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
