#pragma once
// Creates a shell link; its undo removes the link, or puts back the link it replaced.
#include "engine/operation.h"

namespace ferry {

class TShortCut final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
