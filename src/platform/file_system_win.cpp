/*
 * Implements on Windows the file layer that streams use, and InstallFileSystem makes one shared
 * instance current. Open maps a disposition and access mode onto CreateFileW for the long-path
 * form of the name and hands the handle to TWinFileHandle. That handle owns it and raises with the
 * name when size, seek or truncation fail. The other methods wrap a few system calls each and
 * mostly report failure through their result.
 */
#include "platform/file_system.h"

#include <windows.h>
#include <psapi.h>
#include <winnetwk.h>

#include <memory>
#include <vector>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "platform/folder_rights.h"
#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace ferry::platform {

namespace {

// True for names that start with two backslashes: UNC shares, and names that already carry the
// long-path prefix.
bool IsUncRooted(const std::wstring& path) { return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\'; }

// The form passed to the system: the long-path prefix lifts the 260-character limit. The prefix
// turns off the system's path normalisation, so separators are made uniform first.
std::wstring LongPath(const std::wstring& path) {
  // Such names pass unchanged, so an already-prefixed name is not prefixed twice; any other name
  // gets the prefix, e.g. "C:/a/b.txt" becomes "\\?\C:\a\b.txt".
  if (IsUncRooted(path)) return path;
  std::wstring p = path;
  for (auto& c : p)
    if (c == L'/') c = L'\\';
  return L"\\\\?\\" + p;
}

class TWinFileHandle : public ItlFileHandle {
 public:
  TWinFileHandle(HANDLE h, std::wstring name) : FHandle(h), FName(std::move(name)) {}

  int64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(H(), &size)) RaiseLastOsError(FName);
    return size.QuadPart;
  }
  void Seek(int64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = position;
    if (!SetFilePointerEx(H(), to, nullptr, FILE_BEGIN)) RaiseLastOsError(FName);
  }
  uint32_t Read(void* dest, uint32_t count) override {
    DWORD done = 0;
    // A failed read returns 0, like end of file, without raising.
    if (!ReadFile(H(), dest, count, &done, nullptr)) return 0;
    return done;
  }
  uint32_t Write(const void* src, uint32_t count, uint32_t& error) override {
    DWORD done = 0;
    // A short write also counts as a failure; the bytes actually written are still returned so the
    // caller sees how far it got.
    if (!WriteFile(H(), src, count, &done, nullptr) || done < count) error = GetLastError();
    return done;
  }
  void SetEnd() override {
    if (!SetEndOfFile(H())) RaiseLastOsError(FName);
  }
  void Flush() override { FlushFileBuffers(H()); }

 private:
  HANDLE H() const { return static_cast<HANDLE>(FHandle.get()); }

  UniqueFileHandle FHandle;
  std::wstring FName;
};

class TWinFileSystem : public ItlFileSystem {
 public:
  std::unique_ptr<ItlFileHandle> Open(const std::wstring& path, TtlFileDisposition disposition,
                                      TtlFileAccess access) override {
    // Any disposition other than the three named ones opens an existing file only.
    DWORD how = disposition == TtlFileDisposition::fdCreateAlways ? CREATE_ALWAYS
                : disposition == TtlFileDisposition::fdOpenAlways ? OPEN_ALWAYS
                : disposition == TtlFileDisposition::fdCreateNew  ? CREATE_NEW
                                                                  : OPEN_EXISTING;
    // A new file is never made through a link that stands at its name.
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (disposition == TtlFileDisposition::fdCreateNew) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Read access opens read-only, and anything else asks for read and write. A writer shares only
    // reading, so a second writer is refused while the first handle is open.
    DWORD rights = access == TtlFileAccess::faRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Readers also let writers in: a mirror of a stream that is being written opens the file again
    // for reading while the writer's handle is open.
    DWORD share = access == TtlFileAccess::faRead ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    HANDLE h = CreateFileW(LongPath(path).c_str(), rights, share, nullptr, how, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) RaiseOpenError(path, SystemErrorText(GetLastError()));
    return std::make_unique<TWinFileHandle>(h, path);
  }

  bool FileExists(const std::wstring& path) override {
    DWORD a = GetFileAttributesW(LongPath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool RemoveFile(const std::wstring& path) override { return ::DeleteFileW(LongPath(path).c_str()) != 0; }

  std::wstring FullPath(const std::wstring& path) override {
    if (path.empty()) return path;
    // An empty path or any failure returns the input. The first call asks only for the size,
    // terminator included; the second returns the length without it, so a result not below the
    // buffer size means the name changed in between.
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    return out;
  }

  // Creates the folder and its missing parents by recursing on the part before the last separator;
  // true when the name ends up as a folder.
  bool ForceDirectories(const std::wstring& folder) override {
    std::wstring f = folder;
    while (f.size() > 3 && (f.back() == L'\\' || f.back() == L'/')) f.pop_back();
    // Trailing separators were dropped above, keeping "C:\" intact; an existing entry ends the
    // walk, and a file at the name gives false.
    DWORD a = GetFileAttributesW(LongPath(f).c_str());
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t slash = f.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    std::wstring parent = f.substr(0, slash);
    // Stop at a drive root ("C:") and at a share root ("\\server\share"): those are not created.
    bool root = (parent.size() == 2 && parent[1] == L':') ||
                (IsUncRooted(parent) && parent.find(L'\\', parent.find(L'\\', 2) + 1) == std::wstring::npos);
    // For "\\server\share" no backslash follows the one after "server", so it counts as a root and
    // is not created; "\\server\share\dir" is not a root.
    if (!root && !parent.empty() && !ForceDirectories(parent)) return false;
    // Outside the program-files, Windows and own profile folders a new folder gets protected rights.
    return CreateFolder(f);
  }

  std::wstring NewTempFileName() override {
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) RaiseLastOsError(L"Unable to find the temporary folder");
    wchar_t name[MAX_PATH + 1];
    // With a unique number of 0 the system picks the name and creates the empty file, so the
    // returned name already exists.
    if (!GetTempFileNameW(dir, L"ftl", 0, name)) RaiseLastOsError(L"Unable to create a temporary file");
    return name;
  }

  std::optional<uint64_t> WorkingSetSize() override {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
    return counters.WorkingSetSize;
  }

  std::optional<uint64_t> PeakWorkingSetSize() override {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
    return counters.PeakWorkingSetSize;
  }

  std::optional<std::vector<uint8_t>> LoadResource(const std::wstring& type, const std::wstring& name) override {
    // Looks only in the running program's own module; an empty type means raw data resources.
    HRSRC info = FindResourceW(nullptr, name.c_str(), type.empty() ? RT_RCDATA : type.c_str());
    if (!info) return std::nullopt;
    HGLOBAL loaded = ::LoadResource(nullptr, info);
    DWORD size = SizeofResource(nullptr, info);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return std::nullopt;
    auto* p = static_cast<const uint8_t*>(bytes);
    return std::vector<uint8_t>(p, p + size);
  }

  std::wstring DriveRemoteName(const std::wstring& drive) override {
    std::vector<wchar_t> buffer(65536, L'\0');
    DWORD length = 65535;
    // Any failure, including a drive with no network mapping, gives an empty name.
    if (WNetGetConnectionW(drive.c_str(), buffer.data(), &length) != NO_ERROR) return L"";
    return std::wstring(buffer.data());
  }
};

}  // namespace

void InstallFileSystem() { SetFileSystem(std::make_shared<TWinFileSystem>()); }

}  // namespace ferry::platform
