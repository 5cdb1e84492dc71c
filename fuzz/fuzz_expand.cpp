// Variable expansion: the first lines define variables (`name=value`), the rest is expanded.
#include "foundation/variables.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferry;
  std::wstring text = fuzz::TextOf(data, size);
  TtlVariables vars;
  size_t start = 0;
  for (int i = 0; i < 8; ++i) {
    size_t end = text.find(L'\n', start);
    size_t eq = text.find(L'=', start);
    if (end == std::wstring::npos || eq == std::wstring::npos || eq > end) break;
    vars.SetValue(text.substr(start, eq - start), Variant(text.substr(eq + 1, end - eq - 1)));
    start = end + 1;
  }
  try {
    vars.Expand(std::wstring_view(text).substr(start));
  } catch (const Error&) {
  }
  // Values refer to one another: reading each one expands it.
  vars.ForEach([&](const std::wstring& name, const std::wstring&) {
    try {
      vars.GetValue(name);
    } catch (const Error&) {
    }
  });
  return 0;
}
