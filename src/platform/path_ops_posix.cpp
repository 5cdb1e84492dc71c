/*
 * Path queries and changes built on std::filesystem: each call converts the wide path with
 * NativePath and uses the error_code overloads, so file-system failures come back as results
 * (absent, none, false or an error text) instead of exceptions.
 */
#include <filesystem>

#include "foundation/file_system.h"
#include "foundation/text.h"
#include "platform/path_ops.h"

namespace fs = std::filesystem;

namespace ferry::platform {

TtlPathKind PathKind(const std::wstring& path) {
  std::error_code ec;
  auto status = fs::status(NativePath(path), ec);
  // A status that cannot be read counts as absent, the same as a missing path.
  if (ec || !fs::exists(status)) return TtlPathKind::pkAbsent;
  return fs::is_directory(status) ? TtlPathKind::pkFolder : TtlPathKind::pkFile;
}

std::optional<uint64_t> FileSize(const std::wstring& path) {
  std::error_code ec;
  auto size = fs::file_size(NativePath(path), ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(size);
}

std::optional<uint64_t> FreeSpace(const std::wstring& path) {
  std::error_code ec;
  fs::path p = NativePath(path);
  // Climbs to the nearest existing ancestor, because space() needs a path that exists. The
  // parent_path check stops at the root, whose parent is itself.
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  auto info = fs::space(p, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(info.available);
}

bool IsEmptyFolder(const std::wstring& path) {
  std::error_code ec;
  bool empty = fs::is_empty(NativePath(path), ec);
  return !ec && empty;
}

TtlRemoval RemovePath(const std::wstring& path, std::wstring* error) {
  std::error_code ec;
  if (fs::remove(NativePath(path), ec)) return TtlRemoval::rmRemoved;
  // remove() returns false with no error when nothing was there.
  if (!ec) return TtlRemoval::rmAbsent;
  if (error) *error = FromUtf8(ec.message());
  return TtlRemoval::rmFailed;
}

bool CreatePlainFolder(const std::wstring& path) {
  std::error_code ec;
  fs::create_directory(NativePath(path), ec);
  // Checked after the create, so a folder that already existed also counts as success.
  return fs::is_directory(NativePath(path), ec);
}

std::wstring MovePath(const std::wstring& from, const std::wstring& to) {
  std::error_code ec;
  fs::rename(NativePath(from), NativePath(to), ec);
  return ec ? FromUtf8(ec.message()) : L"";
}

bool TouchFile(const std::wstring& path) {
  std::error_code ec;
  fs::last_write_time(NativePath(path), fs::file_time_type::clock::now(), ec);
  return !ec;
}

}  // namespace ferry::platform
