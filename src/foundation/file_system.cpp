/*
 * Provides the portable file layer. Free functions wrap the C runtime's wide calls on Windows and
 * std::filesystem elsewhere; TStdFileHandle puts ItlFileHandle over a C FILE stream, and
 * TPortableFileSystem builds opening and temporary names on both. FileSystem hands out the
 * installed implementation, creating the portable one on first use, and SetFileSystem replaces it
 * under the same lock.
 */
#include "foundation/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifndef _WIN32
#include <filesystem>
#endif
#include <mutex>
#include <random>
#include <system_error>

#include "foundation/errors.h"
#include "foundation/text.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <direct.h>
#else
#include <unistd.h>
#endif

#ifndef _WIN32
namespace fs = std::filesystem;
#endif

namespace ferry {

namespace {

// The portable layer's few path calls. On Windows they are the C runtime's wide calls: the standard
// file-system library would bring its locale machinery (most of a megabyte) into every Windows program,
// which has the platform's own file layer installed at run time anyway.
#ifdef _WIN32
FILE* OpenStdFile(const std::wstring& p, const char* mode) {
  // The mode is widened char by char, which holds for the ASCII mode letters passed here.
  std::wstring wmode(mode, mode + std::strlen(mode));
  return _wfopen(p.c_str(), wmode.c_str());
}
int SeekStd(FILE* f, int64_t pos) { return _fseeki64(f, pos, SEEK_SET); }
int64_t TellStd(FILE* f) { return _ftelli64(f); }
int SeekEndStd(FILE* f) { return _fseeki64(f, 0, SEEK_END); }
// Reports failure through `error` with the C runtime's text for errno instead of raising, so the
// handle can add the path to its own message.
bool ResizeStd(FILE* f, int64_t size, std::wstring& error) {
  if (_chsize_s(_fileno(f), size) == 0) return true;
  error = FromUtf8(std::strerror(errno));
  return false;
}
unsigned short ModeOf(const std::wstring& p) {
  struct _stat64 st;
  // Trailing separators are trimmed before the stat call; a failed call yields 0, which
  // PathPresent reads as absent and the two kind tests as neither.
  return _wstat64(TrimRight(p, L"\\/").c_str(), &st) == 0 ? st.st_mode & _S_IFMT : 0;
}
bool IsRegularFile(const std::wstring& p) { return ModeOf(p) == _S_IFREG; }
bool IsFolder(const std::wstring& p) { return ModeOf(p) == _S_IFDIR; }
bool PathPresent(const std::wstring& p) { return ModeOf(p) != 0; }
// Tries the path as a file first, then as an empty folder.
bool RemovePath(const std::wstring& p) { return _wremove(p.c_str()) == 0 || _wrmdir(p.c_str()) == 0; }
std::wstring AbsolutePath(const std::wstring& p) {
  wchar_t* full = _wfullpath(nullptr, p.c_str(), 0);
  if (!full) return p;
  std::wstring result(full);
  std::free(full);
  return result;
}
bool CreateFolders(const std::wstring& p) {
  // The search starts at index 3 to pass over a drive root like "C:\"; each prefix ending before a
  // separator is made in turn with failures ignored, and only the final IsFolder test decides the
  // result.
  for (size_t at = p.find_first_of(L"\\/", 3); at != std::wstring::npos; at = p.find_first_of(L"\\/", at + 1))
    _wmkdir(p.substr(0, at).c_str());
  _wmkdir(p.c_str());
  return IsFolder(p);
}
std::optional<std::wstring> TempFolderPath() {
  // The first non-empty of TMP, TEMP and USERPROFILE wins, given with exactly one trailing
  // backslash.
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"})
    if (const wchar_t* value = _wgetenv(name); value && *value) return TrimRight(value, L"\\/") + L"\\";
  return std::nullopt;
}
#else
FILE* OpenStdFile(const std::wstring& p, const char* mode) { return std::fopen(NativePath(p).c_str(), mode); }
int SeekStd(FILE* f, int64_t pos) { return fseeko(f, static_cast<off_t>(pos), SEEK_SET); }
int64_t TellStd(FILE* f) { return ftello(f); }
int SeekEndStd(FILE* f) { return fseeko(f, 0, SEEK_END); }
bool ResizeStd(FILE* f, int64_t size, std::wstring& error) {
  if (ftruncate(fileno(f), static_cast<off_t>(size)) == 0) return true;
  error = FromUtf8(std::strerror(errno));
  return false;
}
bool IsRegularFile(const std::wstring& p) {
  std::error_code ec;
  return fs::is_regular_file(NativePath(p), ec);
}
bool IsFolder(const std::wstring& p) {
  std::error_code ec;
  return fs::is_directory(NativePath(p), ec);
}
bool PathPresent(const std::wstring& p) {
  std::error_code ec;
  return fs::exists(NativePath(p), ec);
}
bool RemovePath(const std::wstring& p) {
  std::error_code ec;
  return fs::remove(NativePath(p), ec);
}
std::wstring AbsolutePath(const std::wstring& p) {
  std::error_code ec;
  auto full = fs::absolute(NativePath(p), ec);
  // On failure the input comes back unchanged; otherwise "." and ".." parts are removed lexically,
  // without resolving links.
  return ec ? p : PathText(full.lexically_normal());
}
bool CreateFolders(const std::wstring& p) {
  std::error_code ec;
  fs::create_directories(NativePath(p), ec);
  return !ec && IsFolder(p);
}
std::optional<std::wstring> TempFolderPath() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  return PathText(dir) + L"/";
}
#endif

// Standard C file: no sharing control, which only matters on Windows where the platform's own
// implementation is installed.
class TStdFileHandle : public ItlFileHandle {
 public:
  TStdFileHandle(FILE* f, std::wstring path) : FFile(f), FPath(std::move(path)) {}
  ~TStdFileHandle() override { std::fclose(FFile); }

  int64_t Size() override {
    // Seeks to the end and back, so the file pointer is where it was afterwards; only the seek to
    // the end is checked.
    int64_t here = TellStd(FFile);
    if (SeekEndStd(FFile) != 0) throw Error(L"Unable to query the size of the file " + FPath);
    int64_t size = TellStd(FFile);
    SeekStd(FFile, here);
    return size;
  }
  void Seek(int64_t position) override {
    if (SeekStd(FFile, position) != 0) throw Error(L"Unable to move in the file " + FPath);
  }
  uint32_t Read(void* dest, uint32_t count) override {
    // Switching from writing to reading needs a positioning call on a C stream.
    SeekStd(FFile, TellStd(FFile));
    return static_cast<uint32_t>(std::fread(dest, 1, count, FFile));
  }
  uint32_t Write(const void* src, uint32_t count, uint32_t& error) override {
    SeekStd(FFile, TellStd(FFile));
    errno = 0;
    size_t done = std::fwrite(src, 1, count, FFile);
    // ENOSPC maps to c_ErrorDiskFull; any other short write passes errno as it stands, which may
    // be 0 if fwrite set none.
    if (done < count) error = errno == ENOSPC ? c_ErrorDiskFull : static_cast<uint32_t>(errno);
    return static_cast<uint32_t>(done);
  }
  void SetEnd() override {
    int64_t here = TellStd(FFile);
    // Buffered bytes are flushed before truncating; otherwise a later flush could write them past
    // the new end.
    std::fflush(FFile);
    std::wstring error;
    if (!ResizeStd(FFile, here, error)) throw Error(L"Unable to set the size of the file " + FPath + L":\r\n" + error);
    SeekStd(FFile, here);
  }
  void Flush() override { std::fflush(FFile); }

 private:
  FILE* FFile;
  std::wstring FPath;
};

class TPortableFileSystem : public ItlFileSystem {
 public:
  std::unique_ptr<ItlFileHandle> Open(const std::wstring& path, TtlFileDisposition disposition,
                                      TtlFileAccess access) override {
    // Read access always opens with "rb", whatever the disposition.
    const char* mode = "rb";
    if (access == TtlFileAccess::faReadWrite) {
      bool exists = FileExists(path);
      // The "x" flag makes the open fail when the name is taken; otherwise a missing file or
      // fdCreateAlways gives "w+b", which creates or empties, and an existing file opens in place
      // with "r+b".
      if (disposition == TtlFileDisposition::fdCreateNew) mode = "w+bx";
      else if (disposition == TtlFileDisposition::fdCreateAlways || !exists) mode = "w+b";
      else mode = "r+b";
    }
    FILE* f = OpenStdFile(path, mode);
    if (!f) RaiseOpenError(path, FromUtf8(std::strerror(errno)));
    return std::make_unique<TStdFileHandle>(f, path);
  }
  bool FileExists(const std::wstring& path) override { return IsRegularFile(path); }
  bool RemoveFile(const std::wstring& path) override { return RemovePath(path); }
  std::wstring FullPath(const std::wstring& path) override { return AbsolutePath(path); }
  bool ForceDirectories(const std::wstring& folder) override { return CreateFolders(folder); }
  std::wstring NewTempFileName() override {
    std::optional<std::wstring> dir = TempFolderPath();
    if (!dir) throw Error(L"Unable to find the temporary folder");
    // The lock keeps the shared generator and the exists-then-create check to one caller at a time
    // within the process.
    static std::mutex lock;
    std::lock_guard guard(lock);
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 1000; ++attempt) {
      wchar_t name[32];
      // Names take 8 hex digits from the generator, e.g. ftl0a1b2c3d.tmp; a taken or uncreatable
      // name is retried, up to 1000 times before raising.
      std::swprintf(name, 32, L"ftl%08x.tmp", static_cast<unsigned>(random() & 0xffffffffu));
      std::wstring p = *dir + name;
      if (PathPresent(p)) continue;
      FILE* f = OpenStdFile(p, "wb");
      if (!f) continue;
      std::fclose(f);
      return p;
    }
    throw Error(L"Unable to create a temporary file");
  }
  // The portable layer has no memory figure, resources or mapped drives, so these answers mean
  // none.
  std::optional<uint64_t> WorkingSetSize() override { return std::nullopt; }
  std::optional<std::vector<uint8_t>> LoadResource(const std::wstring&, const std::wstring&) override {
    return std::nullopt;
  }
  std::wstring DriveRemoteName(const std::wstring&) override { return L""; }
};

std::mutex g_lock;
std::shared_ptr<ItlFileSystem> g_fileSystem;

}  // namespace

std::wstring NativeSeparators(const std::wstring& path) {
#ifdef _WIN32
  return path;
#else
  std::wstring out = path;
  for (wchar_t& c : out)
    if (c == L'\\') c = L'/';
  return out;
#endif
}

std::shared_ptr<ItlFileSystem> PortableFileSystem() {
  // One shared instance for the process, so FileSystem() and SetFileSystem with an empty pointer
  // both come back to the same object.
  static auto portable = std::make_shared<TPortableFileSystem>();
  return portable;
}

ItlFileSystem& FileSystem() {
  std::lock_guard guard(g_lock);
  if (!g_fileSystem) g_fileSystem = PortableFileSystem();
  return *g_fileSystem;
}

void SetFileSystem(std::shared_ptr<ItlFileSystem> fileSystem) {
  std::lock_guard guard(g_lock);
  g_fileSystem = fileSystem ? std::move(fileSystem) : PortableFileSystem();
}

void RaiseOpenError(const std::wstring& path, const std::wstring& systemText) {
  throw Error(Format(L"Unable to open the file %s\r\n%s", {path, systemText}));
}

std::wstring ExpandNetDrive(const std::wstring& path) {
  // A path shorter than two characters cannot carry a drive and comes back unchanged.
  if (path.size() < 2) return path;
  // The first two characters are taken as the drive, e.g. "Z:" of "Z:\data\a.txt"; with the remote
  // name "\\srv\share" the result is "\\srv\share\data\a.txt".
  std::wstring remote = FileSystem().DriveRemoteName(path.substr(0, 2));
  // The system pads the answer with zero characters.
  size_t end = remote.size();
  while (end > 0 && (remote[end - 1] == L' ' || remote[end - 1] == L'\0')) --end;
  // Leading blanks and zeros are trimmed as well; an answer that is empty after trimming means the
  // drive is not mapped.
  size_t begin = 0;
  while (begin < end && (remote[begin] == L' ' || remote[begin] == L'\0')) ++begin;
  remote = remote.substr(begin, end - begin);
  if (remote.empty()) return path;
  return remote + path.substr(2);
}

}  // namespace ferry
