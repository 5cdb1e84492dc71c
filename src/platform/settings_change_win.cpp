#include "platform/settings_change.h"

#include <windows.h>

namespace ferry::platform {

namespace {
constexpr UINT c_AnswerTimeoutMs = 5000;
}

void BroadcastEnvironmentChange() {
  DWORD_PTR result = 0;
  // Hung windows are skipped at once; every other window gets the time-out at most. The answer does
  // not matter: a program that misses the message still reads the registry when it next starts.
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                      SMTO_ABORTIFHUNG, c_AnswerTimeoutMs, &result);
}

}  // namespace ferry::platform
