#pragma once
// The installed Visual Studio editions and their folders, as variables.
#include "engine/operation.h"

namespace ferry {

class TVS final : public IimDataSource {
 public:
  void CollectData(ItlVariables& vars) override;
};

}  // namespace ferry
