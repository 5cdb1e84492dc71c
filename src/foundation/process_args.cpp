/*
 * Keeps the process arguments in one shared list that SetProcessArguments replaces under a lock,
 * and answers path, name and switch queries from it.
 */
#include "foundation/process_args.h"

#include <mutex>

#include "foundation/text.h"

namespace ferry {

namespace {
std::mutex g_lock;
std::vector<std::wstring> g_args;
}  // namespace

void SetProcessArguments(std::vector<std::wstring> args) {
  std::lock_guard guard(g_lock);
  g_args = std::move(args);
}

const std::vector<std::wstring>& ProcessArguments() { return g_args; }

std::wstring ProgramPath() { return g_args.empty() ? std::wstring() : g_args.front(); }

std::wstring ProgramName() {
  std::wstring path = ProgramPath();
  auto slash = path.find_last_of(L"\\/");
  // The folder is cut before the extension, so a dot in a folder name is ignored:
  // `C:\my.dir\setup.exe` gives `setup`.
  if (slash != std::wstring::npos) path.erase(0, slash + 1);
  auto dot = path.find_last_of(L'.');
  if (dot != std::wstring::npos) path.erase(dot);
  return path;
}

bool HasSwitch(std::wstring_view name) {
  for (size_t i = 1; i < g_args.size(); ++i) {
    const std::wstring& a = g_args[i];
    // The length check makes `-name` match but not `-names` or `-name=x`.
    if (a.size() == name.size() + 1 && (a[0] == L'-' || a[0] == L'/') && SameText(std::wstring_view(a).substr(1), name))
      return true;
  }
  return false;
}

}  // namespace ferry
