#pragma once
// One control of the wizard stage being built. Compiling an input also adds its switch to the setup's
// command-line help text.
#include <string>

#include "engine/operation.h"

namespace ferry {

class TInput final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

// `description` broken at spaces into lines of at most `maxLength` characters, each after `prefix` and
// ending with CR LF; trailing white space removed. A word longer than a line is cut.
std::wstring FormatDescription(const std::wstring& prefix, std::wstring description, size_t maxLength);

}  // namespace ferry
