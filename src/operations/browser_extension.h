#pragma once
// The browser-extension operation: registers an extension for Chrome or Edge through the browser's
// group-policy lists, or as an external extension when policy is not wanted or cannot be written, with
// its native-messaging host; and removes all of that again.
#include "engine/operation.h"

namespace ferry {

class TBrowserExtension final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
