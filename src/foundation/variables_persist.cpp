#include "foundation/errors.h"
#include "foundation/stream.h"
#include "foundation/variables.h"

namespace ferry {

// Not under the store's lock: saving and loading happen while no other thread writes.
void TtlVariables::Save(ItlStream& stream) {
  stream.WriteInt(static_cast<int32_t>(FVariables.size()));
  for (const auto& [key, value] : FVariables) {
    stream.WriteWideStr(key);
    stream.WriteWideStr(value);
  }
}

// Adds to and overrides what is there. A stream that ends early raises its own read error and
// leaves the variables read so far in place.
void TtlVariables::Load(ItlStream& stream) {
  int32_t count = stream.ReadInt();
  for (int32_t i = 0; i < count; ++i) {
    std::wstring name = stream.ReadWideStr();
    std::wstring value = stream.ReadWideStr();
    SetValue(name, Variant(value));
  }
}

}  // namespace ferry
