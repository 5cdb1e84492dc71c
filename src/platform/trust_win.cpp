/*
 * Windows side of the trust check and of the file hold. CheckFileSignature runs the system's
 * generic verify action on a file path with no UI, no revocation checks and URL retrieval limited
 * to the cache. It then closes the verification state and hands the raw code to
 * ClassifyTrustResult. HoldFileUnchanged keeps an open, read-sharing handle inside a TWinFileHold,
 * so the hold lasts exactly as long as the returned object.
 */
#include "platform/trust.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace ferry::platform {

TSignatureCheck CheckFileSignature(const std::wstring& fileName) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = fileName.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  // Without revocation checks and with cache-only retrieval, the check does not fetch anything
  // from the network.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // The LONG result is negative for failures; cast to uint32_t, it compares equal to the unsigned
  // constants in ClassifyTrustResult.
  LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call leaves provider state in data; the close action with the same data releases
  // it, and its own result is not needed.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return ClassifyTrustResult(static_cast<uint32_t>(status));
}

namespace {

// Owns the handle; destroying the object closes the handle and ends the hold.
class TWinFileHold : public TFileHold {
 public:
  explicit TWinFileHold(UniqueFileHandle handle) : FHandle(std::move(handle)) {}

 private:
  UniqueFileHandle FHandle;
};

}  // namespace

std::unique_ptr<TFileHold> HoldFileUnchanged(const std::wstring& fileName) {
  // Sharing reading only: a writer already there makes this fail, and no writer, rename or deletion
  // can start while the handle is open.
  UniqueFileHandle handle(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  // OPEN_EXISTING means a missing file fails here too, with the system's error.
  if (!handle) RaiseOsError(GetLastError(), L"Unable to hold \"" + fileName + L"\" unchanged");
  return std::make_unique<TWinFileHold>(std::move(handle));
}

}  // namespace ferry::platform
