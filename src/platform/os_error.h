#pragma once
// Turns a failed platform call into an error carrying the system's message text.
#include <cstdint>
#include <string>

namespace ferry::platform {

// The system's message text for an error code, without trailing line breaks.
std::wstring SystemErrorText(uint32_t code);
// The code of the last failed platform call on this thread.
uint32_t LastErrorCode();

// Raises an error: `context` (when not empty), ":\r\n" and the system's text for `code`.
[[noreturn]] void RaiseOsError(uint32_t code, const std::wstring& context = L"");
// The same for the last failed call.
[[noreturn]] void RaiseLastOsError(const std::wstring& context = L"");

}  // namespace ferry::platform
