// A service program for the service tests: it reports running and stops when asked. Started with
// "-fail" on its command line it reports a failed start instead, as a service does whose
// configuration is broken.
#include <windows.h>

#include <cwchar>

namespace {

SERVICE_STATUS_HANDLE g_Status = nullptr;
HANDLE g_Stop = nullptr;

void Report(DWORD state, DWORD specificExitCode = 0) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWin32ExitCode = specificExitCode ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
  status.dwServiceSpecificExitCode = specificExitCode;
  status.dwWaitHint = state == SERVICE_START_PENDING ? 3000 : 0;
  SetServiceStatus(g_Status, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_Stop);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_Status = RegisterServiceCtrlHandlerExW(L"", Handler, nullptr);
  if (!g_Status) return;
  Report(SERVICE_START_PENDING);
  if (wcsstr(GetCommandLineW(), L" -fail")) {
    Report(SERVICE_STOPPED, 3);
    return;
  }
  g_Stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_Stop, INFINITE);
  Report(SERVICE_STOPPED);
}

}  // namespace

int wmain() {
  wchar_t name[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
