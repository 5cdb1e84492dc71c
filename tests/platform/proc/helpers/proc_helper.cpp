// Child process for the process tests: `exit N`, `sleep MS`, `instance NAME` (exit code 1 when it is the
// only instance), `parent` (exit code: the parent's process id),
// `touch FILE` (creates the file), `hold FILE MS` (keeps the file open
// without sharing for MS milliseconds).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/process.h"
#include "platform/single_instance.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) return 100;
  std::wstring mode = argv[1];
  if (mode == L"exit" && argc > 2) return _wtoi(argv[2]);
  if (mode == L"sleep" && argc > 2) {
    Sleep(_wtoi(argv[2]));
    return 0;
  }
  if (mode == L"instance" && argc > 2) return ferry::platform::CheckSingleInstance(argv[2]) ? 1 : 0;
  if (mode == L"touch" && argc > 2) {
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 101;
    CloseHandle(file);
    return 0;
  }
  if (mode == L"parent") return static_cast<int>(ferry::platform::GetParentProcessId());
  if (mode == L"hold" && argc > 3) {
    HANDLE file = CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 101;
    Sleep(_wtoi(argv[3]));
    CloseHandle(file);
    return 0;
  }
  return 100;
}
