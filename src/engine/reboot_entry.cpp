/*
 * Holds one replaceable registry writer behind a mutex; each write copies it under the lock and
 * calls the copy outside, so a swap never waits on a write in progress.
 */
#include "engine/reboot_entry.h"

#include <mutex>

#include "foundation/errors.h"

namespace ferry {

namespace {

std::mutex g_Lock;
TRegistryStrWriter g_Writer;

}  // namespace

void SetRegistryStrWriter(TRegistryStrWriter writer) {
  std::lock_guard guard(g_Lock);
  g_Writer = std::move(writer);
}

void WriteRegistryStr(const std::wstring& path, const std::wstring& name, const std::wstring& value) {
  TRegistryStrWriter writer;
  {
    std::lock_guard guard(g_Lock);
    writer = g_Writer;
  }
  if (!writer) throw Error(L"The registry is not available in this build.");
  writer(path, name, value);
}

}  // namespace ferry
