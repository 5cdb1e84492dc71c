/*
 * Lists each system folder whose environment value names a different folder or is missing.
 */
#include "platform/system_folders.h"

#include "foundation/text.h"

namespace ferry::platform {

std::vector<TtlIgnoredValue> SystemFolderReplacements(
    const std::map<std::wstring, std::wstring>& ASystem,
    const std::map<std::wstring, std::optional<std::wstring>>& AEnvironment) {
  std::vector<TtlIgnoredValue> replaced;
  // Normalises for comparison: "C:\Windows\" and "c:\WINDOWS" both become "c:\windows"; a value
  // made only of backslashes stays itself rather than becoming empty.
  auto folder = [](const std::wstring& text) {
    std::wstring trimmed = TrimRight(text, L"\\");
    return LowerCase(trimmed.empty() ? text : trimmed);
  };
  for (const auto& [name, used] : ASystem) {
    if (used.empty()) continue;  // the system has no such folder here: nothing better to offer
    auto found = AEnvironment.find(name);
    std::optional<std::wstring> ignored = found == AEnvironment.end() ? std::nullopt : found->second;
    // A missing variable is always a replacement, recorded with an empty Ignored.
    if (ignored && folder(*ignored) == folder(used)) continue;
    replaced.push_back({name, ignored.value_or(L""), used});
  }
  return replaced;
}

}  // namespace ferry::platform
