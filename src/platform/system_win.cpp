/*
 * Implements the process services on Win32: each function wraps one or two system calls and turns
 * their buffers and failures into std::wstring results, empty strings or -1. ShowTaskDialog looks
 * up the task dialog at run time and places it over the window MainWindow names. WinConsoleSink
 * picks its output handle once, when built, and with it UTF-16 console writes or UTF-8 byte writes
 * for every later Write.
 */
#include "platform/system.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <memory>

#include "foundation/console.h"
#include "foundation/text.h"
#include "platform/threading.h"

namespace ferry::platform {

std::vector<std::wstring> CommandLineArguments() {
  std::vector<std::wstring> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  // When the split fails the result is empty, without even the program path.
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
  // CommandLineToArgvW returns one block holding both the pointers and the strings; the strings
  // are copied out before it is freed.
  LocalFree(argv);
  return args;
}

std::wstring ModulePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result equal to the buffer size means the path was cut off, so the buffer doubles (260,
    // 520, 1040, ...) until the path fits with room to spare.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

OsVersion GetOsVersion() {
  // RtlGetVersion reports the real version whatever the manifest says.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  // Only when ntdll offers no RtlGetVersion, or it fails, does the manifest-dependent
  // GetVersionExW answer.
  if (!fn || fn(&info) != 0) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&info);
#pragma GCC diagnostic pop
  }
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

bool IsOsVersionAtLeast(unsigned major, unsigned minor) {
  OsVersion v = GetOsVersion();
  // Major first, then minor: 10.0 is at least 6.2 because 10 > 6, although 0 < 2.
  return v.major > major || (v.major == major && v.minor >= minor);
}

void ShowMessageBox(const std::wstring& caption, const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

namespace {
HRESULT CALLBACK CentreOverOwner(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR owner) {
  if (notification != TDN_CREATED) return S_OK;
  RECT over, own;
  GetWindowRect(reinterpret_cast<HWND>(owner), &over);
  GetWindowRect(dialog, &own);
  // Centres on the owner's midpoint: an owner from 100 to 900 and a dialog 400 wide give x = (100
  // + 900 - 400) / 2 = 300.
  int x = (over.left + over.right - (own.right - own.left)) / 2;
  int y = (over.top + over.bottom - (own.bottom - own.top)) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}
}  // namespace

int ShowTaskDialog(const std::wstring& caption, const std::wstring& heading, const std::wstring& text,
                   DialogIcon icon, bool yesNo) {
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  auto fn = comctl ? reinterpret_cast<TaskDialogIndirectFn>(
                         reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                   : nullptr;
  // Without TaskDialogIndirect in comctl32 no dialog is shown and the answer is -1.
  if (!fn) return -1;
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.pszWindowTitle = caption.c_str();
  config.pszMainInstruction = heading.c_str();
  config.pszContent = text.c_str();
  config.dwCommonButtons = yesNo ? (TDCBF_YES_BUTTON | TDCBF_NO_BUTTON) : TDCBF_OK_BUTTON;
  // Every question stands centred over the wizard, which it holds still until answered. The dialog is
  // placed on creation as well: Wine centres only the first one of a run over its owner.
  HWND owner = reinterpret_cast<HWND>(MainWindow());
  // A hidden or absent main window is no owner: the dialog then opens unowned, where the system
  // places it.
  if (owner && IsWindowVisible(owner)) {
    config.hwndParent = owner;
    config.dwFlags |= TDF_POSITION_RELATIVE_TO_WINDOW;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(owner);
    config.pfCallback = CentreOverOwner;
  }
  // The control that had the keyboard focus has it again afterwards (on the window's own thread).
  HWND focus = GetFocus();
  switch (icon) {
    case DialogIcon::Warning: config.pszMainIcon = TD_WARNING_ICON; break;
    case DialogIcon::Error: config.pszMainIcon = TD_ERROR_ICON; break;
    case DialogIcon::Information: config.pszMainIcon = TD_INFORMATION_ICON; break;
    default: break;
  }
  int button = -1;
  // The pressed button comes back as its id, IDOK, IDYES or IDNO, which are the 1, 6 and 7 of the
  // declaration.
  HRESULT shown = fn(&config, &button, nullptr, nullptr);
  if (focus && IsWindow(focus) && IsWindowVisible(focus)) SetFocus(focus);
  if (FAILED(shown)) return -1;
  return button;
}

namespace {

// Console output of a GUI-subsystem program: the handle it inherited (a pipe or file), or the console
// of the parent process. Text goes as UTF-16 to a real console, as UTF-8 to anything else.
class WinConsoleSink : public IConsoleSink {
 public:
  WinConsoleSink() {
    handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
    // A GUI-subsystem program has no standard output unless it was redirected; it then attaches to
    // the parent's console and opens that console's output buffer.
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
      if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        handle_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
      }
    }
    DWORD mode;
    // GetConsoleMode succeeds only on a console handle, so a pipe or file leaves console_ false.
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
  }
  bool Available() override { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void SetAttribute(int attribute) override {
    if (console_) SetConsoleTextAttribute(handle_, static_cast<WORD>(attribute));
  }
  void Write(std::wstring_view text) override {
    DWORD written;
    if (console_) {
      WriteConsoleW(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
      std::string s = ToUtf8(text);
      WriteFile(handle_, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
    }
  }

 private:
  HANDLE handle_ = nullptr;
  bool console_ = false;
};

}  // namespace

void InstallConsoleSink() { SetConsoleSink(std::make_shared<WinConsoleSink>()); }

void DebugOutput(const std::wstring& text) { OutputDebugStringW(text.c_str()); }

void TerminateOwnProcess(int exitCode) {
  // ExitProcess answers only a failed TerminateProcess, so the function never returns.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  ExitProcess(static_cast<UINT>(exitCode));  // not reached
}

std::wstring FullComputerName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, nullptr, &size);
  std::wstring name(size, L'\0');
  // The first call reports the needed length including the terminating null; the second sets size
  // to the length without it, and the resize drops the null.
  if (size == 0 || !GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, name.data(), &size)) return L"";
  name.resize(size);
  return name;
}

void OpenDocument(const std::wstring& path) {
  ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::wstring UserUILanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // The UI language id becomes a locale name such as "de-AT"; a failed conversion gives the empty
  // tag.
  if (!LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0)) return L"";
  return name;
}

}  // namespace ferry::platform
