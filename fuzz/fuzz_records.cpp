// Operation records as the player reads them from a package script: a stream of arbitrary records.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ferry::fuzz::Play(data, size, true);
  return 0;
}
