// Which product of the family is installed, and how it relates to this package.
#include <cstdio>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "operations/product_services.h"
#include "operations/registry_services.h"
#include "platform/locked_files.h"
#include "platform/process.h"
#include "platform/system.h"

namespace ferry {

// Writes the 16 bytes as a braced GUID: the first three groups take their bytes in reverse order
// and the last two in stored order, so id[0..3] = 01 02 03 04 starts the text as {04030201. The 39
// wide characters hold the 38 of the text and its terminator.
std::wstring GuidToText(const std::array<uint8_t, 16>& id) {
  wchar_t text[39];
  std::swprintf(text, 39, L"{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id[3], id[2],
                id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
  return text;
}

namespace {

// The display name without its version: digits, points and double spaces become single spaces.
std::wstring FixUpTitle(std::wstring name) {
  // Each piece in turn becomes a space and the ends are trimmed after each pass; for example "Tool
  // 2.5" becomes "Tool  .5", then "Tool  .", then "Tool".
  for (const wchar_t* piece : {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L".", L"  "})
    name = Trim(ReplaceAll(name, piece, L" "));
  return name;
}

// True only when a's version compares strictly above b's; equal versions are not newer.
bool IsNewer(const TtlFileDesc& a, const TtlFileDesc& b) { return a.CompareVersion(b, false) > 0; }

}  // namespace

// Looks in the scope this run has settled on.
TSetupInfo TInstaller::GetInstalledInfo(const std::wstring& productId) { return GetInstalledInfo(productId, FScope); }

TSetupInfo TInstaller::GetInstalledInfo(const std::wstring& productId, const TInstallScope& scope) {
  TSetupInfo info;
  std::wstring id = Trim(productId);
  // An empty or all-blank ID reads nothing and returns the default info, without an ID.
  if (id.empty()) return info;
  auto reg = RegistryServices();
  // The keys are tried in the scope's order; the first that exists fills the result and ends the
  // search, and if none exists the info keeps no ID.
  for (const TUninstallKey& entry : scope.UninstallKeys(id)) {
    const std::wstring& key = entry.Path;
    const TRegView view = entry.View;
    if (!reg->Exists(key, L"", view)) continue;
    auto str = [&](const wchar_t* name, const std::wstring& def) { return reg->ReadStr(key, name, def, view); };
    auto num = [&](const wchar_t* name) { return std::to_wstring(reg->ReadInt(key, name, 0, view)); };
    info.ID = GuidFromText(id);
    std::wstring display = str(L"DisplayName", L"[Unknown product]");
    // Without a Product value the display name stripped of its version is used instead.
    info.FileDesc.Product = str(L"Product", FixUpTitle(display));
    // A missing Bits value counts as 64-bit; any other text than x64 counts as 32-bit.
    info.Is64 = str(L"Bits", L"x64") == L"x64";
    info.Path = TrimRight(str(L"InstallLocation", L""), L"\\");
    info.Installer = str(L"ModifyPath", L"");
    info.UnInstall = str(L"UninstallString", L"");
    // Fallback version from the three numbers, each 0 when absent: 2, 5 and 130 give 2.5.130.0.
    std::wstring def = num(L"VersionMajor") + L"." + num(L"VersionMinor") + L"." + num(L"VersionBuild") + L".0";
    // DisplayVersion is preferred; if SetVersion rejects it with an Error, the built number is set
    // instead, and an Error from that second call is not caught here.
    try {
      info.FileDesc.SetVersion(str(L"DisplayVersion", def));
    } catch (const Error&) {
      info.FileDesc.SetVersion(def);
    }
    return info;
  }
  return info;
}

// Checks the package's lists in a fixed order, and the first installed product found decides the
// relation; with no variables or nothing found, the result is a default info marked cmSame.
TSetupInfo TInstaller::InstalledInfo() {
  TSetupInfo none;
  none.Compatible = TCompatible::cmSame;
  if (!FVariables) return none;
  struct TList {
    const wchar_t* Variable;
    TCompatible Mode;
    bool ByVersion;
  };
  // IncompatibleVersions holds version texts of the package's own product; the other lists hold
  // product IDs, and ProductID holds the package's own.
  const TList lists[] = {{L"IncompatibleVersions", TCompatible::cmIncompatible, true},
                         {L"Incompatible", TCompatible::cmIncompatible, false},
                         {L"Legacy", TCompatible::cmLegacy, false},
                         {L"ProductID", TCompatible::cmSame, false}};
  for (const auto& list : lists) {
    for (const std::wstring& raw : Split(FVariables->GetText(list.Variable), L";")) {
      std::wstring item = Trim(raw);
      if (item.empty()) continue;
      // For the version list the package's own ProductID is looked up for each item, and the item
      // is then only compared with the installed version.
      TSetupInfo info = GetInstalledInfo(list.ByVersion ? FVariables->GetText(L"ProductID") : item);
      if (!info.HasID()) continue;
      info.Compatible = list.Mode;
      if (list.ByVersion) {
        if (item != info.FileDesc.FullVersion()) continue;
      } else if (info.ID == FCurrent.ID && IsNewer(info.FileDesc, FCurrent.FileDesc)) {
        info.Compatible = TCompatible::cmFuture;
      }
      return info;
    }
  }
  return none;
}

std::wstring TInstaller::DoRegPath(const std::wstring& productId) { return FScope.UninstallKey(productId) + L"\\"; }

// InstalledInfo is evaluated afresh on each call, so the path follows the registry as it is now.
std::wstring TInstaller::RegPath() { return DoRegPath(GuidToText(InstalledInfo().ID)); }

std::wstring TInstaller::InstalledVersionText() {
  TSetupInfo info = InstalledInfo();
  return info.HasID() ? info.FileDesc.FullVersion() : L"";
}

// Tries in order the product's own setup in the scope's setup root, then the older setup in that
// folder or in a second folder under program files; only when none of these files exists is the
// programs panel opened for the user.
void TInstaller::UnInstallIncompatibles() {
  TSetupInfo info = InstalledInfo();
  Log(L"Uninstalling " + info.Title());
  const std::wstring id = GuidToText(info.ID);
  // Only the prefixes are expanded: the ID is no variable text.
  const std::wstring ownFolder = FVariables->Expand(FScope.SetupRoot() + L"\\") + id + L"\\";
  // A setup that is found but fails throws from TryExecSetup, so the later folders are not tried.
  if (TryExecSetup(ownFolder, {L"Setup_PL.exe"}, L"-SilentUnInstall -SkipCheckSingleInstance")) return;
  // Products of the older setup technology keep their setup in one of two places.
  const std::wstring olderFolders[] = {
      ownFolder, FVariables->Expand(L"$(PROGRAMFILES)\\InstallShield Installation Information\\") + id + L"\\"};
  // Each folder is tried with both file names before the next folder.
  for (const std::wstring& folder : olderFolders)
    if (TryExecSetup(folder, {L"Setup.exe", L"Setup\\Setup.exe"}, L"/s \"/SMS\" /z\"-remove\"")) return;
  OpenProgramsPanel();
}

// Runs only the first name that exists and returns true for it, false when none exists; a nonzero
// exit code throws an Error carrying the code.
bool TInstaller::TryExecSetup(const std::wstring& folder, const std::vector<std::wstring>& names,
                              const std::wstring& arguments) {
  for (const std::wstring& name : names) {
    const std::wstring file = folder + name;
    if (!FileSystem().FileExists(file)) continue;
    // On a task of its own, so that the calling thread keeps serving its windows while the other
    // setup runs.
    TtlTasks::WaitFor(
        [&] {
          Log(L"Path: " + file);
          uint32_t code = ExecSetupAndWait(file, arguments);
          Log(L"Exit code: " + std::to_wstring(code));
          if (code != 0)
            throw Error(Format(L"Failed to uninstall the program. Error code: %d", {static_cast<unsigned long>(code)}));
          // Reached only after a zero exit code; a true result from RemoveLocked means the removal
          // waits for the next restart, which is logged.
          RemoveSetupAfterExit(file);
        },
        {});
    return true;
  }
  return false;
}

uint32_t TInstaller::ExecSetupAndWait(const std::wstring& file, const std::wstring& arguments) {
  return platform::Exec(file, arguments, false, true, false);
}

void TInstaller::RemoveSetupAfterExit(const std::wstring& file) {
  if (platform::RemoveLocked(file, true))
    Log(L"The setup program " + file + L" is removed at the next restart: its path cannot be named in a removal "
        L"script.");
}

// appwiz.cpl is the platform's control panel for installed programs.
void TInstaller::OpenProgramsPanel() { platform::OpenDocument(L"appwiz.cpl"); }

}  // namespace ferry
