#pragma once
// The JSON operation: a registered path operation that changes nothing. Its records compile to an
// empty payload and play without effect, so that projects naming it build and run.
#include "engine/operation.h"
#include "operations/file.h"

namespace ferry {

class TJSON final : public TPathBase, public IimPathOperation {
 public:
  bool ExistPath(const std::wstring&) override { return true; }
  void CreatePath(const std::wstring&) override {}
  void Execute(IimScenarioPlayer&) override {}
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

}  // namespace ferry
