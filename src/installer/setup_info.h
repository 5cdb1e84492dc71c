#pragma once
// Identity of a product: installed, or carried by this package.
#include <array>
#include <cstdint>
#include <string>

#include "installer/interfaces.h"
#include "platform/file_version.h"

namespace ferry {

struct TSetupInfo {
  TtlFileDesc FileDesc;
  std::array<uint8_t, 16> ID{};  // all zero: none
  std::wstring Path;
  std::wstring UnInstall;
  std::wstring Installer;
  bool Is64 = false;
  TCompatible Compatible = TCompatible::cmIncompatible;

  bool HasID() const;
  std::wstring Title() const;
  std::wstring MidTitle() const;
  bool IsValid() const;
};

// Registry-GUID text ("{XXXXXXXX-...}") to GUID memory order and back; a malformed text raises.
std::array<uint8_t, 16> GuidFromText(const std::wstring& text);
std::wstring GuidToText(const std::array<uint8_t, 16>& id);

}  // namespace ferry
