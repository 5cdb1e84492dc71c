#pragma once
// A library loaded from a file on first use and unloaded with its owner.
#include <memory>
#include <mutex>
#include <string>

#include "platform/unique_handle.h"

namespace ferry::platform {

// Restricts the library search of this process to the system folder: libraries loaded by name from now
// on (by the program, by the system's own libraries, and the ones the program binds on first call) never
// come from the program's folder, the current folder or PATH. Called first thing at the program's start.
// Where the system lacks the switch (Windows 7 without its loader update) the current folder is
// still left out, and the late-bound libraries are still loaded by their system path.
void RestrictLibrarySearch();

// A library of the system, by file name ("riched20.dll"), loaded from the system folder only; the
// module handle, or null (the system's last error set) when it cannot be loaded.
void* LoadSystemLibrary(const std::wstring& AName);

class ItlLibrary {
 public:
  virtual ~ItlLibrary() = default;
  // The entry's address; loads the library on first use. Raises `Library "<path>" not found` when the file
  // is missing, `Failed to load the library: "<path>"` or `Failed to get the address of "<name>"` with the
  // system's text.
  virtual void* GetProc(const std::string& name) = 0;
};

class TtlLibrary : public ItlLibrary {
 public:
  explicit TtlLibrary(std::wstring APath) : FPath(std::move(APath)) {}
  static std::shared_ptr<ItlLibrary> Create(const std::wstring& APath) { return std::make_shared<TtlLibrary>(APath); }
  void* GetProc(const std::string& name) override;

 private:
  std::wstring FPath;
  UniqueModule FHandle;
  std::mutex FLock;
};

}  // namespace ferry::platform
