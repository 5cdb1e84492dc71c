/*
 * Portable file services: free space, shared-file counters kept in memory, moves, deletes and
 * recursive folder removal, with every path passed through SafePath before it reaches the platform
 * layer. One process-wide set sits behind FileServices. SetFileServices swaps it, and an empty
 * pointer brings back a fresh portable set. ReplaceLater raises in every case here, so a file that
 * stays busy fails at once.
 */
#include "operations/file_services.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "operations/file.h"
#include "platform/folder_list.h"
#include "platform/path_ops.h"

namespace ferry {

namespace {

// A function-local static, so the portable set exists from the first call on, before any
// SetFileServices.
std::shared_ptr<IimFileServices>& Installed() {
  static std::shared_ptr<IimFileServices> services = std::make_shared<IimFileServices>();
  return services;
}

}  // namespace

int64_t IimFileServices::FreeSpace(const std::wstring& path) {
  auto available = platform::FreeSpace(SafePath(path));
  // An empty platform answer becomes -1, as the header promises.
  return available ? static_cast<int64_t>(*available) : -1;
}

bool IimFileServices::UseFile(const std::wstring& path, const std::wstring& counters) {
  std::lock_guard guard(FLock);
  // The key is the counters name followed by the path, lowercased, so case doesn't matter but two
  // lists count apart. The first call raises the count to 1 and answers true; a second answers
  // false at 2.
  return ++FCounters[LowerCase(counters + path)] == 1;
}

bool IimFileServices::FreeFile(const std::wstring& path, const std::wstring& counters) {
  std::lock_guard guard(FLock);
  // A key never counted answers true, as if no product used the file. From 2 the count goes to 1
  // and answers false; from 1 the entry is erased and answers true.
  auto it = FCounters.find(LowerCase(counters + path));
  if (it == FCounters.end()) return true;
  if (--it->second > 0) return false;
  FCounters.erase(it);
  return true;
}

void IimFileServices::MoveFile(const std::wstring& from, const std::wstring& to, bool replace) {
  // Without replace, an existing target raises before any move is tried; with it, replacing is
  // left to MovePath.
  if (!replace && platform::PathExists(SafePath(to)))
    throw Error(Format(L"Unable to move the file \"%s\" to \"%s\": the target exists.", {from, to}));
  std::wstring error = platform::MovePath(SafePath(from), SafePath(to));
  if (!error.empty()) throw Error(Format(L"Unable to move the file \"%s\" to \"%s\":\r\n%s", {from, to, error}));
}

void IimFileServices::ReplaceLater(const std::wstring&, const std::wstring& target) {
  throw Error(Format(L"The file \"%s\" is in use and can't be replaced.", {target}));
}

std::vector<std::pair<std::wstring, bool>> IimFileServices::ListFolder(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, bool>> entries;
  for (auto& entry : platform::ListFolderEntries(SafePath(folder))) entries.emplace_back(std::move(entry.Name), entry.IsFolder);
  return entries;
}

void IimFileServices::DeleteFile(const std::wstring& path) {
  // The preset text stays as the reason unless RemovePath writes another; any result but rmRemoved
  // raises.
  std::wstring error = L"The file does not exist.";
  if (platform::RemovePath(SafePath(path), &error) != platform::TtlRemoval::rmRemoved)
    throw Error(Format(L"Unable to delete the file \"%s\":\r\n%s", {path, error}));
}

void IimFileServices::RemoveTree(const std::wstring& folder) {
  // Ensures exactly one backslash joins folder and name, whether or not the folder ends with one.
  const std::wstring base = (!folder.empty() && folder.back() == L'\\' ? folder : folder + L"\\");
  auto entries = ListFolder(folder);
  // Case-insensitive order keeps removal steady across listings; children go depth-first before
  // the folder itself.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return TLessText()(a.first, b.first); });
  for (const auto& [name, dir] : entries) {
    if (dir) RemoveTree(base + name);
    else DeleteFile(base + name);
  }
  std::wstring error;
  // Also raises when removal did not report failure but the folder is still there, so an unremoved
  // folder never passes silently.
  if (platform::RemovePath(SafePath(folder), &error) == platform::TtlRemoval::rmFailed ||
      platform::IsFolderPath(SafePath(folder)))
    throw Error(Format(L"Unable to remove the folder \"%s\":\r\n%s", {folder, error}));
}

void SetFileServices(std::shared_ptr<IimFileServices> services) {
  Installed() = services ? std::move(services) : std::make_shared<IimFileServices>();
}

IimFileServices& FileServices() { return *Installed(); }

}  // namespace ferry
