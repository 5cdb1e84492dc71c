#include "foundation/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include "foundation/errors.h"
#include "foundation/text.h"

namespace fs = std::filesystem;

namespace ferry {

namespace {

#ifdef _WIN32
FILE* OpenStdFile(const fs::path& p, const char* mode) {
  std::wstring wmode(mode, mode + std::strlen(mode));
  return _wfopen(p.wstring().c_str(), wmode.c_str());
}
int SeekStd(FILE* f, int64_t pos) { return _fseeki64(f, pos, SEEK_SET); }
int64_t TellStd(FILE* f) { return _ftelli64(f); }
int SeekEndStd(FILE* f) { return _fseeki64(f, 0, SEEK_END); }
#else
FILE* OpenStdFile(const fs::path& p, const char* mode) { return std::fopen(p.c_str(), mode); }
int SeekStd(FILE* f, int64_t pos) { return fseeko(f, static_cast<off_t>(pos), SEEK_SET); }
int64_t TellStd(FILE* f) { return ftello(f); }
int SeekEndStd(FILE* f) { return fseeko(f, 0, SEEK_END); }
#endif

fs::path ToPath(const std::wstring& path) { return NativePath(path); }

// Standard C file: no sharing control, which only matters on Windows where the platform's own
// implementation is installed.
class TStdFileHandle : public ItlFileHandle {
 public:
  TStdFileHandle(FILE* f, fs::path path) : FFile(f), FPath(std::move(path)) {}
  ~TStdFileHandle() override { std::fclose(FFile); }

  int64_t Size() override {
    int64_t here = TellStd(FFile);
    if (SeekEndStd(FFile) != 0) throw Error(L"Unable to query the size of the file " + PathText(FPath));
    int64_t size = TellStd(FFile);
    SeekStd(FFile, here);
    return size;
  }
  void Seek(int64_t position) override {
    if (SeekStd(FFile, position) != 0) throw Error(L"Unable to move in the file " + PathText(FPath));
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
    if (done < count) error = errno == ENOSPC ? c_ErrorDiskFull : static_cast<uint32_t>(errno);
    return static_cast<uint32_t>(done);
  }
  void SetEnd() override {
    int64_t here = TellStd(FFile);
    std::fflush(FFile);
    std::error_code ec;
    fs::resize_file(FPath, static_cast<uintmax_t>(here), ec);
    if (ec) throw Error(L"Unable to set the size of the file " + PathText(FPath) + L":\r\n" + FromUtf8(ec.message()));
    SeekStd(FFile, here);
  }
  void Flush() override { std::fflush(FFile); }

 private:
  FILE* FFile;
  fs::path FPath;
};

class TPortableFileSystem : public ItlFileSystem {
 public:
  std::unique_ptr<ItlFileHandle> Open(const std::wstring& path, TtlFileDisposition disposition,
                                      TtlFileAccess access) override {
    fs::path p = ToPath(path);
    const char* mode = "rb";
    if (access == TtlFileAccess::faReadWrite) {
      bool exists = FileExists(path);
      if (disposition == TtlFileDisposition::fdCreateNew) mode = "w+bx";
      else if (disposition == TtlFileDisposition::fdCreateAlways || !exists) mode = "w+b";
      else mode = "r+b";
    }
    FILE* f = OpenStdFile(p, mode);
    if (!f) RaiseOpenError(path, FromUtf8(std::strerror(errno)));
    return std::make_unique<TStdFileHandle>(f, p);
  }
  bool FileExists(const std::wstring& path) override {
    std::error_code ec;
    return fs::is_regular_file(ToPath(path), ec);
  }
  bool RemoveFile(const std::wstring& path) override {
    std::error_code ec;
    return fs::remove(ToPath(path), ec);
  }
  std::wstring FullPath(const std::wstring& path) override {
    std::error_code ec;
    auto p = fs::absolute(ToPath(path), ec);
    return ec ? path : PathText(p.lexically_normal());
  }
  bool ForceDirectories(const std::wstring& folder) override {
    std::error_code ec;
    fs::create_directories(ToPath(folder), ec);
    return !ec && fs::is_directory(ToPath(folder), ec);
  }
  std::wstring NewTempFileName() override {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) throw Error(L"Unable to find the temporary folder");
    static std::mutex lock;
    std::lock_guard guard(lock);
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 1000; ++attempt) {
      wchar_t name[32];
      std::swprintf(name, 32, L"ftl%08x.tmp", static_cast<unsigned>(random() & 0xffffffffu));
      fs::path p = dir / name;
      if (fs::exists(p, ec)) continue;
      FILE* f = OpenStdFile(p, "wb");
      if (!f) continue;
      std::fclose(f);
      return PathText(p);
    }
    throw Error(L"Unable to create a temporary file");
  }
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

fs::path NativePath(const std::wstring& path) {
#ifdef _WIN32
  return fs::path(path);
#else
  return fs::path(ToUtf8(NativeSeparators(path)));
#endif
}

std::wstring PathText(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return FromUtf8(path.string());
#endif
}

std::shared_ptr<ItlFileSystem> PortableFileSystem() {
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
  if (path.size() < 2) return path;
  std::wstring remote = FileSystem().DriveRemoteName(path.substr(0, 2));
  // The system pads the answer with zero characters.
  size_t end = remote.size();
  while (end > 0 && (remote[end - 1] == L' ' || remote[end - 1] == L'\0')) --end;
  size_t begin = 0;
  while (begin < end && (remote[begin] == L' ' || remote[begin] == L'\0')) ++begin;
  remote = remote.substr(begin, end - begin);
  if (remote.empty()) return path;
  return remote + path.substr(2);
}

}  // namespace ferry
