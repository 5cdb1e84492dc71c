#include "platform/os_error.h"

#include <windows.h>

#include "foundation/errors.h"

namespace ferry::platform {

std::wstring SystemErrorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) text = L"System error " + std::to_wstring(code) + L".";
  return text;
}

uint32_t LastErrorCode() { return GetLastError(); }

void RaiseOsError(uint32_t code, const std::wstring& context) {
  std::wstring text = SystemErrorText(code);
  throw Error(context.empty() ? text : context + L":\r\n" + text);
}

void RaiseLastOsError(const std::wstring& context) { RaiseOsError(GetLastError(), context); }

}  // namespace ferry::platform
