#pragma once
// Plays its children under a retry policy: how often a failing child is tried, how long apart, and what happens when it fails for good.
#include "engine/operation.h"

namespace ferry {

class TRetry final : public IimReplayableOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
