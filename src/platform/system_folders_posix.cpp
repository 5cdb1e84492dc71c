#include "platform/system_folders.h"
#include "foundation/errors.h"

namespace ferry::platform {

// Only the Windows program runs elevated; the native tools keep their environment.
void UseSystemFolders() {}

const std::vector<TtlIgnoredValue>& IgnoredEnvironmentValues() {
  static const std::vector<TtlIgnoredValue> none;
  return none;
}

}  // namespace ferry::platform

namespace ferry::platform {

TUserFolders CurrentUserFolders() { throw Error(L"Per-user folders exist only on Windows."); }

}  // namespace ferry::platform
