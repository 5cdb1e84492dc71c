// The uninstall log: records read backwards from the end, as an uninstallation plays them.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ferry::fuzz::Play(data, size, false);
  return 0;
}
