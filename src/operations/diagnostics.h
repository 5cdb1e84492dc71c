#pragma once
// Adds an undo record given as text, so that it plays at uninstall or rollback.
#include "engine/operation.h"

namespace ferry {

class TDiagnostics final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
