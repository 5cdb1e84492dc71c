/*
 * Copies a string to the clipboard as CF_UNICODETEXT in a movable global block; the block is freed
 * here only when the clipboard did not take it, and the clipboard is closed whenever it was
 * opened.
 */
#include "wizard/clipboard.h"

#include <cstring>

namespace ferry::wizard {

bool CopyToClipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  // Counts the terminating null too: a 3-character text copies 8 bytes.
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  bool done = false;
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = GlobalLock(memory)) {
      std::memcpy(target, text.c_str(), bytes);
      GlobalUnlock(memory);
      // From here the clipboard owns the memory.
      done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    }
    if (!done) GlobalFree(memory);
  }
  CloseClipboard();
  return done;
}

}  // namespace ferry::wizard
