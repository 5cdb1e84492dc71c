#pragma once
// The Copy buttons of the error and warnings pages.
#include <windows.h>

#include <string>

namespace ferry::wizard {

// Puts `text` on the clipboard as Unicode text; false when the clipboard is held by another program.
bool CopyToClipboard(HWND owner, const std::wstring& text);

}  // namespace ferry::wizard
