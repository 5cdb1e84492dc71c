#pragma once
// Registration of type libraries held in files or their resources.
#include "engine/operation.h"

namespace ferry {

class TTypeLibrary final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
