// Operation records as the player reads them from a package script: a stream of arbitrary records,
// played whole and as a script delivered in small blocks (the player then keeps a window of it).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ferry::fuzz::Play(data, size, true);
  ferry::fuzz::Play(data, size, true, 16 + size % 97);
  return 0;
}
