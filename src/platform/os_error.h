#pragma once
// Turns a failed platform call into an error carrying the system's message text.
#include <cstdint>
#include <string>

namespace ferry::platform {

// The system's message text for an error code (language neutral), without surrounding blanks and line breaks.
std::wstring SystemErrorText(uint32_t code);
// The code of the last failed platform call on this thread.
uint32_t LastErrorCode();

// Raises an error: `context` (when not empty), ":\r\n" and the system's text for `code`; the system's text
// alone when `context` is empty. Code 0 stands for the last failed call on this thread.
[[noreturn]] void RaiseOsError(uint32_t code, const std::wstring& context = L"");
// The same for the last failed call.
[[noreturn]] void RaiseLastOsError(const std::wstring& context = L"");

// Code not 0: raises an error whose text is `format` with the code put in for %d.
void CheckError(uint32_t code, const std::wstring& format);

// Returns `value` when it is not zero (or not null); else raises the last failed call's error with `message`.
template <typename T>
T Check(T value, const std::wstring& message) {
  if (!value) RaiseLastOsError(message);
  return value;
}
// A false condition raises `message` alone, or the last failed call's error when `message` is empty.
bool Check(bool condition, const std::wstring& message);

}  // namespace ferry::platform
