#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/process_args.h"
#include "foundation/stream.h"
#include "installer/installer.h"
#include "package/crypt.h"
#include "platform/file_system.h"
#include "test_folder.h"

using namespace ferry;
namespace fs = std::filesystem;

namespace {

class ConfigInstaller : public TInstaller {
 public:
  ConfigInstaller(const test::TestFolder& folder, std::vector<std::wstring> args) {
    platform::InstallFileSystem();
    args.insert(args.begin(), folder / L"Setup.exe");
    SetProcessArguments(args);
    FVariables = std::make_shared<TtlVariables>(this);
    FCMDVariables = std::make_shared<TtlVariables>();
    FCMDVariables->LoadFromCommandLine();
    FVariables->SetValue(L"SYSTEMROOT", Variant(folder / L"Windows"));
    FVariables->SetValue(L"ProductID", Variant(std::wstring(L"{1D2C3B4A-0000-4000-8000-00000000CAFE}")));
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
  void StoreSetupCopy() {
    fs::create_directories(fs::path(Folder()));
    std::ofstream(fs::path(setupFile)) << "MZ";
    FVariables->SetValue(L"SetupFile", Variant(setupFile));
  }

 protected:
  bool RebootPending() override { return reboot; }
  TSetupInfo InstalledInfo() override { return {}; }
};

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
  first.AddCFG(L"edition");  // a duplicate
  first.Variables().SetValue(L"DbPassword", Variant(std::wstring(L"Hunter2 db")));
  first.AddCFG(L"DbPassword", true);
  first.StoreCFG();
  EXPECT_FALSE(fs::exists(fs::path(first.Folder() + L"\\UnInstall.cfg")));  // no stored setup: nothing

  first.StoreSetupCopy();
  first.StoreCFG();
  auto pairs = ReadPairs(first.Folder() + L"\\UnInstall.cfg");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::wstring, std::wstring>{L"Edition", L"Pro"}));
  EXPECT_EQ(pairs[1], (std::pair<std::wstring, std::wstring>{L"Port", L"8080"}));
  // Secrets, the answer to a password input and the setup password, are never saved in the clear.
  EXPECT_EQ(pairs[2].first, L"*DbPassword");
  EXPECT_EQ(pairs[3].first, L"");
  std::wstring decrypted;
  for (auto [index, secret] : {std::pair{2, L"Hunter2 db"}, std::pair{3, L"Open Sesame"}}) {
    EXPECT_EQ(pairs[index].second.find(secret), std::wstring::npos);
    ASSERT_EQ(DoDualDecrypt(pairs[index].second, L"{1D2C3B4A-0000-4000-8000-00000000CAFE}", decrypted), c_CryptOk);
    EXPECT_EQ(decrypted, secret);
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
  EXPECT_FALSE(saved.Exists(L"SetupPassword"));
  EXPECT_FALSE(saved.Exists(L"DbPassword"));

  ConfigInstaller next(folder, {L"/SilentInstall"});
  next.ReStoreCFG();
  EXPECT_EQ(next.Cfg(), (std::vector<std::wstring>{L"Edition", L"Port", L"DbPassword"}));
  EXPECT_EQ(next.Variables().GetText(L"Port"), L"8080");
  EXPECT_EQ(next.Variables().GetText(L"DbPassword"), L"Hunter2 db");
  EXPECT_EQ(next.HideSecrets(L"db Hunter2 db"), L"db ********");
  EXPECT_EQ(next.SavedPassword(), L"Open Sesame");
  // Tried only when the command line gives none: it never takes the command line's place.
  EXPECT_FALSE(next.CmdVariables().Exists(L"SetupPassword"));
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
  pending.ReStoreCFG();
  EXPECT_FALSE(pending.Variables().Exists(L"Chosen"));
  EXPECT_TRUE(fs::exists(fs::path(context)));

  ConfigInstaller continued(folder, {L"-Log=\"C:\\Logs\"", L"-Continue=1024"});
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
  blockB->SetPos(0);
  next.InitVariables(*blockB);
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
    cfg->WriteWideStr(encrypted);
  }
  installer.ReStoreCFG();
  EXPECT_EQ(installer.SavedPassword(), L"");
  EXPECT_TRUE(installer.Cfg().empty());
}

// A password that did not open the package (given on the command line of a package that is not
// protected, or typed for one that refused it) is never saved: the next run would try it first.
TEST(SavedConfiguration, OnlyThePasswordThatOpenedThePackageIsSaved) {
  test::TestFolder folder;
  ConfigInstaller installer(folder, {L"/SilentInstall", L"-SetupPassword=wrong"});
  installer.StoreSetupCopy();
  installer.Variables().SetValue(L"SetupPassword", Variant(std::wstring(L"wrong")));
  installer.StoreCFG();
  EXPECT_TRUE(ReadPairs(installer.Folder() + L"\\UnInstall.cfg").empty());
  installer.OpenedWith(L"right");
  installer.StoreCFG();
  auto pairs = ReadPairs(installer.Folder() + L"\\UnInstall.cfg");
  ASSERT_EQ(pairs.size(), 1u);
  std::wstring decrypted;
  ASSERT_EQ(DoDualDecrypt(pairs[0].second, L"{1D2C3B4A-0000-4000-8000-00000000CAFE}", decrypted), c_CryptOk);
  EXPECT_EQ(decrypted, L"right");
}
