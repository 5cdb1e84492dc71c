#pragma once
// The environment operation: sets, removes or edits as a semicolon-separated list a user environment
// variable (a value under HKEY_CURRENT_USER\Environment), records how to put it back, and tells the
// running programs about the change.
#include "engine/operation.h"

namespace ferry {

class TEnvironment final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
