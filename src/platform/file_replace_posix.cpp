/*
 * Moves files with std::filesystem::rename; replacement at restart has no counterpart here, so it
 * always raises with the target's name.
 */
#include "platform/file_replace.h"

#include <filesystem>

#include "foundation/errors.h"

namespace ferry::platform {

void MoveFileTo(const std::wstring& source, const std::wstring& target, bool replace) {
  std::error_code ec;
  // Without replace an existing target is refused first, because rename would overwrite it; a
  // failed existence check counts as no target.
  if (!replace && std::filesystem::exists(target, ec))
    throw Error(Format(L"Unable to move the file \"%s\" to \"%s\": the target exists.", {source, target}));
  std::filesystem::rename(source, target, ec);
  if (ec) throw Error(Format(L"Unable to move the file \"%s\" to \"%s\".", {source, target}));
}

void ReplaceAtRestart(const std::wstring&, const std::wstring& target) {
  throw Error(Format(L"The file \"%s\" is in use and can't be replaced on this system.", {target}));
}

}  // namespace ferry::platform
