#pragma once
// Registration of the product in the system's list of installed programs (`Install`, which also
// stores the copy of the setup program and runs its children) and its removal (`UnInstall`).
#include <mutex>
#include <optional>
#include <string>

#include "engine/operation.h"

namespace ferry {

class TInstall final : public IimOperation, public IimDataSource, public IimSetupSteps {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override {}
  void OnFinish(IimScenarioPlayer& player) override;
  void CollectData(ItlVariables& vars) override;

 private:
  // The entry written in this run; kept for OnFinish. The key path is kept rather than the variable
  // store, so that a run that ends early leaves nothing that a later run could reach after it is gone.
  std::optional<std::wstring> FRegPath;
  std::mutex FLock;
};

class TUnInstall final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

// The version the installed-programs entry shows: `FullVersion`, else Major.Minor.Build. The winget
// manifest declares the same text, so that the installed product is recognised by its version.
std::wstring DisplayVersionOf(ItlVariables& vars);
// The entry's `Language`: the variable `Language` (a Windows language identifier, decimal), else 1033
// (English, United States). Raises for a value that is no number.
int32_t LanguageOf(ItlVariables& vars);

// The installed-programs key named by the variable `CurrentRegPath`; raises when it names no product
// (an empty product ID would name the whole list).
std::wstring InstalledEntryPath(ItlVariables& vars);

}  // namespace ferry
