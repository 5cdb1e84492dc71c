#pragma once
// Declares an external item by name and address; playing it changes nothing.
#include "engine/operation.h"

namespace ferry {

class TExternal final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
