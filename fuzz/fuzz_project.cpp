// The project file as the builder compiles it, with every operation kind registered. The builder sees
// no files: sources, resources and folders are all missing, so that no input reads or walks the disk of
// the machine the fuzzer runs on.
#include <cstdlib>
#include <mutex>
#include <set>

#include "engine/operation_info.h"
#include "foundation/console.h"
#include "foundation/file_system.h"
#include "fuzz_support.h"
#include "operations/file_services.h"
#include "operations/operations.h"
#include "tools/pack/project.h"

namespace {

using namespace ferry;

// Only the temporary files that streams spill to exist.
class TNoFiles : public ItlFileSystem {
 public:
  std::unique_ptr<ItlFileHandle> Open(const std::wstring& path, TtlFileDisposition disposition,
                                      TtlFileAccess access) override {
    if (!Own(path)) RaiseOpenError(path, L"The fuzzed builder reads no files.");
    return PortableFileSystem()->Open(path, disposition, access);
  }
  bool FileExists(const std::wstring& path) override { return Own(path) && PortableFileSystem()->FileExists(path); }
  bool RemoveFile(const std::wstring& path) override {
    if (!Own(path)) return false;
    std::lock_guard guard(FLock);
    FTemp.erase(path);
    return PortableFileSystem()->RemoveFile(path);
  }
  std::wstring FullPath(const std::wstring& path) override { return path; }
  bool ForceDirectories(const std::wstring&) override { return false; }
  std::wstring NewTempFileName() override {
    std::wstring name = PortableFileSystem()->NewTempFileName();
    std::lock_guard guard(FLock);
    FTemp.insert(name);
    return name;
  }
  std::optional<uint64_t> WorkingSetSize() override { return std::nullopt; }
  std::optional<std::vector<uint8_t>> LoadResource(const std::wstring&, const std::wstring&) override {
    return std::nullopt;
  }
  std::wstring DriveRemoteName(const std::wstring&) override { return L""; }

 private:
  bool Own(const std::wstring& path) {
    std::lock_guard guard(FLock);
    return FTemp.count(path) > 0;
  }
  std::mutex FLock;
  std::set<std::wstring> FTemp;
};

class TSilentConsole : public IConsoleSink {
 public:
  bool Available() override { return false; }
  void SetAttribute(int) override {}
  void Write(std::wstring_view) override {}
};

class TNoPaths : public IimPathServices {
 public:
  bool FolderExists(const std::wstring&) override { return false; }
  bool FileExists(const std::wstring&) override { return false; }
};

// Every name the file operations hand to the file system lies below a folder that does not exist.
class TNoFileServices : public IimFileServices {
 public:
  std::wstring SafePath(const std::wstring& path) override {
    return L"/nonexistent-ferry-fuzz/" + NativeSeparators(path);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    SetFileSystem(std::make_shared<TNoFiles>());
    SetPathServices(std::make_shared<TNoPaths>());
    SetFileServices(std::make_shared<TNoFileServices>());
    SetConsoleSink(std::make_shared<TSilentConsole>());
    RegisterAllOperations();
    std::atexit(ReleaseOperations);
    return true;
  }();
  (void)ready;
  try {
    pack::CompileProjectText(fuzz::TextOf(data, size), L"/nonexistent-ferry-fuzz/project.ferry", {});
  } catch (const Error&) {
  }
  return 0;
}
