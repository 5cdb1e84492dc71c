#pragma once
// Runs a program: hidden or shown, waited for, in the background, or as the logged-on user.
#include "engine/operation.h"

namespace ferry {

class TCmd final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
