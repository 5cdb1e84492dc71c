/*
 * Windows bodies of the close functions the handle owners call, kept here so the header needs no
 * system headers. Each one ignores the system's result.
 */
#include "platform/unique_handle.h"

#include <windows.h>

namespace ferry::platform::detail {

void CloseKernelHandle(void* handle) { CloseHandle(handle); }
void CloseFindHandle(void* handle) { FindClose(handle); }
void FreeModuleHandle(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
void DestroyIconHandle(void* handle) { DestroyIcon(static_cast<HICON>(handle)); }

}  // namespace ferry::platform::detail
