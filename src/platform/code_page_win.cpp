/*
 * Connects the foundation's 8-bit text conversions to the system's ANSI code page, through two
 * Win32 converters handed to SetCodePage.
 */
#include "platform/code_page.h"

#include <windows.h>

#include <climits>

#include "foundation/code_page.h"

namespace ferry::platform {

namespace {

std::string SystemToAnsi(std::wstring_view text) {
  // Lengths travel as int, so empty texts and texts longer than INT_MAX give an empty result. The
  // first call only measures, and the second converts.
  if (text.empty() || text.size() > INT_MAX) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring SystemFromAnsi(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

void InstallCodePage() { SetCodePage(&SystemToAnsi, &SystemFromAnsi); }

}  // namespace ferry::platform
