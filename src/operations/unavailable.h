#pragma once
// Operation kinds registered under their names before their implementations exist. Each one fails
// clearly, naming the kind, when a scenario compiles or executes it; nothing pretends to succeed.
// A kind's real implementation replaces its entry here.
#include <string>

#include "engine/operation.h"

namespace ferry {

class TUnavailableOperation : public virtual IimOperation {
 public:
  explicit TUnavailableOperation(std::wstring name) : FName(std::move(name)) {}
  void Execute(IimScenarioPlayer&) override { Unavailable(); }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override { Unavailable(); }

 protected:
  [[noreturn]] void Unavailable() const;
  std::wstring FName;
};

// A data source whose probing does not exist yet: asking it fails.
class TUnavailableDataSource : public IimDataSource {
 public:
  explicit TUnavailableDataSource(std::wstring name) : FSourceName(std::move(name)) {}
  void CollectData(ItlVariables&) override;

 private:
  std::wstring FSourceName;
};

// Kinds told at the end of a run; none of their operations can have run, so there is nothing to finish.
class TNothingToFinish : public IimSetupSteps {
 public:
  void OnFinish(IimScenarioPlayer&) override {}
};

#define FERRY_UNAVAILABLE_KIND(Class, Name) \
  class Class final : public TUnavailableOperation { \
   public: \
    Class() : TUnavailableOperation(Name) {} \
  };

FERRY_UNAVAILABLE_KIND(TAssembly, L"Assembly")
FERRY_UNAVAILABLE_KIND(TCertificate, L"Certificate")
FERRY_UNAVAILABLE_KIND(TShortCut, L"ShortCut")
FERRY_UNAVAILABLE_KIND(TCmd, L"Cmd")
FERRY_UNAVAILABLE_KIND(TFileType, L"FileType")
FERRY_UNAVAILABLE_KIND(TWaitFor, L"WaitFor")
FERRY_UNAVAILABLE_KIND(TModule, L"Module")
FERRY_UNAVAILABLE_KIND(TTypeLibrary, L"TypeLibrary")
FERRY_UNAVAILABLE_KIND(TList, L"List")
FERRY_UNAVAILABLE_KIND(TInput, L"Input")
FERRY_UNAVAILABLE_KIND(TThrow, L"Throw")
FERRY_UNAVAILABLE_KIND(TXML, L"XML")
FERRY_UNAVAILABLE_KIND(TEnvironment, L"Environment")
FERRY_UNAVAILABLE_KIND(TBrowserExtension, L"BrowserExtension")
FERRY_UNAVAILABLE_KIND(TJSON, L"JSON")
FERRY_UNAVAILABLE_KIND(TEval, L"Eval")
FERRY_UNAVAILABLE_KIND(TDiagnostics, L"Diagnostics")
FERRY_UNAVAILABLE_KIND(TExternal, L"External")
FERRY_UNAVAILABLE_KIND(TStage, L"Stage")
FERRY_UNAVAILABLE_KIND(TStatistics, L"Statistics")
FERRY_UNAVAILABLE_KIND(TURL, L"URL")
FERRY_UNAVAILABLE_KIND(TScenario, L"Scenario")
FERRY_UNAVAILABLE_KIND(TRetry, L"Retry")

#undef FERRY_UNAVAILABLE_KIND

class TIIS final : public TUnavailableOperation, public TUnavailableDataSource {
 public:
  TIIS() : TUnavailableOperation(L"IIS"), TUnavailableDataSource(L"IIS") {}
};

class TMSSQL final : public TUnavailableOperation, public TUnavailableDataSource {
 public:
  TMSSQL() : TUnavailableOperation(L"MSSQL"), TUnavailableDataSource(L"MSSQL") {}
};

// Probes Visual Studio installations; a data source only, not an operation.
class TVS final : public TUnavailableDataSource {
 public:
  TVS() : TUnavailableDataSource(L"VS") {}
};

}  // namespace ferry
