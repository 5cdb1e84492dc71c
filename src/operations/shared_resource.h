#pragma once
// A block of operations shared by several products of one company: a counter in the shared-component
// list decides whether the block runs (the first product to install it, the last one to remove it).
#include "engine/operation.h"

namespace ferry {

class TSharedResource final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
