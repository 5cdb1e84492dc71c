// The saved configuration of an installation: the variable set written before a reboot, and the
// name/value pairs of the product's configuration file, whose unnamed entry is the encrypted password.
#include "foundation/variables.h"
#include "fuzz_support.h"
#include "package/crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferry;
  ItlStreamPtr s = fuzz::StreamOf(data, size);
  try {
    TtlVariables context;
    context.Load(*s);
  } catch (const Error&) {
  }
  s->SetPos(0);
  try {
    TtlVariables restored;
    while (s->RemainSize() > 0) {
      std::wstring name = s->ReadWideStr();
      std::wstring value = s->ReadWideStr();
      if (!name.empty()) {
        restored.SetValue(name, Variant(value));
        continue;
      }
      std::wstring password;
      DoDualDecrypt(value, L"{6E1B2C3D-4F50-4A61-8B72-9C83D4E5F601}", password);
    }
  } catch (const Error&) {
  }
  return 0;
}
