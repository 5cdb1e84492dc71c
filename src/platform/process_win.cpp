/*
 * Starts and waits on other processes and finds running ones by their executable. Every handle
 * wait goes through WaitHandle, which cuts the wait into 50 ms slices when a WhileWaiting callback
 * is given, so the caller stays responsive. Exec and StartWithoutWindow share Start; ExecCaptured
 * builds its own pipe and turns the output into lines through TLineSplitter and DecodeOutput.
 * GetProcess is the lookup behind WaitForProgramm and CloseProgram, and both ask it to skip this
 * process and its parent.
 */
#include "platform/process.h"

#include <windows.h>
#include <exdisp.h>
#include <psapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/com_win.h"
#include "platform/command_line.h"
#include "platform/com_win.h"
#include "platform/os_error.h"

namespace ferry::platform {

namespace {

// Waits on one handle; with a callback the wait is cut into short slices so the callback runs in between.
DWORD WaitHandle(HANDLE handle, DWORD timeoutMs, const WhileWaiting& whileWaiting) {
  // Without a callback there is nothing to run between slices, so a single wait is enough.
  if (!whileWaiting) return WaitForSingleObject(handle, timeoutMs);
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD slice = 50;
    if (timeoutMs != INFINITE) {
      // Unsigned subtraction keeps the elapsed time right across a wrap of the tick count.
      DWORD passed = GetTickCount() - start;
      // A final zero wait reports whether the handle was signalled by the deadline. With a 120 ms
      // limit, it waits 50, 50 and 20 ms, running the callback after each slice, then checks once
      // more.
      if (passed >= timeoutMs) return WaitForSingleObject(handle, 0);
      slice = std::min<DWORD>(slice, timeoutMs - passed);
    }
    DWORD r = WaitForSingleObject(handle, slice);
    if (r != WAIT_TIMEOUT) return r;
    whileWaiting();
  }
}

}  // namespace

namespace {

PROCESS_INFORMATION Start(const std::wstring& program, const std::wstring& params, bool show, DWORD flags) {
  // CreateProcessW may write into the command-line buffer, so a mutable string is passed. Handles
  // are not inherited, and the caller owns both handles in the result.
  std::wstring commandLine = QuoteProgram(program);
  if (!params.empty()) commandLine += L" " + params;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = show ? SW_SHOWNORMAL : SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) {
    throw Error(Format(L"Unable to execute \"%s\" %s. Error : %d.",
                       {program, params, static_cast<unsigned long>(GetLastError())}));
  }
  return pi;
}

}  // namespace

namespace {

std::wstring DecodeOutput(const std::string& bytes) {
  // Bytes that convert under strict UTF-8 rules are taken as UTF-8, the rest as the OEM code page.
  // An empty line fails the strict check and comes back empty from the second branch.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) > 0)
    return FromUtf8(bytes);
  int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return text;
}

// Cuts what a program writes into lines; the last one may come without its line end.
class TLineSplitter {
 public:
  // Keeps only a reference to the callback, so the callback must outlive the splitter.
  explicit TLineSplitter(const std::function<void(const std::wstring&)>& onLine) : FOnLine(onLine) {}
  void Add(const char* data, size_t size) {
    FPending.append(data, size);
    // Each complete line is sent as soon as its '\n' arrives; the remainder waits for more data or
    // for Finish.
    for (size_t end; (end = FPending.find('\n')) != std::string::npos;) {
      Emit(FPending.substr(0, end));
      FPending.erase(0, end + 1);
    }
  }
  void Finish() {
    if (!FPending.empty()) Emit(FPending);
    FPending.clear();
  }

 private:
  void Emit(std::string line) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // Each line is decoded on its own, so lines in UTF-8 and in the OEM page may be mixed in one
    // output.
    if (FOnLine) FOnLine(DecodeOutput(line));
  }
  const std::function<void(const std::wstring&)>& FOnLine;
  std::string FPending;
};

}  // namespace

uint32_t ExecCaptured(const std::wstring& AProgramm, const std::wstring& AParams,
                      const std::function<void(const std::wstring&)>& onLine, const WhileWaiting& whileWaiting) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) RaiseLastOsError(Format(L"Unable to execute \"%s\"", {AProgramm}));
  UniqueHandle reader(readEnd), writer(writeEnd);
  // Only the write end passes to the child; the read end stays with this process alone.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // Standard input is the NUL device, so the program reads end of file at once. If NUL cannot be
  // opened, the child gets no input handle.
  UniqueFileHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, 0, nullptr));

  std::wstring commandLine = QuoteProgram(AProgramm);
  if (!AParams.empty()) commandLine += L" " + AParams;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = input ? input.get() : nullptr;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    throw Error(Format(L"Unable to execute \"%s\" %s. Error : %d.",
                       {AProgramm, AParams, static_cast<unsigned long>(GetLastError())}));
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  // While this copy stayed open, PeekNamedPipe could never fail, so the loop could stop only
  // through the process end.
  writer.reset();  // the pipe ends when the program and whatever it started have closed their ends

  // Polled rather than read to the end: a program that leaves a child behind holding the pipe would
  // otherwise keep the installation waiting after it has ended itself.
  TLineSplitter lines(onLine);
  char buffer[4096];
  for (bool ended = false;;) {
    DWORD available = 0;
    // Peeking never blocks, so the loop can notice the process end even while a descendant still
    // holds the pipe.
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;  // every writer is gone
    if (available > 0) {
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
      lines.Add(buffer, got);
      continue;
    }
    // The process end is noticed one round before the loop stops, so output written just before
    // the end is still read.
    if (ended) break;
    ended = WaitHandle(pi.hProcess, 50, whileWaiting) == WAIT_OBJECT_0;
  }
  lines.Finish();
  // Waits again because the loop may have stopped on a broken pipe or failed read while the
  // process was still running.
  WaitHandle(pi.hProcess, INFINITE, whileWaiting);
  DWORD code = 0;
  if (!GetExitCodeProcess(pi.hProcess, &code)) RaiseLastOsError(Format(L"Unable to execute \"%s\"", {AProgramm}));
  return code;
}

uint32_t StartWithoutWindow(const std::wstring& AProgramm, const std::wstring& AParams) {
  // The handles close on return; only the identifier is kept.
  PROCESS_INFORMATION pi = Start(AProgramm, AParams, false, CREATE_NO_WINDOW);
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  return pi.dwProcessId;
}

uint32_t Exec(const std::wstring& AProgramm, const std::wstring& AParams, bool AShow, bool AWait,
              bool AUnElevate, const WhileWaiting& whileWaiting) {
  if (AUnElevate) {
    // The shell route gives back no process, so AWait is ignored and 0 is returned.
    ShellExecuteFromExplorer(AProgramm, AParams, L"", L"", AShow ? c_ShowNormal : c_ShowHidden);
    return 0;
  }
  PROCESS_INFORMATION pi = Start(AProgramm, AParams, AShow, 0);
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  if (!AWait) return pi.dwProcessId;
  WaitHandle(pi.hProcess, INFINITE, whileWaiting);
  DWORD code = 0;
  if (!GetExitCodeProcess(pi.hProcess, &code)) RaiseLastOsError(Format(L"Unable to execute \"%s\"", {AProgramm}));
  return code;
}

void ShellExecuteFromExplorer(const std::wstring& AFile, const std::wstring& AParameters,
                              const std::wstring& ADirectory, const std::wstring& AOperation, int AShowCmd) {
  ComScope com;

  // Walks from the desktop shell window to its folder view and on to the shell's automation
  // object. ShellExecute then runs inside the desktop shell's process, and the program gets that
  // process's rights instead of ours. Each step raises through CheckHr when it fails.
  ComPtr<IShellWindows> windows;
  CheckHr(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.put_void()));
  VARIANT loc, empty;
  VariantInit(&loc);
  VariantInit(&empty);
  V_VT(&loc) = VT_I4;
  V_I4(&loc) = CSIDL_DESKTOP;
  long hwnd = 0;
  ComPtr<IDispatch> desktop;
  HRESULT hr = windows->FindWindowSW(&loc, &empty, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, desktop.put());
  // FindWindowSW reports "not found" as S_FALSE, which is a success code, so it is turned into a
  // failure here.
  if (hr == S_FALSE) hr = E_FAIL;  // no desktop shell window is running
  CheckHr(hr);
  ComPtr<IServiceProvider> provider;
  CheckHr(desktop->QueryInterface(IID_IServiceProvider, provider.put_void()));
  ComPtr<IShellBrowser> browser;
  CheckHr(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void()));
  ComPtr<IShellView> view;
  CheckHr(browser->QueryActiveShellView(view.put()));
  ComPtr<IDispatch> background;
  CheckHr(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.put_void()));
  ComPtr<IShellFolderViewDual> folderView;
  CheckHr(background->QueryInterface(IID_IShellFolderViewDual, folderView.put_void()));
  ComPtr<IDispatch> application;
  CheckHr(folderView->get_Application(application.put()));
  ComPtr<IShellDispatch2> shell;
  CheckHr(application->QueryInterface(IID_IShellDispatch2, shell.put_void()));

  Bstr file(AFile), params(AParameters), dir(ADirectory), verb(AOperation);
  VARIANT vParams = StringVariant(params), vDir = StringVariant(dir), vVerb = StringVariant(verb), vShow;
  VariantInit(&vShow);
  V_VT(&vShow) = VT_I4;
  V_I4(&vShow) = AShowCmd;
  CheckHr(shell->ShellExecute(file.get(), vParams, vDir, vVerb, vShow));
}

void WaitForProgramm(const std::wstring& APath, bool AWaitForExecute, uint32_t ATimeOut,
                     const WhileWaiting& whileWaiting) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool found = static_cast<bool>(GetProcess(APath, true));
    // The state is checked before the time limit, so a time-out of 0 still checks once.
    if (found == AWaitForExecute) return;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(ATimeOut)) {
      throw Error(Format(AWaitForExecute ? L"Process %s start timeout expired." : L"Process %s stop timeout expired.",
                         {APath}));
    }
    if (whileWaiting) whileWaiting();
    Sleep(100);
  }
}

bool WaitForProcess(uint32_t AProcessID, uint32_t ATimeOutMs, const WhileWaiting& whileWaiting) {
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, AProcessID));
  // A process that cannot be opened, because it is gone or denies the right, counts as ended. A
  // failed wait also counts as ended, since only WAIT_TIMEOUT gives false.
  if (!process) return true;
  return WaitHandle(process.get(), ATimeOutMs, whileWaiting) != WAIT_TIMEOUT;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

uint32_t GetParentProcessId() {
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  return 0;
}

std::wstring ModulePath(const UniqueHandle& process) {
  wchar_t buffer[MAX_PATH];
  // Returns 0 characters on failure, and a path longer than MAX_PATH is cut short.
  DWORD n = GetModuleFileNameExW(static_cast<HANDLE>(process.get()), nullptr, buffer, MAX_PATH);
  return std::wstring(buffer, n);
}

std::wstring ModulePathEx(const UniqueHandle& process) {
  wchar_t buffer[MAX_PATH];
  DWORD size = MAX_PATH;
  // `size` is the buffer length going in and the number of characters written coming out.
  if (!QueryFullProcessImageNameW(static_cast<HANDLE>(process.get()), 0, buffer, &size)) return L"";
  return std::wstring(buffer, size);
}

bool IsCritical(const UniqueHandle& process) {
  // Present from Windows 8.1 on only.
  using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Looked up once per process and kept in a function-static.
  static const Fn fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsProcessCritical")));
  BOOL critical = FALSE;
  return fn && fn(static_cast<HANDLE>(process.get()), &critical) && critical;
}

bool SetDebugPrevilegie() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &tp.Privileges[0].Luid)) return false;
  if (!AdjustTokenPrivileges(raw, FALSE, &tp, sizeof tp, nullptr, nullptr)) return false;
  // AdjustTokenPrivileges succeeds even when the token lacks the privilege, reporting that as
  // ERROR_NOT_ALL_ASSIGNED, so the last error decides.
  return GetLastError() == ERROR_SUCCESS;
}

UniqueHandle GetProcess(const std::wstring& APath, bool AIgnoreCurrent) {
  // Enabled so that more processes can be opened; the result is not checked, and processes that
  // still refuse are skipped.
  SetDebugPrevilegie();
  const DWORD self = GetCurrentProcessId();
  const DWORD parent = GetParentProcessId();
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return {};
  const std::wstring wanted = LowerCase(APath);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
    if (AIgnoreCurrent && (entry.th32ProcessID == self || entry.th32ProcessID == parent)) continue;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE,
                                     entry.th32ProcessID));
    if (!process) continue;
    std::wstring path = ModulePath(process);
    if (path.empty()) path = ModulePathEx(process);
    if (path.empty()) continue;
    std::wstring lower = LowerCase(path);
    size_t slash = lower.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? lower : lower.substr(slash + 1);
    // Matches the whole path or just the file name, so "setup.exe" finds that program in any
    // folder. The open handle passes to the caller.
    if (wanted == lower || wanted == name) return process;
  }
  return {};
}

namespace {
struct ActivateSearch {
  DWORD processId;
  bool found;
};
BOOL CALLBACK ActivateWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<ActivateSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) {
    PostMessageW(window, WM_SHOWWINDOW, 0, 0);
    SetForegroundWindow(window);
    FlashWindow(window, TRUE);
    search->found = true;
  }
  // Returning TRUE lets the enumeration go on, so every matching window is handled.
  return TRUE;
}
BOOL CALLBACK SendNull(HWND window, LPARAM) {
  DWORD_PTR result = 0;
  // Hung windows are skipped, and each window is given at most 100 ms.
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 100, &result);
  return TRUE;
}
}  // namespace

bool ActivateApp(const UniqueHandle& process) {
  ActivateSearch search{GetProcessId(static_cast<HANDLE>(process.get())), false};
  // GetProcessId gives 0 when the handle yields no identifier, which ends the search at once.
  if (!search.processId) return false;
  EnumWindows(ActivateWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

namespace {
BOOL CALLBACK CloseWindowOf(HWND window, LPARAM param) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(param)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}
}  // namespace

bool CloseProgram(const std::wstring& APath, uint32_t ATimeOutMs) {
  const ULONGLONG end = GetTickCount64() + ATimeOutMs;
  // A program may run more than once; each copy is asked in turn, and asked again while it stays.
  for (;;) {
    UniqueHandle process = GetProcess(APath, true);
    if (!process) return true;
    // The process check comes before the deadline check, so a program that has gone counts as
    // closed even after time runs out.
    if (GetTickCount64() >= end) return false;
    DWORD id = GetProcessId(static_cast<HANDLE>(process.get()));
    EnumWindows(CloseWindowOf, static_cast<LPARAM>(id));
    ULONGLONG now = GetTickCount64();
    // Waits at most a second per round, so a copy that ignores WM_CLOSE is asked again. With 2500
    // ms left, it waits 1000, then 1000, then 500.
    DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(end - now, 1000));
    // The handle may lack the right to wait on it: then the copy is looked for again after a pause.
    if (WaitForSingleObject(static_cast<HANDLE>(process.get()), wait) == WAIT_FAILED) Sleep(std::min<DWORD>(wait, 200));
  }
}

void Sends_WM_NULL() { EnumWindows(SendNull, 0); }

bool RefreshPolicy() {
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  // A result of MAX_PATH or more is the size needed, not a copied path.
  if (!n || n >= MAX_PATH) return false;
  // A full path, so that no planted copy from the program's folder is loaded.
  UniqueModule library(LoadLibraryW((std::wstring(system, n) + L"\\userenv.dll").c_str()));
  if (!library) return false;
  using Fn = BOOL(WINAPI*)(BOOL, DWORD);
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.get()), "RefreshPolicyEx")));
  if (!fn) return false;
  return fn(TRUE, 1 /* RP_FORCE */) != FALSE;
}

void RemoveFile(const std::wstring& path) {
  // Any failure to read the attributes, not only absence, makes this return without deleting.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (!DeleteFileW(path.c_str())) RaiseLastOsError(Format(L"Cannot delete the file \"%s\"", {path}));
}

}  // namespace ferry::platform
