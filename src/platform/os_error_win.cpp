/*
 * Turns system error codes into message text and throws it as an Error, after the caller's context
 * when one is given.
 */
#include "platform/os_error.h"

#include <windows.h>

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry::platform {

std::wstring SystemErrorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocates the buffer itself, so it is freed with LocalFree.
  std::wstring text = n && buffer ? Trim(std::wstring_view(buffer, n)) : std::wstring();
  if (buffer) LocalFree(buffer);
  // A code with no system text still reads, for example, "System error 1234.".
  if (text.empty()) text = L"System error " + std::to_wstring(code) + L".";
  return text;
}

uint32_t LastErrorCode() { return GetLastError(); }

void RaiseOsError(uint32_t code, const std::wstring& context) {
  // Zero asks for GetLastError, read before any other call here can change it.
  if (code == 0) code = GetLastError();
  std::wstring text = SystemErrorText(code);
  throw Error(context.empty() ? text : context + L":\r\n" + text);
}

void RaiseLastOsError(const std::wstring& context) { RaiseOsError(GetLastError(), context); }

void CheckError(uint32_t code, const std::wstring& format) {
  if (code != 0) throw Error(Format(format, {static_cast<unsigned long>(code)}));
}

bool Check(bool condition, const std::wstring& message) {
  if (condition) return true;
  // A given message is thrown alone, without any system text.
  if (!message.empty()) throw Error(message);
  RaiseLastOsError();
}

}  // namespace ferry::platform
