#pragma once
// Reports one installation event to a usage-statistics library, in the background; the library's
// failures are logged and never fail an installation.
#include <mutex>
#include <set>
#include <string>

#include "engine/operation.h"

namespace ferry {

class TStatistics final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;

 private:
  struct TCall;
  void Report(const TCall& call);
  std::mutex FLock;
  // Libraries initialised during this run, by lower-cased path.
  std::set<std::wstring> FInitializedLibs;
};

}  // namespace ferry
