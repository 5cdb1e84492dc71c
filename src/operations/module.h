#pragma once
// Self-registration of COM servers: libraries through the system's regsvr32, programs through their
// own /REGSERVER and /UNREGSERVER switches.
#include <string>

#include "engine/operation.h"
#include "foundation/variables.h"

namespace ferry {

class TModule final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

// Registers a library at once through the regsvr32 of its bitness; fails with "Failed to register the
// module with code <n>." or naming a file that is no library.
void RegSvr(ItlVariables& vars, const std::wstring& path);
// Unregisters a library at once; never fails.
void UnRegSvr(ItlVariables& vars, const std::wstring& path);

}  // namespace ferry
