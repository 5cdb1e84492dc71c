// The browser-extension kind in the real registry: the policy lists or the external-extension key, the
// native-messaging host, and the undo log that leaves the registry as it was.
#include "file_test_support.h"
#include "operations/integration_services.h"
#include "operations_test_support.h"

namespace ferry {
namespace {

using namespace ferry::test;
using Texts = std::vector<std::wstring>;

// One ID serves every case; the policy entry pairs it with URL as "ID;URL".
const std::wstring ID = L"abcdefghijklmnopabcdefghijklmnop";
const std::wstring URL = L"https://clients2.example.com/service/update2/crx";

// Each registry location is derived from Vendor. Top drops the last segment, so for Chrome's
// Policy() it gives "...\\Policies\\Google", the parent whose existence Everything records.
struct TBrowser {
  std::wstring Name, Vendor;  // "Google\Chrome"
  std::wstring Policy() const { return L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\" + Vendor; }
  // In the setup's 32-bit view; the native view sees it below WOW6432Node.
  std::wstring Software() const { return L"HKEY_LOCAL_MACHINE\\SOFTWARE\\" + Vendor; }
  // This is read with TRegView::rv64, so the key written through Software() is checked where a
  // 64-bit reader finds it.
  std::wstring Native() const { return L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\" + Vendor; }
  std::wstring Top(const std::wstring& key) const { return key.substr(0, key.rfind(L'\\')); }
};
const TBrowser c_Chrome{L"Chrome", L"Google\\Chrome"};
const TBrowser c_Edge{L"Edge", L"Microsoft\\Edge"};

// The policy lists cannot be written; everything else is the platform's.
class TNoPolicy final : public IimIntegrationServices {
 public:
  explicit TNoPolicy(std::shared_ptr<IimIntegrationServices> real) : FReal(std::move(real)) {}
  bool NeedOverwrite(const std::wstring& e, const std::wstring& p, const std::vector<std::wstring>& s,
                     const std::wstring& c) override {
    return FReal->NeedOverwrite(e, p, s, c);
  }
  void RegFileType(const std::wstring& e, const std::wstring& t, const std::wstring& d, const std::wstring& i,
                   const std::wstring& p, const std::wstring& m, const std::vector<std::wstring>& s,
                   const std::wstring& c) override {
    FReal->RegFileType(e, t, d, i, p, m, s, c);
  }
  void UnRegFileType(const std::wstring& e, const std::wstring& p, const std::wstring& m, const std::wstring& c) override {
    FReal->UnRegFileType(e, p, m, c);
  }
  std::vector<platform::TCertificateInfo> RootCertificates() override { return FReal->RootCertificates(); }
  platform::TCertificateInfo ReadCertificate(const std::wstring& s) override { return FReal->ReadCertificate(s); }
  platform::TCertificateInfo InstallRootCertificate(const std::wstring& s) override {
    return FReal->InstallRootCertificate(s);
  }
  bool DeleteRootCertificate(const std::wstring& t) override { return FReal->DeleteRootCertificate(t); }
  // Every policy-list write throws here, which the operation meets as a failed policy
  // registration.
  void AddOrderedRecord(const std::wstring&, const std::wstring&) override {
    throw Error(L"Access is denied.");
  }
  // Each path is recorded before the call is forwarded, so a test can see whether an undo touched
  // the policy lists.
  void RemoveRecordWithValue(const std::wstring& path, const std::wstring& value) override {
    Removed.push_back(path);
    FReal->RemoveRecordWithValue(path, value);
  }
  bool RefreshPolicy() override { return FReal->RefreshPolicy(); }
  Texts Removed;

 private:
  std::shared_ptr<IimIntegrationServices> FReal;
};

class BrowserExtensionOperation : public FileOperationTest {
 protected:
  // Leftovers from an interrupted run are cleared before the first snapshot is taken. Version is
  // set on the root because the ThirdParty case writes it as the extension's Version value,
  // expected as "2.4.1" below.
  void SetUp() override {
    FileOperationTest::SetUp();
    Clean();
    root->SetValue(L"Version", Variant(L"2.4.1"));
  }
  void TearDown() override {
    Clean();
    FileOperationTest::TearDown();
  }
  // Both browsers' policy and software keys go first, then the Google parents. The Microsoft
  // parents are never removed here.
  static void Clean() {
    for (const auto& b : {c_Chrome, c_Edge}) {
      platform::RemoveRegistry(b.Policy(), L"");
      platform::RemoveRegistry(b.Software(), L"");
    }
    for (const auto& key : {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google", L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Google"})
      platform::RemoveRegistry(key, L"");
  }
  // Both exports are merged, and two extra entries record whether each parent key exists. A
  // comparison then also catches a parent key that the install created and the undo left behind.
  // The inner operator[] creates the "yes" or "no" entry.
  static TRegistryExport Everything(const TBrowser& b) {
    TRegistryExport all = ExportKey(b.Policy());
    all.merge(ExportKey(b.Software()));
    all[L"policy parent exists"][platform::RegistryExists(b.Top(b.Policy()), L"") ? L"yes" : L"no"];
    all[L"software parent exists"][platform::RegistryExists(b.Top(b.Software()), L"") ? L"yes" : L"no"];
    return all;
  }
  // HostKey and HostApp are fixed, so every case registers the same native-messaging host; only
  // Action, BrowserName and Source vary.
  static std::wstring Operation(const TBrowser& b, const std::wstring& source, const std::wstring& action = L"Install") {
    return L"BrowserExtension: {Action: " + Q(action) + L" BrowserName: " + Q(b.Name) + L" ID: " + Q(ID) +
           L" Source: " + Q(source) + L" UpdateURL: " + Q(URL) +
           L" HostKey: \"NativeMessagingHosts\\com.ferry.host\" HostApp: \"C:\\Apps\\host.json\"}";
  }
  static std::wstring Read(const std::wstring& key, const std::wstring& name) {
    return platform::ReadRegistry(key, name, L"<none>");
  }
};

TEST_F(BrowserExtensionOperation, EachBrowserAndSourceRegistersAndTheUndoLogLeavesTheRegistryAsItWas) {
  // Another program's policy entry and key stay; the old allow list loses the extension.
  platform::WriteRegistry(c_Edge.Policy() + L"\\ExtensionInstallForcelist", L"1", L"other;https://x.example");
  platform::WriteRegistry(c_Edge.Policy() + L"\\ExtensionInstallWhitelist", L"1", ID);
  // EdgeKeep is a neighbour under the Microsoft key. It is checked at the end to show that neither
  // the undo nor Clean removes it.
  platform::WriteRegistry(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\EdgeKeep", L"v", L"1");
  struct Case {
    TBrowser Browser;
    std::wstring Source;
  } cases[] = {{c_Chrome, L"Policy"}, {c_Chrome, L"ThirdParty"}, {c_Edge, L"Policy"}, {c_Edge, L"ThirdParty"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Browser.Name + L" " + c.Source));
    // The snapshot is taken after the previous case's undo, so each case must restore exactly the
    // state it found.
    const TRegistryExport before = Everything(c.Browser);
    ItlStreamPtr undo = TtlStream::Create();
    ASSERT_EQ(Play(Build({Operation(c.Browser, c.Source)}), undo), sWork);
    EXPECT_EQ(Errors(), Texts{});
    const std::wstring extension = c.Browser.Software() + L"\\Extensions\\" + ID;
    EXPECT_EQ(Read(c.Browser.Software() + L"\\NativeMessagingHosts\\com.ferry.host", L""), L"C:\\Apps\\host.json");
    EXPECT_TRUE(platform::RegistryExists(c.Browser.Native() + L"\\NativeMessagingHosts\\com.ferry.host", L"",
                                         platform::TRegView::rv64));
    if (c.Source == L"Policy") {
      // For example, Edge's list already has "1" taken, so its entry lands in "2"; Chrome's list
      // starts empty and gets "1".
      const std::wstring slot = c.Browser.Name == L"Edge" ? L"2" : L"1";
      EXPECT_EQ(Read(c.Browser.Policy() + L"\\ExtensionInstallForcelist", slot), ID + L";" + URL);
      EXPECT_EQ(Read(c.Browser.Policy() + L"\\ExtensionInstallAllowlist", L"1"), ID);
      EXPECT_FALSE(platform::RegistryExists(extension, L""));
    } else {
      EXPECT_EQ(Read(extension, L"Version"), L"2.4.1");
      EXPECT_EQ(Read(extension, L"update_url"), URL);
      // AsAlternative shows up only when the external key stands in for a policy write that
      // failed, as the next test shows.
      EXPECT_FALSE(platform::RegistryExists(extension, L"AsAlternative"));
      EXPECT_FALSE(platform::RegistryExists(c.Browser.Policy() + L"\\ExtensionInstallForcelist", ID + L";" + URL));
    }
    ASSERT_EQ(PlayBackwards(undo), sWork);
    EXPECT_EQ(Errors(), Texts{});
    TRegistryExport after = Everything(c.Browser);
    if (c.Browser.Name == L"Edge" && c.Source == L"Policy")  // the old allow list is not put back
      after[LowerCase(c.Browser.Policy() + L"\\ExtensionInstallWhitelist")] =
          before.at(LowerCase(c.Browser.Policy() + L"\\ExtensionInstallWhitelist"));
    EXPECT_EQ(after, before);
  }
  EXPECT_FALSE(platform::RegistryExists(c_Edge.Policy() + L"\\ExtensionInstallWhitelist", L"1"));
  EXPECT_TRUE(platform::RegistryExists(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\EdgeKeep", L"v"));
  platform::RemoveRegistry(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\EdgeKeep", L"");
}

TEST_F(BrowserExtensionOperation, PolicyThatCannotBeWrittenFallsBackToTheExternalKeyAndItsRemovalSkipsPolicy) {
  // Once TNoPolicy is installed, every AddOrderedRecord throws, so the Policy source cannot write
  // the forcelist.
  auto services = std::make_shared<TNoPolicy>(IntegrationServices());
  SetIntegrationServices(services);
  const TRegistryExport before = Everything(c_Chrome);
  ItlStreamPtr undo = TtlStream::Create();
  ASSERT_EQ(Play(Build({Operation(c_Chrome, L"Policy")}), undo), sWork);
  EXPECT_EQ(Errors(), Texts{});
  const std::wstring extension = c_Chrome.Software() + L"\\Extensions\\" + ID;
  // AsAlternative = 1 marks the external registration as a fallback for the policy one, and
  // update_url is still written.
  EXPECT_EQ(platform::ReadRegistry(extension, L"AsAlternative", 0), 1);
  EXPECT_EQ(Read(extension, L"update_url"), URL);

  // Removed is cleared so that only the undo's calls are counted.
  services->Removed.clear();
  ASSERT_EQ(PlayBackwards(undo), sWork);
  EXPECT_EQ(services->Removed, Texts{}) << "no policy removal for an external registration";
  EXPECT_EQ(Everything(c_Chrome), before);
}

// Bad enum values and missing properties are rejected by Build, while an empty HostKey passes
// Build and fails only at Play.
TEST_F(BrowserExtensionOperation, UnsupportedBrowsersAndMissingPropertiesFailAtBuildTime) {
  try {
    Build({L"BrowserExtension: {BrowserName: \"Firefox\" ID: \"x\" UpdateURL: \"u\" HostKey: \"h\" HostApp: \"a\"}"});
    FAIL() << "built";
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Invalid enum value \"Firefox\" of property \"BrowserName\". Valid items: [Chrome, Edge]");
  }
  EXPECT_THROW(Build({L"BrowserExtension: {ID: \"x\" HostKey: \"h\" HostApp: \"a\"}"}), Error);
  ItlStreamPtr undo = TtlStream::Create();
  // Play returns sCancel, reports the empty host key, and leaves nothing in the undo log.
  EXPECT_EQ(Play(Build({L"BrowserExtension: {ID: \"x\" UpdateURL: \"u\" HostKey: \"\" HostApp: \"a\"}"}), undo),
            sCancel);
  EXPECT_EQ(Errors(), Texts{L"The host key \"\" of the browser extension x names no key."});
  EXPECT_EQ(UndoTexts(controller), Texts{});
}

}  // namespace
}  // namespace ferry
