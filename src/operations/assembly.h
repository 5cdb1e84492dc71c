#pragma once
// Installation of .NET assemblies into the global assembly cache, and their removal.
#include "engine/operation.h"

namespace ferry {

class TAssembly final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
