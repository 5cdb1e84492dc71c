#include "operations/file_services.h"

#include <algorithm>
#include <filesystem>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "operations/file.h"

namespace ferry {

namespace {

std::shared_ptr<IimFileServices>& Installed() {
  static std::shared_ptr<IimFileServices> services = std::make_shared<IimFileServices>();
  return services;
}

}  // namespace

std::filesystem::path FileSystemPath(const std::wstring& path) {
  // On Windows the path goes to the file functions exactly as before: rollback of deep folders depends
  // on it (the shared conversion made leftovers of them there).
#ifdef _WIN32
  return std::filesystem::path(path);
#else
  return NativePath(path);
#endif
}

int64_t IimFileServices::FreeSpace(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::path p = FileSystemPath(SafePath(path));
  // The volume is found from the nearest folder that exists.
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  auto info = std::filesystem::space(p, ec);
  if (ec) return -1;
  return static_cast<int64_t>(info.available);
}

bool IimFileServices::UseFile(const std::wstring& path, const std::wstring& counters) {
  std::lock_guard guard(FLock);
  return ++FCounters[LowerCase(counters + path)] == 1;
}

bool IimFileServices::FreeFile(const std::wstring& path, const std::wstring& counters) {
  std::lock_guard guard(FLock);
  auto it = FCounters.find(LowerCase(counters + path));
  if (it == FCounters.end()) return true;
  if (--it->second > 0) return false;
  FCounters.erase(it);
  return true;
}

void IimFileServices::MoveFile(const std::wstring& from, const std::wstring& to, bool replace) {
  std::error_code ec;
  if (!replace && std::filesystem::exists(FileSystemPath(SafePath(to)), ec))
    throw Error(Format(L"Unable to move the file \"%s\" to \"%s\": the target exists.", {from, to}));
  std::filesystem::rename(FileSystemPath(SafePath(from)), FileSystemPath(SafePath(to)), ec);
  if (ec)
    throw Error(Format(L"Unable to move the file \"%s\" to \"%s\":\r\n%s", {from, to, FromUtf8(ec.message())}));
}

void IimFileServices::ReplaceLater(const std::wstring&, const std::wstring& target) {
  throw Error(Format(L"The file \"%s\" is in use and can't be replaced.", {target}));
}

std::vector<std::pair<std::wstring, bool>> IimFileServices::ListFolder(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, bool>> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(FileSystemPath(SafePath(folder)), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_symlink(kind)) continue;
    entries.emplace_back(PathText(it->path().filename()), it->is_directory(kind));
  }
  return entries;
}

void IimFileServices::DeleteFile(const std::wstring& path) {
  std::error_code ec;
  if (!std::filesystem::remove(FileSystemPath(SafePath(path)), ec) || ec)
    throw Error(Format(L"Unable to delete the file \"%s\":\r\n%s", {path, FromUtf8(ec.message())}));
}

void IimFileServices::RemoveTree(const std::wstring& folder) {
  const std::wstring base = (!folder.empty() && folder.back() == L'\\' ? folder : folder + L"\\");
  auto entries = ListFolder(folder);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return TLessText()(a.first, b.first); });
  for (const auto& [name, dir] : entries) {
    if (dir) RemoveTree(base + name);
    else DeleteFile(base + name);
  }
  std::error_code ec;
  std::filesystem::remove(FileSystemPath(SafePath(folder)), ec);
  if (ec || std::filesystem::is_directory(FileSystemPath(SafePath(folder)), ec))
    throw Error(Format(L"Unable to remove the folder \"%s\":\r\n%s", {folder, FromUtf8(ec.message())}));
}

void SetFileServices(std::shared_ptr<IimFileServices> services) {
  Installed() = services ? std::move(services) : std::make_shared<IimFileServices>();
}

IimFileServices& FileServices() { return *Installed(); }

}  // namespace ferry
