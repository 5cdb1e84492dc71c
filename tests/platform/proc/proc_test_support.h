#pragma once
// Paths of the small programs built beside the test program.
#include <string>

#include "platform/system.h"

namespace ferry::test {

inline std::wstring TestFolder() {
  std::wstring self = platform::ModulePath();
  return self.substr(0, self.find_last_of(L"\\/"));
}
inline std::wstring Helper(const std::wstring& name) { return TestFolder() + L"\\" + name + L".exe"; }

}  // namespace ferry::test
