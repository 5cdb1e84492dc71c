#pragma once
// Opens a document or a web address with its default program.
#include "engine/operation.h"

namespace ferry {

class TURL final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
