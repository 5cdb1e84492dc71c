/*
 * Reads TtlFileDesc through the Windows version API. It loads the whole version resource, picks
 * the string table of the first listed translation, and reads the texts and ProductVersion from
 * it. Failures after the file check are kept in Error, and then every text reads n/a.
 */
#include "platform/file_version.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/os_error.h"
#include "platform/system.h"

namespace ferry {

void TtlFileDesc::Read(const std::wstring& AFileName) {
  *this = TtlFileDesc{};
  const std::wstring name = AFileName.empty() ? platform::ModulePath() : AFileName;
  if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) throw ferry::Error(L"File not found: " + name);

  std::vector<char> buffer;
  std::wstring language;
  try {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    if (size == 0) throw ferry::Error(L"Invalid version info record");
    buffer.resize(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, buffer.data())) {
      buffer.clear();
      platform::RaiseLastOsError(L"Cannot read the version information of \"" + name + L"\"");
    }
    void* translation = nullptr;
    UINT length = 0;
    // The translation entry holds two words, language and code page, so fewer than 4 bytes can't
    // form a key.
    if (!VerQueryValueW(buffer.data(), L"\\VarFileInfo\\Translation", &translation, &length) || length < 4)
      throw ferry::Error(L"Invalid language info");
    auto* words = static_cast<const WORD*>(translation);
    wchar_t key[16];
    // Eight hex digits: the words 0x0409 and 0x04B0 give "040904B0".
    swprintf(key, 16, L"%04X%04X", words[0], words[1]);
    language = key;
  } catch (const ferry::Error& e) {
    Error = e.Message();
  }

  auto value = [&](const wchar_t* field) -> std::wstring {
    if (!buffer.empty() && !language.empty()) {
      std::wstring query = L"\\StringFileInfo\\" + language + L"\\" + field;
      void* text = nullptr;
      UINT length = 0;
      if (VerQueryValueW(buffer.data(), query.c_str(), &text, &length) && text && length > 0) {
        std::wstring stored(static_cast<const wchar_t*>(text));
        // A text that is empty or only whitespace counts as missing; a text that is found is kept
        // untrimmed.
        if (!Trim(stored).empty()) return stored;
      }
    }
    return L"n/a";
  };
  Company = value(L"CompanyName");
  Product = value(L"ProductName");
  // A missing ProductVersion reads "n/a", which parses to 0.0.0.0.
  SetVersionLenient(value(L"ProductVersion"));
  Copyright = value(L"LegalCopyright");
}

}  // namespace ferry
