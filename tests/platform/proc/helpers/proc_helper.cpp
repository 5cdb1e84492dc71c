// Child process for the process tests: `exit N`, `sleep MS`, `instance NAME` (exit code 1 when it is the
// only instance), `parent` (exit code: the parent's process id),
// `touch FILE` (creates the file), `hold FILE MS` (keeps the file open
// without sharing for MS milliseconds), `-ElevatedFrom=PIPE` (the copy a run started elevated: reads its
// arguments from the pipe, writes all but the first into the file the first names, one a line in UTF-8,
// and ends with their number).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/elevation.h"
#include "platform/process.h"
#include "platform/single_instance.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) return 100;
  std::wstring mode = argv[1];
  if (mode == L"exit" && argc > 2) return _wtoi(argv[2]);
  const std::wstring elevated = L"-ElevatedFrom=";
  if (mode.rfind(elevated, 0) == 0) {
    try {
      std::vector<std::wstring> args = ferry::platform::Elevation().ReceiveArguments(mode.substr(elevated.size()));
      if (args.empty()) return 102;
      std::string text;
      for (size_t i = 1; i < args.size(); ++i) text += ferry::ToUtf8(args[i]) + "\n";
      HANDLE file = CreateFileW(args[0].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 101;
      DWORD written = 0;
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      CloseHandle(file);
      return static_cast<int>(args.size());
    } catch (const ferry::Error&) {
      return 103;
    }
  }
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
