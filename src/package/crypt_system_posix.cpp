#include "package/crypt.h"

namespace ferry {

// No system provider here: the rebuilt derivation gives the same bytes.
TCryptResult OpenSystemProvider(uint32_t type, const std::wstring& name, TCryptProvider& out) {
  return OpenPortableProvider(type, name, out);
}

}  // namespace ferry
