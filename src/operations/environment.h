#pragma once
// The environment operation: sets, removes or edits as a semicolon-separated list an environment
// variable of the user (HKEY_CURRENT_USER\Environment) or, with Scope "Machine", of the machine
// (HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\Environment), records how to put
// it back with its kind, and tells the running programs about the change.
#include "engine/operation.h"

namespace ferry {

class TEnvironment final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
