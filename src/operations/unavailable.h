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


#undef FERRY_UNAVAILABLE_KIND

}  // namespace ferry
