#pragma once
// Replacing a file that is in use so firmly that it can't even be renamed: the system does it at the
// next restart, before any program can hold the file again.
#include <string>

namespace ferry::platform {

// Renames `source` to `target` within a volume; with `replace` an existing target is replaced in the
// same step. Raises with the system's text on failure.
void MoveFileTo(const std::wstring& source, const std::wstring& target, bool replace);

// Registers `source` to take the place of `target` at the next restart; raises when the system refuses.
void ReplaceAtRestart(const std::wstring& source, const std::wstring& target);

}  // namespace ferry::platform
