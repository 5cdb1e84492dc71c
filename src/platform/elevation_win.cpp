/*
 * Starts the program elevated and hands it its arguments through a named pipe. RunElevated packs
 * the arguments and creates one outbound pipe instance under a random name that only
 * administrators and the system may open. It starts the program with the runas verb and the pipe's
 * name, checks that the client is that very process, writes the bytes and returns the exit code.
 * ReceiveArguments reads the pipe to its end and unpacks it. Waits on the pipe also watch the
 * started process, so a copy that exits early does not hang the caller.
 */
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <ntsecapi.h>

#include <cwchar>

#include "foundation/errors.h"
#include "platform/elevation.h"
#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace ferry::platform {

namespace {

const wchar_t c_PipePrefix[] = L"\\\\.\\pipe\\Ferry-";
// A command line is far shorter; a pipe that gives more is no setup's.
constexpr DWORD c_MostBytes = 1 << 20;

std::wstring NewPipeName() {
  unsigned char bytes[16];
  // Sixteen random bytes become 32 lower-case hex digits after the prefix, so the name cannot be
  // known in advance.
  if (!RtlGenRandom(bytes, sizeof bytes)) throw Error(L"The system gave no random number for the elevated setup.");
  std::wstring name = c_PipePrefix;
  wchar_t hex[3];
  for (unsigned char b : bytes) {
    // A buffer of three takes two digits and the terminator.
    std::swprintf(hex, 3, L"%02x", b);
    name += hex;
  }
  return name;
}

// Waits for the overlapped call of `event`, or for the process to end first (false).
bool WaitWhileAlive(HANDLE event, HANDLE process) {
  HANDLE both[] = {event, process};
  // Index zero is the event; if the process ends first, the wait yields the second index and so
  // false.
  return WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0;
}

class TSystemElevation : public IElevation {
 public:
  bool IsElevated() override {
    HANDLE token = nullptr;
    // A token that cannot be queried counts as not elevated.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    UniqueHandle owner(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) return false;
    return elevation.TokenIsElevated != 0;
  }

  std::optional<uint32_t> RunElevated(const std::wstring& program, const std::vector<std::wstring>& arguments) override {
    const std::string bytes = PackArguments(arguments);
    const std::wstring name = NewPipeName();
    // Only administrators and the system may open it: the elevated copy can, the user's other programs
    // cannot. The first instance is ours, so nobody else can have made one of that name before.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
      RaiseLastOsError();
    struct Free {
      PSECURITY_DESCRIPTOR d;
      ~Free() { LocalFree(d); }
    } release{descriptor};
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
    // The output buffer is sized to the whole command line, and remote clients are turned away.
    UniqueFileHandle pipe(CreateNamedPipeW(name.c_str(),
                                           PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                           PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                           static_cast<DWORD>(bytes.size()), 0, 0, &sa));
    if (!pipe) RaiseLastOsError(L"Cannot prepare the command line of the elevated setup");

    const std::wstring parameters = L"-" + std::wstring(c_ElevatedFromSwitch) + L"=" + name;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOCLOSEPROCESS keeps the process handle for the waits below, and NOASYNC lets the call
    // finish before it returns.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
      DWORD error = GetLastError();
      // A refused consent prompt arrives as ERROR_CANCELLED and answers nothing instead of
      // raising.
      if (error == ERROR_CANCELLED) return std::nullopt;
      RaiseOsError(error, L"Cannot start the setup with administrator rights");
    }
    if (!info.hProcess) throw Error(L"The setup started with administrator rights could not be followed.");
    UniqueHandle process(info.hProcess);

    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) RaiseLastOsError();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    // The connect is overlapped so that the wait for a client can be abandoned when the started
    // process exits without opening the pipe.
    bool connected = ConnectNamedPipe(pipe.get(), &overlapped) != 0;
    if (!connected) {
      DWORD error = GetLastError();
      // A client that connected before this call already counts as connected.
      if (error == ERROR_PIPE_CONNECTED) connected = true;
      else if (error == ERROR_IO_PENDING) connected = WaitWhileAlive(event.get(), process.get());
      // Pending overlapped work is cancelled before the OVERLAPPED on the stack goes away.
      if (!connected) CancelIo(pipe.get());
    }
    if (connected) {
      // The copy we started, and no other program that found the name, gets the command line.
      ULONG client = 0;
      if (!GetNamedPipeClientProcessId(pipe.get(), &client) || client != GetProcessId(process.get())) {
        DisconnectNamedPipe(pipe.get());
        throw Error(L"Another program opened the channel to the elevated setup; the setup stops.");
      }
      // The event is manual-reset and was signalled by the connect, so it is cleared before it
      // serves the write.
      ResetEvent(event.get());
      DWORD written = 0;
      bool done = WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &overlapped) != 0;
      if (!done && GetLastError() == ERROR_IO_PENDING && WaitWhileAlive(event.get(), process.get()))
        done = GetOverlappedResult(pipe.get(), &overlapped, &written, FALSE) != 0;
      if (!done) CancelIo(pipe.get());
      // Flushing waits until the client has read what was written.
      FlushFileBuffers(pipe.get());
    }
    // Closing this end lets the reader see the pipe break and stop. The exit code is then awaited
    // even when nothing was written.
    pipe.reset();
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) RaiseLastOsError();
    return code;
  }

  std::vector<std::wstring> ReceiveArguments(const std::wstring& name) override {
    if (name.compare(0, std::wcslen(c_PipePrefix), c_PipePrefix) != 0)
      throw Error(L"-" + std::wstring(c_ElevatedFromSwitch) + L" names no channel of a setup: \"" + name + L"\"");
    // Identification only: the program at the other end learns who reads, but cannot act as this process.
    UniqueFileHandle pipe(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) RaiseLastOsError(L"Cannot read the command line of the setup that asked for administrator rights");
    std::string bytes;
    char buffer[4096];
    for (;;) {
      DWORD read = 0;
      if (!ReadFile(pipe.get(), buffer, sizeof buffer, &read, nullptr)) {
        DWORD error = GetLastError();
        // A broken pipe is the writer closing its end, which is the normal end of the data.
        if (error == ERROR_BROKEN_PIPE) break;
        RaiseOsError(error, L"Cannot read the command line of the setup that asked for administrator rights");
      }
      if (read == 0) break;
      bytes.append(buffer, read);
      // Reading stops once more than c_MostBytes have arrived.
      if (bytes.size() > c_MostBytes) throw Error(L"The command line handed to the elevated setup is too long.");
    }
    return UnpackArguments(bytes);
  }
};

}  // namespace

IElevation& SystemElevation() {
  static TSystemElevation system;
  return system;
}

}  // namespace ferry::platform
