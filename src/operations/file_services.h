#pragma once
// The machine services the file operation needs beyond plain file access: long-path names, free
// space, the shared-component counters, version resources and removal of files that stay locked.
// The portable set below serves the builder and the tests; the installer installs the native one.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ferry {

class IimFileServices {
 public:
  virtual ~IimFileServices() = default;
  // The name the file system is to be given for `path` (the long-path form on Windows).
  virtual std::wstring SafePath(const std::wstring& path) { return path; }
  // Bytes available on the volume of `path`; -1 when that can't be read.
  virtual int64_t FreeSpace(const std::wstring& path);
  // One more product uses the shared file; true when it is the first. `counters` names the list that
  // counts (empty: the machine's).
  virtual bool UseFile(const std::wstring& path, const std::wstring& counters);
  // One product less uses the shared file; true when no other remains.
  virtual bool FreeFile(const std::wstring& path, const std::wstring& counters);
  // Major.Minor.Build of the file's version resource; "0.0.0" when it has none or isn't a program.
  virtual std::wstring FileVersion(const std::wstring& path) { return L"0.0.0"; }
  // Deletes the file once this process has ended (or at the next restart).
  virtual void RemoveLocked(const std::wstring& path) {}
  // Has `source` take the place of `target` at the next restart (a file too busy even to be renamed).
  virtual void ReplaceLater(const std::wstring& source, const std::wstring& target);
  // Renames a file within its volume; with `replace` an existing destination is replaced in the same
  // step, else it must not exist. Raises on failure.
  virtual void MoveFile(const std::wstring& from, const std::wstring& to, bool replace);
  // The entries of a folder as (name, is a folder), links left out; empty when it can't be read.
  virtual std::vector<std::pair<std::wstring, bool>> ListFolder(const std::wstring& folder);
  // Deletes a file; raises on failure.
  virtual void DeleteFile(const std::wstring& path);
  // Raises when a folder that exists already, outside the folders whose rights protect what lies below
  // them, lets others than administrators change it: what the setup would put there is not safe there.
  virtual void CheckExistingFolder(const std::wstring& folder) {}
  // Deletes a folder with everything in it, through ListFolder and DeleteFile; raises when something
  // stays. The installed services remove a link met on the way as a link, never its target.
  virtual void RemoveTree(const std::wstring& folder);

 private:
  std::mutex FLock;
  std::map<std::wstring, int> FCounters;
};

// An empty pointer restores the portable set.
void SetFileServices(std::shared_ptr<IimFileServices> services);
IimFileServices& FileServices();

}  // namespace ferry
