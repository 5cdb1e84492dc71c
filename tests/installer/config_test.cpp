/*
 * Tests how the installer saves chosen variables and secrets next to its stored setup copy and
 * restores them on the next run. Secrets are written under names starting with "#" as hex text of
 * a blob protected by the system's data protection, with the lower-cased product ID as entropy,
 * and older entries starting with "*" are still read. A pending reboot additionally writes the
 * whole variable store to a context file that only a run started with "-Continue" takes back and
 * deletes. Precedence runs from the project's block B, through saved values, to the command line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/process_args.h"
#include "foundation/stream.h"
#include "installer/installer.h"
#include "foundation/text.h"
#include "package/crypt.h"
#include "platform/data_protection.h"
#include "platform/file_system.h"
#include "test_folder.h"

using namespace ferry;
namespace fs = std::filesystem;

namespace {

class ConfigInstaller : public TInstaller {
 public:
  // The setup path is put first in the arguments, so the remaining arguments act as the command
  // line of a run started from the test folder.
  ConfigInstaller(const test::TestFolder& folder, std::vector<std::wstring> args) {
    platform::InstallFileSystem();
    args.insert(args.begin(), folder / L"Setup.exe");
    SetProcessArguments(args);
    // The installer itself is the variable source, and the command-line variables are kept in a
    // separate store.
    FVariables = std::make_shared<TtlVariables>(this);
    FCMDVariables = std::make_shared<TtlVariables>();
    FCMDVariables->LoadFromCommandLine();
    FVariables->SetValue(L"SYSTEMROOT", Variant(folder / L"Windows"));
    FVariables->SetValue(L"ProductID", Variant(std::wstring(L"{1D2C3B4A-0000-4000-8000-00000000CAFE}")));
    // The stored setup copy lives under the product ID, so StoreCFG and ReStoreCFG use this
    // folder.
    setupFile = folder / L"Windows\\Installer\\{1D2C3B4A-0000-4000-8000-00000000CAFE}\\Setup.exe";
  }
  using TInstaller::InitVariables;
  using TInstaller::ReStoreCFG;
  std::wstring setupFile;
  bool reboot = false;
  std::vector<std::wstring> Cfg() const { return FCFG; }
  // The password that opened the package (block B) in this run; the one restored for the next.
  void OpenedWith(const std::wstring& password) { FPackagePassword = password; }
  std::wstring SavedPassword() const { return FSavedPassword; }
  std::wstring Folder() { return fs::path(setupFile).parent_path().wstring(); }
  // Until this runs there is no setup copy, and StoreCFG writes nothing.
  void StoreSetupCopy() {
    fs::create_directories(fs::path(Folder()));
    std::ofstream(fs::path(setupFile)) << "MZ";
    FVariables->SetValue(L"SetupFile", Variant(setupFile));
  }

 protected:
  bool RebootPending() override { return reboot; }
  TSetupInfo InstalledInfo() override { return {}; }
};

// Reads the file as alternating name and value strings until no bytes remain.
std::vector<std::pair<std::wstring, std::wstring>> ReadPairs(const std::wstring& file) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  ItlStreamPtr s = TtlStream::Create(file, ssLoader);
  while (s->RemainSize() > 0) {
    std::wstring name = s->ReadWideStr();
    pairs.emplace_back(name, s->ReadWideStr());
  }
  return pairs;
}

}  // namespace

TEST(SavedConfiguration, StoreAndRestore) {
  test::TestFolder folder;
  ConfigInstaller first(folder, {L"/SilentInstall"});
  first.Variables().SetValue(L"SetupPassword", Variant(std::wstring(L"Open Sesame")));
  first.OpenedWith(L"Open Sesame");
  first.Variables().SetValue(L"Edition", Variant(std::wstring(L"Pro")));
  first.Variables().SetValue(L"Port", Variant(std::wstring(L"8080")));
  first.AddCFG(L"Edition");
  first.AddCFG(L"Port");
  // Names are compared without regard to case, so this adds nothing; the file ends up with four
  // pairs, not five.
  first.AddCFG(L"edition");  // a duplicate
  first.Variables().SetValue(L"DbPassword", Variant(std::wstring(L"Hunter2 db")));
  // True marks the value as a secret, so it is stored under a "#" name in protected form.
  first.AddCFG(L"DbPassword", true);
  first.StoreCFG();
  EXPECT_FALSE(fs::exists(fs::path(first.Folder() + L"\\UnInstall.cfg")));  // no stored setup: nothing

  first.StoreSetupCopy();
  first.StoreCFG();
  auto pairs = ReadPairs(first.Folder() + L"\\UnInstall.cfg");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::wstring, std::wstring>{L"Edition", L"Pro"}));
  EXPECT_EQ(pairs[1], (std::pair<std::wstring, std::wstring>{L"Port", L"8080"}));
  // Secrets, the answer to a password input and the setup password, are never saved in the clear, nor in a
  // form that the pass phrase inside the program opens: the system protects them for this machine.
  EXPECT_EQ(pairs[2].first, L"#DbPassword");
  // The setup password has an empty name, so its entry is just "#".
  EXPECT_EQ(pairs[3].first, L"#");
  const std::wstring id = L"{1D2C3B4A-0000-4000-8000-00000000CAFE}";
  for (auto [index, secret] : {std::pair{2, L"Hunter2 db"}, std::pair{3, L"Open Sesame"}}) {
    const std::wstring& text = pairs[size_t(index)].second;
    EXPECT_EQ(text.find(secret), std::wstring::npos);
    std::wstring decrypted;
    // The older scheme must fail on it, and must leave the output empty.
    EXPECT_NE(DoDualDecrypt(text, id, decrypted), c_CryptOk);
    EXPECT_EQ(decrypted, L"");
    std::string blob(text.size() / 2, '\0');
    // The value is hex text, two characters per byte, so the blob is half its length.
    HexStringToBuffer(text, reinterpret_cast<uint8_t*>(blob.data()), blob.size());
    EXPECT_EQ(blob.find(ToUtf8(secret)), std::string::npos);
    EXPECT_EQ(platform::DataProtection().Unprotect(blob, ToUtf8(LowerCase(id))), ToUtf8(secret));
    // The blob opens only with the lower-cased product ID as entropy.
    EXPECT_EQ(platform::DataProtection().Unprotect(blob, "{another product}"), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(fs::path(first.Folder() + L"\\RebootContext.cfg")));

  // A reboot keeps every variable for the next start, but never the password in the clear.
  first.reboot = true;
  first.StoreCFG();
  std::wstring context = first.Folder() + L"\\RebootContext.cfg";
  ASSERT_TRUE(fs::exists(fs::path(context)));
  TtlVariables saved;
  saved.Load(*TtlStream::Create(context, ssLoader));
  EXPECT_EQ(saved.GetText(L"Edition"), L"Pro");
  // The context file drops both the setup password and the secret answer.
  EXPECT_FALSE(saved.Exists(L"SetupPassword"));
  EXPECT_FALSE(saved.Exists(L"DbPassword"));

  ConfigInstaller next(folder, {L"/SilentInstall"});
  next.ReStoreCFG();
  // The list of saved names comes back in the order it was written, without the setup password.
  EXPECT_EQ(next.Cfg(), (std::vector<std::wstring>{L"Edition", L"Port", L"DbPassword"}));
  EXPECT_EQ(next.Variables().GetText(L"Port"), L"8080");
  EXPECT_EQ(next.Variables().GetText(L"DbPassword"), L"Hunter2 db");
  EXPECT_EQ(next.HideSecrets(L"db Hunter2 db"), L"db ********");
  // The saved password is held apart and not placed in the command-line variables.
  EXPECT_EQ(next.SavedPassword(), L"Open Sesame");
  // Tried only when the command line gives none: it never takes the command line's place.
  EXPECT_FALSE(next.CmdVariables().Exists(L"SetupPassword"));
  // Logging marks the restored password as a secret, so HideSecrets masks it from then on.
  next.Log(L"pw Open Sesame");  // known as a secret from here on (no log open: nothing to see, no failure)
  EXPECT_EQ(next.HideSecrets(L"pw Open Sesame"), L"pw ********");
}

TEST(SavedConfiguration, OnlyTheContinuedRunTakesTheRebootContext) {
  test::TestFolder folder;
  ConfigInstaller first(folder, {L"/SilentInstall"});
  first.StoreSetupCopy();
  first.Variables().SetValue(L"Chosen", Variant(std::wstring(L"by the first run")));
  first.reboot = true;
  first.StoreCFG();
  std::wstring context = first.Folder() + L"\\RebootContext.cfg";
  ASSERT_TRUE(fs::exists(fs::path(context)));

  // Started again while the reboot is pending: the context waits for the continuation.
  ConfigInstaller pending(folder, {L"/SilentInstall"});
  // Without "-Continue" the context is neither read nor deleted.
  pending.ReStoreCFG();
  EXPECT_FALSE(pending.Variables().Exists(L"Chosen"));
  EXPECT_TRUE(fs::exists(fs::path(context)));

  ConfigInstaller continued(folder, {L"-Log=\"C:\\Logs\"", L"-Continue=1024"});
  // With "-Continue" the context is loaded and the file removed, so a later start cannot apply it
  // again.
  continued.ReStoreCFG();
  EXPECT_EQ(continued.Variables().GetText(L"Chosen"), L"by the first run");
  EXPECT_FALSE(fs::exists(fs::path(context)));
}

TEST(SavedConfiguration, SavedValuesOverrideTheProjectAndYieldToTheCommandLine) {
  test::TestFolder folder;
  ConfigInstaller first(folder, {L"/SilentInstall"});
  first.StoreSetupCopy();
  first.Variables().SetValue(L"Edition", Variant(std::wstring(L"Pro")));
  first.Variables().SetValue(L"Port", Variant(std::wstring(L"8080")));
  first.AddCFG(L"Edition");
  first.AddCFG(L"Port");
  first.StoreCFG();

  ConfigInstaller next(folder, {L"/SilentInstall", L"-Edition=Home"});
  next.ReStoreCFG();
  TtlVariables project;
  project.SetValue(L"Edition", Variant(std::wstring(L"Basic")));
  project.SetValue(L"Port", Variant(std::wstring(L"80")));
  ItlStreamPtr blockB = TtlStream::Create();
  project.Save(*blockB);
  // Save leaves the position at the end, so it is moved back before InitVariables reads the block.
  blockB->SetPos(0);
  next.InitVariables(*blockB);
  // Port: the saved 8080 wins over the project's 80; Edition: the command line's Home wins over
  // both.
  EXPECT_EQ(next.Variables().GetText(L"Port"), L"8080");
  EXPECT_EQ(next.Variables().GetText(L"Edition"), L"Home");
}

TEST(SavedConfiguration, PasswordOfAnotherProductGivesNothing) {
  test::TestFolder folder;
  ConfigInstaller installer(folder, {});
  installer.StoreSetupCopy();
  std::wstring encrypted;
  ASSERT_EQ(DoDualEncrypt(L"secret", L"{OTHER}", encrypted), c_CryptOk);
  {
    ItlStreamPtr cfg = TtlStream::Create(installer.Folder() + L"\\UnInstall.cfg", ssStorer);
    cfg->WriteWideStr(L"");
    // An empty name with a value encrypted for another product: decryption fails and the entry is
    // skipped.
    cfg->WriteWideStr(encrypted);
  }
  installer.ReStoreCFG();
  EXPECT_EQ(installer.SavedPassword(), L"");
  // The empty name is not added to the list of saved names.
  EXPECT_TRUE(installer.Cfg().empty());
}

TEST(SavedConfiguration, SecretsOfEarlierSetupsAreReadAndSavedAgainProtected) {
  test::TestFolder folder;
  ConfigInstaller installer(folder, {});
  installer.StoreSetupCopy();
  const std::wstring id = L"{1D2C3B4A-0000-4000-8000-00000000CAFE}";
  std::wstring password, answer;
  ASSERT_EQ(DoDualEncrypt(L"Old Sesame", id, password), c_CryptOk);
  ASSERT_EQ(DoDualEncrypt(L"old db pw", id, answer), c_CryptOk);
  {
    ItlStreamPtr cfg = TtlStream::Create(installer.Folder() + L"\\UnInstall.cfg", ssStorer);
    // The older format: a "*" name followed by the encrypted answer, then an empty name and the
    // encrypted setup password.
    for (const wchar_t* text : {L"Port", L"8080", L"*DbPassword"}) cfg->WriteWideStr(text);
    cfg->WriteWideStr(answer);
    cfg->WriteWideStr(L"");
    cfg->WriteWideStr(password);
  }
  installer.ReStoreCFG();
  EXPECT_EQ(installer.Variables().GetText(L"Port"), L"8080");
  EXPECT_EQ(installer.Variables().GetText(L"DbPassword"), L"old db pw");
  EXPECT_EQ(installer.SavedPassword(), L"Old Sesame");
  // A secret restored in the older format is registered for masking as well.
  EXPECT_EQ(installer.HideSecrets(L"old db pw"), L"********");

  // The next save writes them the new way only.
  installer.OpenedWith(L"Old Sesame");
  installer.StoreCFG();
  auto pairs = ReadPairs(installer.Folder() + L"\\UnInstall.cfg");
  // Port, then the answer and the password, each now written under a "#" name.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].first, L"#DbPassword");
  EXPECT_EQ(pairs[2].first, L"#");
  ConfigInstaller next(folder, {});
  next.ReStoreCFG();
  EXPECT_EQ(next.Variables().GetText(L"DbPassword"), L"old db pw");
  EXPECT_EQ(next.SavedPassword(), L"Old Sesame");
}

namespace {

// The system's protection of another machine, or a blob damaged on disk: nothing comes back.
class ForgettingProtection : public platform::IDataProtection {
 public:
  // Protects by prefixing the data and never unprotects, so every saved secret reads back as
  // nothing.
  std::string Protect(const std::string& data, const std::string&) override { return "blob:" + data; }
  std::optional<std::string> Unprotect(const std::string&, const std::string&) override { return std::nullopt; }
};

}  // namespace

TEST(SavedConfiguration, SecretsThatDoNotUnprotectAreAskedForAgain) {
  test::TestFolder folder;
  {
    ConfigInstaller first(folder, {});
    first.StoreSetupCopy();
    first.OpenedWith(L"Open Sesame");
    first.Variables().SetValue(L"DbPassword", Variant(std::wstring(L"Hunter2 db")));
    first.AddCFG(L"DbPassword", true);
    first.StoreCFG();
  }
  // Another product's ID: the entropy differs.
  ConfigInstaller other(folder, {});
  // The file is copied unchanged, but the product ID, and so the entropy, differs, so no secret
  // opens.
  other.Variables().SetValue(L"ProductID", Variant(std::wstring(L"{1D2C3B4A-0000-4000-8000-00000000BEEF}")));
  std::filesystem::create_directories(fs::path(folder / L"Windows\\Installer\\{1D2C3B4A-0000-4000-8000-00000000BEEF}"));
  fs::copy_file(fs::path(folder / L"Windows\\Installer\\{1D2C3B4A-0000-4000-8000-00000000CAFE}\\UnInstall.cfg"),
                fs::path(folder / L"Windows\\Installer\\{1D2C3B4A-0000-4000-8000-00000000BEEF}\\UnInstall.cfg"));
  other.ReStoreCFG();
  EXPECT_EQ(other.Variables().GetText(L"DbPassword"), L"");
  EXPECT_EQ(other.SavedPassword(), L"");

  // Another machine, or a damaged blob.
  platform::SetDataProtection(std::make_shared<ForgettingProtection>());
  ConfigInstaller elsewhere(folder, {});
  elsewhere.ReStoreCFG();
  // The replacement is set back before the checks, so a failing expectation leaves no test
  // protection in place.
  platform::SetDataProtection(nullptr);
  EXPECT_EQ(elsewhere.Variables().GetText(L"DbPassword"), L"");
  EXPECT_EQ(elsewhere.SavedPassword(), L"");
  // The name stays in the list with an empty value, so the secret is asked for again rather than
  // dropped.
  EXPECT_EQ(elsewhere.Cfg(), (std::vector<std::wstring>{L"DbPassword"}));
}

// A password that did not open the package (given on the command line of a package that is not
// protected, or typed for one that refused it) is never saved: the next run would try it first.
TEST(SavedConfiguration, OnlyThePasswordThatOpenedThePackageIsSaved) {
  test::TestFolder folder;
  ConfigInstaller installer(folder, {L"/SilentInstall", L"-SetupPassword=wrong"});
  installer.StoreSetupCopy();
  installer.Variables().SetValue(L"SetupPassword", Variant(std::wstring(L"wrong")));
  installer.StoreCFG();
  // Without a password that opened the package the file is written but holds no pairs.
  EXPECT_TRUE(ReadPairs(installer.Folder() + L"\\UnInstall.cfg").empty());
  installer.OpenedWith(L"right");
  installer.StoreCFG();
  auto pairs = ReadPairs(installer.Folder() + L"\\UnInstall.cfg");
  ASSERT_EQ(pairs.size(), 1u);
  // Only the opening password is saved, under the bare "#" name.
  EXPECT_EQ(pairs[0].first, L"#");
  ConfigInstaller next(folder, {});
  next.ReStoreCFG();
  EXPECT_EQ(next.SavedPassword(), L"right");
}
