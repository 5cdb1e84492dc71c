#pragma once
// The evaluation operation: computes a variable from text (a copy, a substring, a regular-expression
// group or a replacement), or sets a project variable while the setup is built.
#include "engine/operation.h"

namespace ferry {

class TEval final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
