// The certificate kind against the machine's trusted root store, with certificates made by openssl
// for this build and shipped in the scenario like any product file.
#include "file_test_support.h"
#include "operations_test_support.h"
#include "platform/certificates.h"
#include "platform/system.h"

namespace ferry {
namespace {

using namespace ferry::test;
using Texts = std::vector<std::wstring>;

const std::wstring c_NameA = L"Ferry Test Root A";
const std::wstring c_NameB = L"Ferry Test Root B";

// The certs folder sits beside the running test module; find_last_of accepts either kind of slash.
std::wstring Certificates() {
  std::wstring self = platform::ModulePath();
  return self.substr(0, self.find_last_of(L"\\/")) + L"\\certs";
}

// Every store certificate whose subject equals name exactly, with case counting, is collected.
// More than one entry means duplicate copies.
std::vector<std::wstring> Thumbprints(const std::wstring& name) {
  std::vector<std::wstring> found;
  for (auto& cert : platform::EnumCertificates(true, true))
    if (cert.Subject == name) found.push_back(cert.Thumbprint);
  return found;
}

class CertificateOperation : public FileOperationTest {
 protected:
  void SetUp() override {
    FileOperationTest::SetUp();
    Clean();
    // a is read from the file rather than the store, which gives the thumbprint that any installed
    // copy must carry.
    a = platform::ReadCertificate(Certificates() + L"\\rootA.cer", L"");
  }
  void TearDown() override {
    Clean();
    FileOperationTest::TearDown();
  }
  // Every copy under either test name is deleted before and after each test, so leftovers from an
  // interrupted run do not skew the counts.
  static void Clean() {
    for (const auto& name : {c_NameA, c_NameB})
      for (auto& thumbprint : Thumbprints(name)) platform::DeleteCertificate(true, true, thumbprint);
  }
  // The certificate travels in the scenario as a file, then goes into the store.
  std::vector<std::wstring> Scenario(const std::wstring& file, const std::wstring& name) {
    // The first line copies the file into dst, and the second installs that copy, so Target points
    // at dst / file.
    return {L"File: {Source: " + Q(Certificates() + L"\\" + file) + L" Target: " + Q(dst.Path()) + L"}",
            L"Certificate: {Target: " + Q(dst / file) + L" Name: " + Q(name) + L"}"};
  }
  TState Install(const std::vector<std::wstring>& scenario) { return Play(Build(scenario), undo); }

  TTestFolder dst{L"cert"};
  ItlStreamPtr undo = TtlStream::Create();
  platform::TCertificateInfo a;
};

TEST_F(CertificateOperation, InstalledIntoTheMachineRootsAndRemovedByTheUndoLogWhileOthersStay) {
  // B is installed directly, outside any undo log, so that the later undo can be shown to remove
  // only A.
  platform::InstallCertificate(true, Certificates() + L"\\rootB.cer", L"", true);
  const std::vector<std::wstring> b = Thumbprints(c_NameB);
  ASSERT_EQ(b.size(), 1u);

  ASSERT_EQ(Install(Scenario(L"rootA.cer", c_NameA)), sWork);
  EXPECT_EQ(Errors(), Texts{});
  EXPECT_EQ(Thumbprints(c_NameA), Texts{a.Thumbprint});
  EXPECT_EQ(a.Subject, c_NameA);
  EXPECT_EQ(a.Issuer, c_NameA);
  // 40 characters is the length of a SHA-1 hash written in hexadecimal.
  EXPECT_EQ(a.Thumbprint.size(), 40u);
  EXPECT_EQ(controller.Lines.empty(), false);
  // The undo entry names the certificate by Name with an empty Target, so its removal finds the
  // certificate in the store by name, not by file.
  EXPECT_NE(std::find(controller.Lines.begin(), controller.Lines.end(),
                      L"      << Certificate : { Action = \"UnInstall\" Name = \"Ferry Test Root A\" Target = \"\" }"),
            controller.Lines.end());

  ASSERT_EQ(PlayBackwards(undo), sWork);
  EXPECT_EQ(Thumbprints(c_NameA), Texts{});
  EXPECT_EQ(Thumbprints(c_NameB), b);
  // The undo of the File operation also removes the copied file.
  EXPECT_FALSE(Exists(dst / L"rootA.cer"));
}

TEST_F(CertificateOperation, TheMachinesOwnCopyStaysAfterTheUninstall) {
  platform::InstallCertificate(true, Certificates() + L"\\rootA.cer", L"", true);
  // The name is given in lower case and still matches A, and no second copy is added to the store.
  ASSERT_EQ(Install(Scenario(L"rootA.cer", L"ferry test root a")), sWork);
  EXPECT_EQ(Thumbprints(c_NameA), Texts{a.Thumbprint}) << "one copy";
  ASSERT_EQ(PlayBackwards(undo), sWork);
  // The copy that was there before the install survives its undo.
  EXPECT_EQ(Thumbprints(c_NameA), Texts{a.Thumbprint});
}

TEST_F(CertificateOperation, InstallingTwiceKeepsOneCopyAndUnInstallOfAMissingNameDoesNothing) {
  ASSERT_EQ(Install(Scenario(L"rootA.cer", c_NameA)), sWork);
  // A second install writes to no undo stream and leaves a single copy in the store.
  ASSERT_EQ(Play(Build({L"Certificate: {Target: " + Q(dst / L"rootA.cer") + L" Name: " + Q(c_NameA) + L"}"}), nullptr),
            sWork);
  EXPECT_EQ(Thumbprints(c_NameA), Texts{a.Thumbprint});
  const auto before = platform::EnumCertificates(true, true).size();
  // Uninstalling a name that no certificate carries succeeds and leaves the store's count
  // unchanged.
  ASSERT_EQ(Play(Build({L"Certificate: {Action: \"UnInstall\" Target: \"\" Name: \"Nobody Here\"}"}), nullptr), sWork);
  EXPECT_EQ(platform::EnumCertificates(true, true).size(), before);
}

TEST_F(CertificateOperation, BadCertificatesFailRollBackAndLeaveTheStoreAsItWas) {
  struct Case {
    std::wstring File, Name, Error;
  } cases[] = {
      {L"notacert.cer", c_NameA, L"PFXImportCertStore: "},
      // A name the certificate does not carry would leave it behind at the uninstall.
      {L"rootA.cer", L"Another Name", L"is issued to \"Ferry Test Root A\", not to \"Another Name\"."},
      {L"rootA.cer.missing", c_NameA, L"is neither a file nor a resource of the program."},
  };
  const auto before = platform::EnumCertificates(true, true).size();
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.File));
    controller.Errors.clear();
    // A fresh undo stream per case means the rollback undoes only this case's file copy.
    undo = TtlStream::Create();
    std::vector<std::wstring> scenario = Scenario(L"rootA.cer", c.Name);
    // The copy step still ships rootA.cer, but the install now targets c.File. For the missing
    // case, that file was never copied.
    scenario[1] = L"Certificate: {Target: " + Q(dst / c.File) + L" Name: " + Q(c.Name) + L"}";
    // For notacert.cer the whole scenario is rebuilt, so the bad file is shipped and then fed to
    // the store.
    if (c.File == L"notacert.cer") scenario = Scenario(c.File, c.Name);
    EXPECT_EQ(Install(scenario), sCancel);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find(c.Error), std::wstring::npos) << ToUtf8(Errors()[0]);
    controller.Errors.clear();
    EXPECT_EQ(PlayBackwards(undo), sWork);
    EXPECT_EQ(platform::EnumCertificates(true, true).size(), before);
    // After the rollback, dst is empty again, since the copied file went with it.
    EXPECT_EQ(Snapshot(dst.Path()), TSnapshot{});
  }
}

TEST_F(CertificateOperation, TheStoreFindsCertificatesByNameInAnyCaseAndByIssuer) {
  platform::InstallCertificate(true, Certificates() + L"\\rootA.cer", L"", true);
  // The subject is matched in any case. A non-empty third argument must also match the issuer,
  // again in any case, and a wrong issuer gives nullopt.
  EXPECT_EQ(platform::LoadCertificate(true, L"FERRY TEST ROOT A", L"", true)->Thumbprint, a.Thumbprint);
  EXPECT_EQ(platform::LoadCertificate(true, c_NameA, L"ferry test root a", true)->Thumbprint, a.Thumbprint);
  EXPECT_EQ(platform::LoadCertificate(true, c_NameA, L"Some Other Issuer", true), std::nullopt);
  // Deletion returns true only when it actually removed a certificate.
  EXPECT_TRUE(platform::DeleteCertificate(true, true, a.Thumbprint));
  EXPECT_FALSE(platform::DeleteCertificate(true, true, a.Thumbprint)) << "already gone";
}

TEST_F(CertificateOperation, APkcs12FileOpensWithItsPasswordOnly) {
  // The .pfx file carries the same certificate as rootA.cer, so its thumbprint equals a's.
  EXPECT_EQ(platform::ReadCertificate(Certificates() + L"\\rootA.pfx", L"Sesame").Thumbprint, a.Thumbprint);
  try {
    platform::ReadCertificate(Certificates() + L"\\rootA.pfx", L"wrong");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Message().rfind(L"PFXImportCertStore: ", 0), 0u) << ToUtf8(e.Message());
  }
}

TEST(CertificateNames, TheCommonNameIsTakenUpToTheNextComma) {
  // The text after CN= is taken up to the next comma, wherever CN stands. Without a CN, the result
  // is empty.
  EXPECT_EQ(platform::CommonName(L"CN=Ferry, O=Tests"), L"Ferry");
  EXPECT_EQ(platform::CommonName(L"O=Tests, CN=Ferry Root"), L"Ferry Root");
  EXPECT_EQ(platform::CommonName(L"O=Tests"), L"");
}

}  // namespace
}  // namespace ferry
