#include "platform/single_instance.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "platform/unique_handle.h"

namespace ferry::platform {

bool CheckSingleInstance(const std::wstring& AppName) {
  // Held mutexes live as long as the process: that is what later instances see.
  static std::mutex lock;
  static std::vector<UniqueHandle>* held = new std::vector<UniqueHandle>();
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, (AppName + L"RunOnceMutex").c_str()));
  if (!mutex) return false;
  DWORD r = WaitForSingleObject(mutex.get(), 0);
  if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return false;
  std::lock_guard<std::mutex> guard(lock);
  held->push_back(std::move(mutex));
  return true;
}

}  // namespace ferry::platform
