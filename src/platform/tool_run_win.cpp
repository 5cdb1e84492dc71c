/*
 * Runs a tool with CreateProcessW, its standard input and its output on two anonymous pipes, then
 * waits for its exit code. FindTool looks for the name plus ".exe" beside this program and then
 * with SearchPathW.
 */
#include "platform/tool_run.h"

#include <windows.h>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/command_line.h"
#include "platform/os_error.h"
#include "platform/system.h"
#include "platform/unique_handle.h"

namespace ferry::platform {

TToolResult RunTool(const std::wstring& program, const std::vector<std::wstring>& arguments, const std::string& input) {
  // Both pipes are created inheritable; the parent's ends lose that flag just after.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) RaiseLastOsError(Format(L"Unable to run \"%s\"", {program}));
  UniqueHandle inReader(inRead), inWriter(inWrite);
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) RaiseLastOsError(Format(L"Unable to run \"%s\"", {program}));
  UniqueHandle outReader(outRead), outWriter(outWrite);
  // Only the tool's ends are inherited.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = BuildCommandLine(program, arguments);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = outWrite;
  PROCESS_INFORMATION pi{};
  // Inheritance TRUE passes the tool its pipe ends; CREATE_NO_WINDOW keeps a console tool from
  // opening a window.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &si, &pi))
    RaiseLastOsError(Format(L"Unable to run \"%s\"", {program}));
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  inReader.reset();
  // The parent closes the tool's ends, so ReadFile fails once the tool exits and closes its
  // writer, which ends the read loop.
  outWriter.reset();

  // The input is a line or two: it fits the pipe, so writing it all before reading cannot block.
  for (size_t done = 0; done < input.size();) {
    DWORD written = 0;
    if (!WriteFile(inWrite, input.data() + done, static_cast<DWORD>(input.size() - done), &written, nullptr) ||
        written == 0)
      break;
    done += written;
  }
  // Closing the writer ends the tool's input, so a tool that reads until end of file can finish.
  inWriter.reset();

  TToolResult result;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    result.Output.append(buffer, got);
  }
  // All output is read before the wait, so a tool that fills the pipe is never left waiting for a
  // reader.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(pi.hProcess, &code)) RaiseLastOsError(Format(L"Unable to run \"%s\"", {program}));
  result.ExitCode = static_cast<int>(code);
  return result;
}

std::optional<std::wstring> FindTool(const std::wstring& name) {
  std::wstring file = name + L".exe";
  std::wstring self = ModulePath();
  size_t slash = self.find_last_of(L"\\/");
  if (slash != std::wstring::npos) {
    std::wstring beside = self.substr(0, slash + 1) + file;
    DWORD attributes = GetFileAttributesW(beside.c_str());
    // A directory of that name does not count.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return beside;
  }
  wchar_t found[MAX_PATH * 4];
  DWORD length = SearchPathW(nullptr, file.c_str(), nullptr, MAX_PATH * 4, found, nullptr);
  // A length of 1040 or more is the size the path would need, so a path too long for the buffer
  // counts as not found.
  if (length == 0 || length >= MAX_PATH * 4) return std::nullopt;
  return std::wstring(found, length);
}

}  // namespace ferry::platform
