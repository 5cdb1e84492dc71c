#pragma once
// The file-type operation: registers a file extension for the product's program and removes it again.
// Several products of one family may register the same extension; their ordered list decides who
// opens it. The undo record gives the extension back to the program that opened it before.
#include "engine/operation.h"

namespace ferry {

class TFileType final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
