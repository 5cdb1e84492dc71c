// A program for the command tests. `args_echo FILE CODE [ARG...]` writes each ARG on a line of its own
// to FILE (UTF-8), one line to its standard output and one to its standard error, and ends with CODE.
// `args_echo sleep MS` sleeps that long.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 3) return 100;
  if (std::wstring(argv[1]) == L"sleep") {
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 101;
  for (int i = 3; i < argc; ++i) {
    std::wstring line = std::wstring(argv[i]) + L"\n";
    int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  CloseHandle(file);
  std::printf("to the output\n");
  std::fflush(stdout);
  std::fprintf(stderr, "to the error output\r\n");
  return _wtoi(argv[2]);
}
