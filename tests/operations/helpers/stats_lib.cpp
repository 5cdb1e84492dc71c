// A usage-statistics library for the statistics tests: every call is appended to "<library>.calls" as
// one line. With "<library>.fail" present both entries answer a failure; with "<library>.hang" present
// the first entry never returns.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HMODULE g_Module = nullptr;

std::wstring Beside(const wchar_t* suffix) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_Module, path, MAX_PATH);
  return std::wstring(path) + suffix;
}

bool Present(const wchar_t* suffix) { return GetFileAttributesW(Beside(suffix).c_str()) != INVALID_FILE_ATTRIBUTES; }

void Record(const std::wstring& line) {
  // Calls from two tasks at once meet here: the one that finds the file open waits its turn, so that no
  // line is lost.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 5000; ++tries) {
    file = CreateFileW(Beside(L".calls").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(1);
  }
  if (file == INVALID_HANDLE_VALUE) return;
  std::wstring text = line + L"\n";
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_Module = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) int WINAPI InitStatistic(const wchar_t* service, const wchar_t* id, DWORD major,
                                                          DWORD minor, DWORD build, DWORD release, DWORD a, DWORD b) {
  if (Present(L".hang")) Sleep(INFINITE);
  wchar_t numbers[64];
  swprintf(numbers, 64, L"%lu.%lu.%lu.%lu %lu %lu", major, minor, build, release, a, b);
  Record(std::wstring(L"init ") + service + L" " + id + L" " + numbers);
  return Present(L".fail") ? -5 : 0;
}

extern "C" __declspec(dllexport) int WINAPI RegisterProductInstallationCounter(const wchar_t* counterId,
                                                                               const wchar_t* counterName) {
  Record(std::wstring(L"counter ") + counterId + L" " + counterName);
  return Present(L".fail") ? -7 : 0;
}
