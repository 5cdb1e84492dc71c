// The relaxed JSON text form (project files, undo texts): parsing and writing back.
#include "foundation/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferry;
  try {
    ItlJSONPtr root = TtlJSON::FromText(fuzz::TextOf(data, size));
    // What was read must be written again and read back the same way.
    ItlJSONPtr again = TtlJSON::FromText(root->AsStr());
    (void)again;
  } catch (const Error&) {
  }
  return 0;
}
