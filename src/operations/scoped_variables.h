#pragma once
// Variables a container operation sets for the time its children play. They go back to what they
// were before, also when a child fails, so that an inner container does not cut short the policy of
// the one around it.
#include <string>
#include <utility>
#include <vector>

#include "foundation/variables.h"

namespace ferry {

class TScopedVariables {
 public:
  explicit TScopedVariables(ItlVariables& vars) : FVars(vars) {}
  TScopedVariables(const TScopedVariables&) = delete;
  TScopedVariables& operator=(const TScopedVariables&) = delete;
  ~TScopedVariables() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) FVars.SetValue(it->first, it->second);
  }
  // `fallback` is what the variable goes back to when it was not set before.
  void Set(const std::wstring& name, const Variant& value, const Variant& fallback) {
    FSaved.emplace_back(name, FVars.GetValueDef(name, fallback, false));
    FVars.SetValue(name, value);
  }

 private:
  ItlVariables& FVars;
  std::vector<std::pair<std::wstring, Variant>> FSaved;
};

}  // namespace ferry
