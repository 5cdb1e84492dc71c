// The program's own code signature, checked before anything of a package is read, and an outside
// package file accepted only when the signed program names its hash.
#include <algorithm>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "installer/signature_check.h"
#include "package/external_data.h"

namespace ferry {

// A valid signature passes at once, a missing one passes unless required, and an invalid one
// always fails with the check's own reason appended to the common message.
void RequireTrustedProgram(const platform::TSignatureCheck& check, bool required) {
  switch (check.Status) {
    case platform::TSignatureStatus::sgValid:
      return;
    case platform::TSignatureStatus::sgMissing:
      if (!required) return;
      throw Error(std::wstring(c_MsgBadSignature) + L"\r\nThis setup program was built to run only when signed, and it "
                                                    L"carries no digital signature.");
    case platform::TSignatureStatus::sgInvalid:
      throw Error(std::wstring(c_MsgBadSignature) + L"\r\n" + check.Reason);
  }
}

// An empty list refuses every file; otherwise the hash must equal one entry as exact text, so a
// difference in letter case refuses it too.
void RequireVouchedPackage(const std::wstring& file, const std::wstring& hash, const std::vector<std::wstring>& vouched) {
  if (vouched.empty())
    throw Error(Format(L"The package file \"%s\" is refused: this setup program accepts no outside package "
                       L"(none was named when it was built).",
                       {file}));
  if (std::find(vouched.begin(), vouched.end(), hash) == vouched.end())
    throw Error(Format(L"The package file \"%s\" is refused: it is not a package this setup program was built to "
                       L"accept (its SHA-256 hash is %s).",
                       {file, hash}));
}

// Checks the file of the running program itself.
platform::TSignatureCheck TInstaller::CheckOwnSignature() { return platform::CheckFileSignature(ProgramPath()); }

bool TInstaller::SignatureRequired() { return ImageRequiresSignature(); }

// Logs the finding before enforcing it, so a refused run still records the status.
void TInstaller::VerifyOwnProgram() {
  platform::TSignatureCheck check = CheckOwnSignature();
  bool required = SignatureRequired();
  Log(L"Code signature: " +
      std::wstring(check.Status == platform::TSignatureStatus::sgValid     ? L"valid"
                   : check.Status == platform::TSignatureStatus::sgMissing ? L"none"
                                                                          : L"not valid") +
      (required ? L" (required)" : L""));
  RequireTrustedProgram(check, required);
}

// External only when a setup file name is set and its full path differs, ignoring case, from the
// program's own; an empty name or the program's own path in other case counts as not external.
bool TInstaller::UsesExternalData() {
  std::wstring own = ProgramPath();
  return !FSetupFileName.empty() && !SameText(FileSystem().FullPath(FSetupFileName), FileSystem().FullPath(own));
}

std::vector<std::wstring> TInstaller::VouchedPackages() {
  // The program's own header block: covered by its signature, never encrypted.
  ItlStreamPtr self = TtlStream::Create(ProgramPath(), ssLoader, c_ToggleSize);
  // Finds the package in the program's own file, skips one 64-bit value, unpacks the next block
  // without a key and reads the hash list from its variables.
  FindPackage(*self);
  self->ReadInt64();
  ItlStreamPtr header = TtlStream::Create();
  UnPackBlock(*self, *header, nullptr);
  TtlVariables variables;
  variables.Load(*header);
  return ParseHashList(variables.GetText(c_ExternalDataHashVariable));
}

void TInstaller::AcceptExternalData() {
  // The program's own package needs no vouching.
  if (!UsesExternalData()) return;
  // Held from before the hash until the process ends: the bytes read later are the bytes hashed.
  FExternalHold = platform::HoldFileUnchanged(FSetupFileName);
  std::vector<std::wstring> vouched;
  // Any Error while reading the program's own header is logged and turned into a refusal of the
  // outside file.
  try {
    vouched = VouchedPackages();
  } catch (const Error& e) {
    LogError(e.Message());
    throw Error(Format(L"The package file \"%s\" is refused: this setup program carries no package that could "
                       L"name it.",
                       {FSetupFileName}));
  }
  std::wstring hash;
  {
    // The stream stays locked while it is hashed and is unlocked on both the normal and the
    // throwing path.
    FSelfStream->Lock();
    try {
      hash = Sha256OfStream(*FSelfStream);
    } catch (...) {
      FSelfStream->UnLock();
      throw;
    }
    FSelfStream->UnLock();
  }
  Log(L"External package: " + FSetupFileName + L", SHA-256 " + hash);
  // Throws unless the hash is vouched; the log line above comes first, so a refused hash is still
  // recorded.
  RequireVouchedPackage(FSetupFileName, hash, vouched);
}

}  // namespace ferry
