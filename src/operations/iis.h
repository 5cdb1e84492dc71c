#pragma once
// The IIS operation: publishes an installed folder as an application of the local web server, with
// its application pool, and removes it again. As a data source it tells whether the web server is
// installed and where its root folder is.
#include "engine/operation.h"

namespace ferry {

class TIIS final : public IimOperation, public IimDataSource {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
  void CollectData(ItlVariables& vars) override;
};

}  // namespace ferry
