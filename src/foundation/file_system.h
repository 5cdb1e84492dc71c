#pragma once
// The operating-system services that streams need: files, folders, temporary names, the process's
// memory load, the program's own resources and mapped network drives. The foundation carries a
// portable implementation (standard C++); the platform layer installs the native one at start-up.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ferry {

// fdCreateNew: the name must be free; the file is made in the same step, and a link standing at the name
// is never followed (the creation fails instead).
enum class TtlFileDisposition { fdCreateAlways, fdOpenExisting, fdOpenAlways, fdCreateNew };
enum class TtlFileAccess { faRead, faReadWrite };

// System error code for a full disk; the file layer reports it so that the stream can say so.
constexpr uint32_t c_ErrorDiskFull = 112;

// One open file. Reads and writes move the file pointer; a short transfer is reported, never raised.
class ItlFileHandle {
 public:
  virtual ~ItlFileHandle() = default;
  virtual int64_t Size() = 0;
  // Moves the file pointer; raises on failure.
  virtual void Seek(int64_t position) = 0;
  // Returns the bytes read (fewer at the end of the file).
  virtual uint32_t Read(void* dest, uint32_t count) = 0;
  // Returns the bytes written; on a short write `error` receives the system error code.
  virtual uint32_t Write(const void* src, uint32_t count, uint32_t& error) = 0;
  // Ends the file at the file pointer; raises on failure.
  virtual void SetEnd() = 0;
  virtual void Flush() = 0;
};

class ItlFileSystem {
 public:
  virtual ~ItlFileSystem() = default;
  // Opens with read access shared with others. A refusal raises "Unable to open the file %s\r\n%s"
  // (see RaiseOpenError). Paths are given without any long-path prefix; the implementation adds it.
  virtual std::unique_ptr<ItlFileHandle> Open(const std::wstring& path, TtlFileDisposition disposition,
                                              TtlFileAccess access) = 0;
  virtual bool FileExists(const std::wstring& path) = 0;
  virtual bool RemoveFile(const std::wstring& path) = 0;
  // Full path with relative parts resolved against the current folder.
  virtual std::wstring FullPath(const std::wstring& path) = 0;
  // Creates every missing folder of the path; answers false when that fails.
  virtual bool ForceDirectories(const std::wstring& folder) = 0;
  // A new unique file name in the user's temporary folder; the file is created empty.
  virtual std::wstring NewTempFileName() = 0;
  // The process's working-set size in bytes; none when the query fails.
  virtual std::optional<uint64_t> WorkingSetSize() = 0;
  // The largest working set the process has had so far; none where the system does not say.
  virtual std::optional<uint64_t> PeakWorkingSetSize() { return std::nullopt; }
  // The bytes of a resource of the program's own module; an empty type means raw data (RCDATA).
  // None when there is no such resource.
  virtual std::optional<std::vector<uint8_t>> LoadResource(const std::wstring& type, const std::wstring& name) = 0;
  // The remote name a drive ("Z:") is connected to, as the system answers; empty when not mapped.
  virtual std::wstring DriveRemoteName(const std::wstring& drive) = 0;
};

// The installed implementation (the portable one until the platform installs its own).
ItlFileSystem& FileSystem();
// Installs an implementation; an empty pointer restores the portable one.
void SetFileSystem(std::shared_ptr<ItlFileSystem> fileSystem);
std::shared_ptr<ItlFileSystem> PortableFileSystem();

[[noreturn]] void RaiseOpenError(const std::wstring& path, const std::wstring& systemText);

// The path as this system's file functions take it. On Windows it is unchanged; elsewhere a backslash
// separates folders too, so that the Windows paths that projects are written with resolve there as well.
std::wstring NativeSeparators(const std::wstring& path);
std::filesystem::path NativePath(const std::wstring& path);
// The text of a path from the file system (UTF-8 names elsewhere than on Windows).
std::wstring PathText(const std::filesystem::path& path);

// A path on a mapped network drive in its remote (UNC) form; any other path unchanged.
std::wstring ExpandNetDrive(const std::wstring& path);

}  // namespace ferry
