#pragma once
// Self-registration of COM servers: libraries through the system's regsvr32, programs through their
// own /REGSERVER and /UNREGSERVER switches.
#include "engine/operation.h"

namespace ferry {

class TModule final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
