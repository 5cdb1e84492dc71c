// The IIS kind against a stand-in configuration kept in an applicationHost.config-shaped file: what
// publishing makes, what its undo record takes away, and what it refuses. Under Wine the real
// administration objects are missing, which the kind reports.
#include "file_test_support.h"
#include "iis_stand_in.h"
#include "operations/iis.h"
#include "operations/integration_services.h"
#include "operations_test_support.h"

namespace ferry {
namespace {

using namespace ferry::test;
using platform::TFindMode;
using Texts = std::vector<std::wstring>;

// Each call reads the file afresh, so a call that fails before committing leaves nothing behind.
class TStandInIIS final : public IimIISServices {
 public:
  // Holds only the path; nothing is read until Admin is called, and nothing is kept in memory
  // between calls.
  explicit TStandInIIS(std::wstring file) : FFile(std::move(file)) {}
  // A new administration object for each call, so an operation sees only what earlier calls wrote
  // to the file, never state left in an object.
  std::shared_ptr<platform::IIISAdmin> Admin() override { return std::make_shared<TXmlIISAdmin>(fs::path(FFile)); }
  // Records the folder and answers success without changing any permission, so tests can check
  // which folders publishing asked to open, in order.
  bool GrantWebAccess(const std::wstring& path) override {
    Granted.push_back(path);
    return true;
  }
  // Folders passed to GrantWebAccess, in call order; the first test expects exactly its one target
  // folder here.
  std::vector<std::wstring> Granted;

 private:
  std::wstring FFile;
};

class IISOperation : public FileOperationTest {
 protected:
  void SetUp() override {
    FileOperationTest::SetUp();
    // Kept as a member as well as registered, so tests can read what was granted.
    services = std::make_shared<TStandInIIS>(config);
    SetIISServices(services);
  }
  void TearDown() override {
    SetIISServices(nullptr);
    FileOperationTest::TearDown();
  }

  // Publishes and answers the undo log; expects no error.
  ItlStreamPtr Install(const std::wstring& props) {
    // A fresh stream per install; the caller passes it to Undo to play that install's record back
    // on its own.
    ItlStreamPtr undo = TtlStream::Create();
    // Build wraps the properties in a single IIS node; sWork means the scenario ran to its end.
    EXPECT_EQ(Play(Build({L"IIS: {" + props + L"}"}), undo), sWork);
    // Checked as well as the status, so any reported error fails the test with its text shown.
    EXPECT_EQ(Errors(), Texts{});
    return undo;
  }
  void Undo(const ItlStreamPtr& undo) {
    // Plays the given record backwards and expects it to finish with no error reported.
    EXPECT_EQ(PlayBackwards(undo), sWork);
    EXPECT_EQ(Errors(), Texts{});
  }
  // Targets live in the same test folder as the configuration file.
  std::wstring Folder(const std::wstring& name) { return web / name; }
  // An empty file gives empty text rather than a conversion of no bytes; used to compare the whole
  // configuration before and after a refused call.
  std::wstring File() { return ReadFile(config) .empty() ? L"" : FromUtf8(ReadFile(config)); }

  // The configuration as the file holds it now.
  TXmlIISAdmin Config() { return TXmlIISAdmin(fs::path(config)); }
  // fmFind answers null when the pool is absent, where fmRaise would throw.
  bool HasPool(const std::wstring& name) {
    auto c = Config();
    return platform::GetPool(c, name, TFindMode::fmFind) != nullptr;
  }
  bool HasSite(const std::wstring& name) {
    auto c = Config();
    return platform::GetSite(c, name, TFindMode::fmFind) != nullptr;
  }
  // The folder the site's application publishes; none when there is no such application.
  std::optional<std::wstring> Published(const std::wstring& site, const std::wstring& app) {
    auto c = Config();
    // A missing site gives nullopt, not an error.
    auto s = platform::GetSite(c, site, TFindMode::fmFind);
    if (!s) return std::nullopt;
    auto a = platform::GetApp(*s, app, L"", L"", TFindMode::fmFind);
    if (!a) return std::nullopt;
    // The application's directory with path "/" carries physicalPath; fmRaise turns an application
    // lacking that directory into an error instead of a quiet nullopt.
    return platform::Find(*a, L"path", L"/", TFindMode::fmRaise)->GetProp(L"physicalPath");
  }

  TTestFolder web{L"web"};
  std::wstring config = web / L"applicationHost.config";
  std::shared_ptr<TStandInIIS> services;
};

TEST_F(IISOperation, SitePoolAndApplicationAreMadeWithTheirPropertiesAndGoWithTheUndoLog) {
  ItlStreamPtr undo = Install(L"Site: \"Shop\" App: \"Orders\" Pool: \"ShopPool\" Target: " + Q(Folder(L"orders")) +
                              L" Enable32BitApp: \"True\" IdentityLevel: \"4\" CLRVersion: \"2.0\" "
                              L"PipelineMode: \"Classic\"");
  EXPECT_EQ(Published(L"Shop", L"Orders"), Folder(L"orders"));
  auto c = Config();
  auto pool = platform::GetPool(c, L"ShopPool", TFindMode::fmRaise);
  EXPECT_EQ(pool->GetProp(L"enable32BitAppOnWin64"), L"true");
  EXPECT_EQ(pool->GetProp(L"managedRuntimeVersion"), L"v2.0");
  EXPECT_EQ(pool->GetProp(L"managedPipelineMode"), L"Classic");
  EXPECT_EQ(pool->GetProp(L"autoStart"), L"true");
  EXPECT_EQ(pool->Child(L"processModel")->GetProp(L"identityType"), L"4");
  auto site = platform::GetSite(c, L"Shop", TFindMode::fmRaise);
  EXPECT_EQ(site->GetProp(L"id"), L"-1");
  auto binding = site->Child(L"bindings")->Item(0);
  EXPECT_EQ(binding->GetProp(L"protocol"), L"http");
  EXPECT_EQ(binding->GetProp(L"bindingInformation"), L"*:80:");
  auto app = platform::GetApp(*site, L"Orders", L"", L"", TFindMode::fmRaise);
  EXPECT_EQ(app->GetProp(L"applicationPool"), L"ShopPool");
  EXPECT_TRUE(platform::GetApp(*site, L"", L"", L"", TFindMode::fmFind)) << "the site's root application";
  EXPECT_EQ(services->Granted, Texts{Folder(L"orders")});
  // One record naming pool, site and application, since this install created all three; playing it
  // removes site and pool together.
  EXPECT_EQ(UndoTexts(controller), Texts{L"IIS : {Action : \"UnInstall\" Pool : \"ShopPool\" Site : \"Shop\" App : \"Orders\"}"});

  Undo(undo);
  EXPECT_FALSE(HasSite(L"Shop"));
  EXPECT_FALSE(HasPool(L"ShopPool"));
}

// The second install finds site and pool present, so its record removes only application B; the
// first install's UnInstall record later takes site and pool.
TEST_F(IISOperation, ASecondApplicationOnTheSamePoolKeepsThePoolUntilTheLastOneGoes) {
  ItlStreamPtr first = Install(L"Site: \"Shop\" App: \"A\" Pool: \"Shared\" Target: " + Q(Folder(L"a")));
  // Cleared so UndoTexts sees only the second install's records.
  controller.Lines.clear();
  ItlStreamPtr second = Install(L"Site: \"Shop\" App: \"B\" Pool: \"Shared\" Target: " + Q(Folder(L"b")));
  EXPECT_EQ(UndoTexts(controller), Texts{L"IIS : {Action : \"RemoveApp\" Site : \"Shop\" App : \"B\"}"});

  Undo(second);
  EXPECT_EQ(Published(L"Shop", L"A"), Folder(L"a"));
  EXPECT_EQ(Published(L"Shop", L"B"), std::nullopt);
  EXPECT_TRUE(HasPool(L"Shared"));

  Undo(first);
  EXPECT_FALSE(HasSite(L"Shop"));
  EXPECT_FALSE(HasPool(L"Shared"));
}

TEST_F(IISOperation, ThePoolStaysWhileAnotherApplicationStillUsesItWhicheverGoesFirst) {
  ItlStreamPtr first = Install(L"Site: \"Shop\" App: \"A\" Pool: \"Shared\" Target: " + Q(Folder(L"a")));
  Install(L"Site: \"Shop\" App: \"B\" Pool: \"Shared\" Target: " + Q(Folder(L"b")));
  Undo(first);  // the whole site goes, and with it both applications
  EXPECT_FALSE(HasPool(L"Shared"));

  // Blog's install makes the pool anew, so its record names it; Shop's install below finds the
  // pool present and its record does not name it.
  ItlStreamPtr other = Install(L"Site: \"Blog\" App: \"C\" Pool: \"Shared\" Target: " + Q(Folder(L"c")));
  ItlStreamPtr shop = Install(L"Site: \"Shop\" App: \"D\" Pool: \"Shared\" Target: " + Q(Folder(L"d")));
  // Blog's record names the pool, yet the pool is kept while the Shop site's application D is in
  // it.
  Undo(other);
  EXPECT_TRUE(HasPool(L"Shared")) << "the Shop site still runs in it";
  Undo(shop);
  EXPECT_TRUE(HasPool(L"Shared")) << "its undo record did not create it";
}

// A second install that matches the first in every name only by letter case, with the target
// ending in a backslash, finds all present: no undo record, yet the site's bindings go from 1 to 2
// and the change is committed.
TEST_F(IISOperation, EverythingPresentAlreadyWritesNoUndoRecordYetAddsABindingAndCommits) {
  Install(L"Site: \"Shop\" App: \"A\" Pool: \"P\" Target: " + Q(Folder(L"a")));
  controller.Lines.clear();
  ItlStreamPtr undo = Install(L"Site: \"SHOP\" App: \"a\" Pool: \"p\" Target: " + Q(Folder(L"a") + L"\\"));
  EXPECT_EQ(UndoTexts(controller), Texts{});
  auto c = Config();
  EXPECT_EQ(platform::GetSite(c, L"Shop", TFindMode::fmRaise)->Child(L"bindings")->Count(), 2u);
  EXPECT_EQ(c.Section(L"system.applicationHost/sites")->Count(), 1u) << "the site of other letter case is reused";
}

// With no Site and no Pool the kind uses Default Web Site and DefaultAppPool, as the undo text
// shows; with App empty, the site name Wiki becomes the application's name.
TEST_F(IISOperation, EmptyNamesMeanTheDefaultSiteAndPoolAndAnEmptyAppTakesTheSiteName) {
  Install(L"App: \"Docs\" Target: " + Q(Folder(L"docs")));
  EXPECT_EQ(UndoTexts(controller), Texts{L"IIS : {Action : \"UnInstall\" Pool : \"DefaultAppPool\" "
                                         L"Site : \"Default Web Site\" App : \"Docs\"}"});
  EXPECT_EQ(Published(L"Default Web Site", L"Docs"), Folder(L"docs"));

  Install(L"Site: \"Wiki\" App: \"\" Target: " + Q(Folder(L"wiki")));
  EXPECT_EQ(Published(L"Wiki", L"Wiki"), Folder(L"wiki"));

  // Removing with only an application name takes it from the default web site.
  EXPECT_EQ(Play(Build({L"IIS: {Action: \"UnInstall\" App: \"Docs\"}"}), nullptr), sWork);
  EXPECT_EQ(Published(L"Default Web Site", L"Docs"), std::nullopt);
  EXPECT_TRUE(HasSite(L"Default Web Site"));
  // Removing with a site name takes the whole site.
  EXPECT_EQ(Play(Build({L"IIS: {Action: \"UnInstall\" Site: \"Wiki\"}"}), nullptr), sWork);
  EXPECT_FALSE(HasSite(L"Wiki"));
}

// Same site and application but another target: the call cancels with one error naming the folder
// already published, and the file's text is unchanged, so even the new pool Other is not written.
TEST_F(IISOperation, AnApplicationThatPublishesAnotherFolderIsRefusedAndNothingChanges) {
  Install(L"Site: \"Shop\" App: \"A\" Pool: \"P\" Target: " + Q(Folder(L"a")));
  const std::wstring before = File();
  EXPECT_EQ(Play(Build({L"IIS: {Site: \"Shop\" App: \"A\" Pool: \"Other\" Target: " + Q(Folder(L"elsewhere")) + L"}"}),
                 TtlStream::Create()),
            sCancel);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find(L"already publishes the folder \"" + Folder(L"a") + L"\""), std::wstring::npos)
      << ToUtf8(Errors()[0]);
  EXPECT_EQ(File(), before);
}

TEST_F(IISOperation, AnApplicationIsRequiredToInstallAndUnknownActionsFail) {
  // The throw comes from Build, so a node rejected here never reaches the player.
  EXPECT_THROW(Build({L"IIS: {Site: \"Shop\" Target: \"x\" App: \"\" Action: \"Install\" PipelineMode: \"Fast\"}"}),
               Error);
  // An unknown action passes Build and is refused only when played, its name quoted in the error.
  EXPECT_EQ(Play(Build({L"IIS: {Action: \"Publish\" Site: \"Shop\"}"}), nullptr), sCancel);
  EXPECT_EQ(Errors(), Texts{L"An unrecognized action was performed: \"Publish\""});
}

// Drives TXmlIISAdmin directly: setting an attribute it does not know throws naming the attribute,
// and fmRaise on a missing site throws naming the element.
TEST_F(IISOperation, UnknownPropertiesAreRefusedByName) {
  auto c = Config();
  // fmForce gives a site although none was installed, so there is one to set a property on.
  auto site = platform::GetSite(c, L"Shop", TFindMode::fmForce);
  try {
    site->SetProp(L"colour", Variant(L"red"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Unknown property name \"colour\"");
  }
  try {
    platform::GetSite(c, L"Missing", TFindMode::fmRaise);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Element \"Missing\" not found.");
  }
}

// The platform's own services: the administration objects are not registered under Wine.
TEST_F(IISOperation, WithoutTheWebServerTheKindFailsAndTheDataSourceSaysSo) {
  ReleaseOperations();
  StartEngine();
  EXPECT_EQ(Play(Build({L"IIS: {Site: \"Shop\" App: \"A\" Target: " + Q(Folder(L"a")) + L"}"}), nullptr), sCancel);
  EXPECT_EQ(Errors(), Texts{L"Failed to initialize an IIS library."});

  const std::wstring inetStp = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\InetStp";
  // Written only for the first collection and removed right after it, so the second collection
  // finds no key.
  platform::WriteRegistry(inetStp, L"PathWWWRoot", L"%SystemDrive%\\inetpub\\wwwroot");
  TIIS source;
  source.CollectData(*root);
  platform::RemoveRegistry(inetStp, L"");
  // The key alone does not make IIS true here, yet WWWRoot is taken from it with %SystemDrive%
  // expanded, giving C:\inetpub\wwwroot.
  EXPECT_FALSE(root->GetValueDef(L"IIS", Variant(L""), false).ToBool());
  EXPECT_EQ(root->GetValueDef(L"WWWRoot", Variant(L""), false).ToString(), L"C:\\inetpub\\wwwroot");
  source.CollectData(*root);
  // With the key gone, WWWRoot goes back to empty text instead of keeping the earlier value.
  EXPECT_EQ(root->GetValueDef(L"WWWRoot", Variant(L""), false).ToString(), L"");
}

}  // namespace
}  // namespace ferry
