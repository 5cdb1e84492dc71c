#pragma once
// The registry operation: writes, reads, enumerates and removes registry values and keys. Every change
// is recorded with the operation that puts the registry back: a value or key that existed is written
// back with its old kind and bytes, and what the setup created is removed again.
#include <string>

#include "engine/operation.h"

namespace ferry {

class TRegistry final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

// Records the removal of the keys a write to `path` is about to create, outermost first, so that
// undoing removes them innermost first, each only when it is empty by then.
void RecordCreatedKeys(IimScenarioPlayer& player, const std::wstring& path);

}  // namespace ferry
