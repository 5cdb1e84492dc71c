#pragma once
// Helpers shared by the stream tests: byte dumps, scratch folders and a file system whose answers
// about memory, resources and drives can be set.
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_system.h"
#include "foundation/stream.h"

namespace ferry::testing {

inline std::string Hex(ItlStream& s) {
  static const char* digits = "0123456789abcdef";
  int64_t pos = s.GetPos();
  s.SetPos(0);
  std::string bytes = s.ReadStrBuf(s.Get_Size());
  s.SetPos(pos);
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline ItlStreamPtr FromBytes(const std::string& bytes) {
  auto s = TtlStream::Create();
  s->LoadFromAnsiStr(bytes);
  return s;
}

// A folder of its own below the temporary folder, removed with its content at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& name)
      : FPath(std::filesystem::temp_directory_path() / (L"ferry-test-" + name)) {
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::wstring operator/(const std::wstring& name) const { return (FPath / name).wstring(); }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// Delegates to the installed implementation except for what a test sets.
class FakeFileSystem : public ItlFileSystem {
 public:
  explicit FakeFileSystem(std::shared_ptr<ItlFileSystem> inner) : FInner(std::move(inner)) {}
  std::unique_ptr<ItlFileHandle> Open(const std::wstring& p, TtlFileDisposition d, TtlFileAccess a) override {
    return FInner->Open(p, d, a);
  }
  bool FileExists(const std::wstring& p) override { return FInner->FileExists(p); }
  bool RemoveFile(const std::wstring& p) override { return FInner->RemoveFile(p); }
  std::wstring FullPath(const std::wstring& p) override { return FInner->FullPath(p); }
  bool ForceDirectories(const std::wstring& f) override { return FInner->ForceDirectories(f); }
  std::wstring NewTempFileName() override { return FInner->NewTempFileName(); }
  std::optional<uint64_t> WorkingSetSize() override { return workingSet; }
  std::optional<std::vector<uint8_t>> LoadResource(const std::wstring& type, const std::wstring& name) override {
    askedType = type;
    askedName = name;
    return resource;
  }
  std::wstring DriveRemoteName(const std::wstring& drive) override { return drive == L"Z:" ? remote : L""; }

  std::optional<uint64_t> workingSet;
  std::optional<std::vector<uint8_t>> resource;
  std::wstring askedType, askedName, remote;

 private:
  std::shared_ptr<ItlFileSystem> FInner;
};

// Installs a fake for the life of a test.
class FakeFileSystemScope {
 public:
  FakeFileSystemScope() : fake(std::make_shared<FakeFileSystem>(PortableFileSystem())) { SetFileSystem(fake); }
  ~FakeFileSystemScope() { SetFileSystem(nullptr); }
  std::shared_ptr<FakeFileSystem> fake;
};

}  // namespace ferry::testing
