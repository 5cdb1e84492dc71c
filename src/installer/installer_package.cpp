// The controller's part of the package: opening it, loading the project data at start-up, and the
// delivery of the main install script.
#include <cwctype>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "installer/installer.h"
#include "package/package_format.h"

namespace ferry {

// Registry-GUID text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") to GUID memory order.
std::array<uint8_t, 16> GuidFromText(const std::wstring& text) {
  static constexpr int c_Groups[] = {8, 4, 4, 4, 12};
  std::wstring t = Trim(text);
  bool shaped = t.size() == 38 && t.front() == L'{' && t.back() == L'}';
  std::wstring digits;
  if (shaped) {
    size_t p = 1;
    for (int g = 0; g < 5 && shaped; ++g) {
      for (int i = 0; i < c_Groups[g]; ++i, ++p) {
        if (!std::iswxdigit(t[p])) shaped = false;
        digits += t[p];
      }
      if (g < 4 && t[p++] != L'-') shaped = false;
    }
  }
  if (!shaped) throw ConversionError(L"'" + text + L"' is not a valid GUID value");
  uint8_t raw[16];
  for (int i = 0; i < 16; ++i) raw[i] = uint8_t(std::stoi(digits.substr(size_t(i) * 2, 2), nullptr, 16));
  // Data1, Data2 and Data3 are stored little-endian; Data4 as written.
  std::array<uint8_t, 16> id{raw[3], raw[2], raw[1], raw[0], raw[5], raw[4], raw[7], raw[6]};
  for (int i = 8; i < 16; ++i) id[i] = raw[i];
  return id;
}

TInstaller::~TInstaller() { FUnpacker.reset(); }

void TInstaller::OpenPackage() {
  FSelfStream = TtlStream::Create(FSetupFileName, ssLoader, c_ToggleSize);
  // The key is asked for when each block is unpacked, so the key of a password typed after a failed
  // attempt is the one used for the retry and for the script. Only a protected package's blocks after
  // block A are opened: a password restored from an earlier installation, or a variable of that name
  // from the environment, must not garble the blocks of a package that is not protected.
  FProtected = false;
  FPackageKey.reset();
  FUnpacker = std::make_unique<TScriptUnpacker>(
      FSelfStream, [this] { return FProtected ? FPackageKey : nullptr; },
      [this](const std::wstring& line) { Log(line); });
}

void TInstaller::InitData() {
  // The decompressor is linked into the program: no library is written out or loaded.
  FERRY_ASSERT(FSelfStream && FUnpacker);
  FindPackage(*FSelfStream);

  ItlStreamPtr blockB;
  UnPackProjectData(blockB);

  FCurrent.Is64 = FVariables->GetText(L"Bits") == L"x64";
  FCurrent.ID = GuidFromText(FVariables->GetText(L"ProductID"));
  FCurrent.FileDesc.Major = ToInteger(FVariables->GetText(L"Major"));
  FCurrent.FileDesc.Minor = ToInteger(FVariables->GetText(L"Minor"));
  FCurrent.FileDesc.Build = ToInteger(FVariables->GetText(L"Build"));
  FCurrent.FileDesc.Company = FVariables->GetText(L"Company");
  FCurrent.FileDesc.Product = FVariables->GetText(L"Product");

  TProjectStreams project = ReadProjectStreams(*blockB);
  FStages = project.Stages;
  FGlobalConfig = project.GlobalConfig;
  FConfiguration = project.Configuration;
  FUnInstallStages = project.UnInstallStages;
  FUnInstall = project.UnInstall;
  FPostUnInstall = project.PostUnInstall;
  FStartUp = project.StartUp;
  PlayStartUpScenario(project.Help, project.StartUp);

  FVariables->SetValue(L"InstallInfo.Version", Variant(InstalledVersionText()));

  // An uninstaller never touches the script: its blocks may be missing.
  if (!IsUnInstall()) {
    FUnpacker->ReadTotalSize();
    FTotalSize = FUnpacker->TotalSize();
    FUnpacker->MarkScriptStart();
    ResetUnPack();
  }
}

void TInstaller::UnPackProjectData(ItlStreamPtr& blockB) {
  FUnpacker->ReadTotalSize();
  FTotalSize = FUnpacker->TotalSize();
  ItlStreamPtr blockA = TtlStream::Create();
  UnPack(*blockA);
  FVariables->Load(*blockA);
  ResolveScope();
  FResources.clear();
  ReadResources(*blockA, FResources);

  CreatePlayer();
  try {
    ReStoreCFG();
  } catch (const CancelError&) {
    throw;
  } catch (const Error&) {
    LogError(L"Failed to read the configuration of the previous installation.");
  }
  ChooseLanguage();
  if (!IsSilent()) SetMainCaption(FVariables->Expand(Tr(L"$(Title) - $(Patching_Str) Wizard")));

  const int64_t flagPosition = FSelfStream->GetPos();
  // The command line wins over the password saved by an earlier installation; either is tried once,
  // and a refused one is never tried again.
  std::wstring candidate = FCMDVariables->GetValueDef(L"SetupPassword", Variant(L""), false).ToString();
  if (candidate.empty()) candidate = FSavedPassword;
  FCMDVariables->SetValue(L"SetupPassword", Variant(L""));
  // A refused password: asked for again in the wizard, the end of a silent run (exit code 4).
  auto refused = [&] {
    FPackagePassword.clear();
    FPackageKey.reset();
    AskDialog(TtlDialogType::dtError, L"", Tr(c_MsgInvalidPassword), false);
    if (IsSilent()) {
      FExitCode = c_ExitCodeError_InvalidPassword;
      throw CancelError();
    }
    // Asked again on the next pass: the rejected password must not be tried once more.
    candidate.clear();
  };
  for (;;) {
    FSelfStream->SetPos(flagPosition);
    // A damaged flag or header ends here, before any password is asked for.
    FProtection = ReadProtection(*FSelfStream);
    FProtected = FProtection.Protected();
    FPackageKey.reset();
    FPackagePassword.clear();
    if (FProtected) {
      Log(L"Try to decode password-protected data.");
      if (candidate.empty()) {
        if (IsSilent()) {
          LogError(L"The package is password-protected and no password was given: run the setup with "
                   L"-SetupPassword=... in silent mode.");
          FExitCode = c_ExitCodeError_InvalidPassword;
        } else {
          FVariables->SetValue(L"SetupPassword", Variant(L""));
          try {
            ExecutePasswordPage();
            candidate = FVariables->GetValueDef(L"SetupPassword", Variant(L""), false).ToString();
          } catch (const Error& e) {
            LogError(L"No password was given for the password-protected package: " + e.Message());
            FExitCode = c_ExitCodeError_InvalidPassword;
          }
        }
      }
    }
    if (FExitCode != c_ExitCodeSuccess) throw CancelError();
    if (FProtected) {
      try {
        FPackageKey = TPackageKey::Open(FProtection, candidate);
      } catch (const PasswordError&) {
        refused();
        continue;
      }
    }

    FPackagePassword = FProtected ? candidate : std::wstring();
    FUnpacker->ReadTotalSize();
    FTotalSize = FUnpacker->TotalSize();
    blockB = TtlStream::Create();
    try {
      UnPack(*blockB);
    } catch (const Error&) {
      // Without a password nothing was decrypted: the block is damaged, and no password can mend it.
      // Nor can it when a sealed package's key check accepted the password.
      if (!FProtected || FProtection.Sealed()) throw;
      // An RC4 block decrypts under any password: a wrong one shows only here.
      refused();
      continue;
    }
    if (FProtected) FVariables->SetValue(L"SetupPassword", Variant(FPackagePassword));
    InitVariables(*blockB);
    // The command line read again must not put back a password that block B refused.
    if (FProtected) FVariables->SetValue(L"SetupPassword", Variant(FPackagePassword));
    InitVariableSources();
    ApplyScope(true);
    break;
  }
}

void TInstaller::UnPack(ItlStream& dest) { FUnpacker->UnPack(dest); }

int64_t TInstaller::Totalsize() { return FTotalSize; }

ItlStreamPtr TInstaller::Resource(const std::wstring& name) { return FindResource(FResources, name); }

bool TInstaller::AsyncUnPack(const ItlStreamPtr& dest) {
  FERRY_ASSERT(FUnpacker);
  return FUnpacker->AsyncUnPack(dest);
}

int64_t TInstaller::ReloadScript(int64_t position, const ItlStreamPtr& dest) {
  FERRY_ASSERT(FUnpacker);
  return FUnpacker->ReloadFrom(position, dest);
}

void TInstaller::VerifyScript() {
  FERRY_ASSERT(FUnpacker);
  FUnpacker->VerifyScript();
}

void TInstaller::ResetUnPack() {
  FERRY_ASSERT(FUnpacker);
  FUnpacker->ResetUnPack();
}

ItlStreamPtr TInstaller::Data() { return FUnpacker ? FUnpacker->Data() : nullptr; }

void TInstaller::SetMainCaption(const std::wstring& caption) {
  if (FWizard) ExecInMainThread([&] { FWizard->SetCaption(caption); });
}

void TInstaller::ExecutePasswordPage() {
  // Without the wizard no password can be typed: the run ends as for a refused password.
  std::optional<TtlDirection> answer = FWizard ? FWizard->ExecutePage(L"TPasswordPage") : std::nullopt;
  if (!answer) throw Error(L"");
  // The package is read behind the activity view, not behind the page that asked for its password.
  ExecInMainThread([this] { FWizard->StartActivity(L"Initialization"); });
  if (*answer != TtlDirection::tldForward) throw CancelError();
}

int TInstaller::AskDialog(TtlDialogType kind, const std::wstring& title, const std::wstring& text, bool yesNo) {
  return Dialog(kind, title, text, yesNo);
}

}  // namespace ferry
