#include "platform/file_replace.h"

#include "foundation/errors.h"

namespace ferry::platform {

void ReplaceAtRestart(const std::wstring&, const std::wstring& target) {
  throw Error(Format(L"The file \"%s\" is in use and can't be replaced on this system.", {target}));
}

}  // namespace ferry::platform
