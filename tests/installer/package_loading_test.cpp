#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../package/package_fixture.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "engine/registry.h"
#include "foundation/text.h"
#include "installer/engine_services.h"
#include "installer/installer.h"
#include "package/package_reader.h"
#include "test_folder.h"

using namespace ferry;
using namespace ferry::test;

namespace {

class NullSink : public IConsoleSink {
 public:
  bool Available() override { return true; }
  void SetAttribute(int) override {}
  void Write(std::wstring_view t) override { text += t; }
  std::wstring text;
};

// A controller that loads a real package file and stops before the run modes.
class LoadingInstaller : public TInstaller {
 public:
  std::vector<std::wstring> typedPasswords;  // answers of the password page, in order
  std::wstring restoredPassword;             // what the saved configuration gives back
  int passwordPages = 0;
  std::function<void(LoadingInstaller&)> afterLoad = [](LoadingInstaller&) {};

  TSetupInfo& CurrentRef() { return FCurrent; }
  ItlStreamPtr Stages() { return FStages; }
  ItlStreamPtr PostUnInstall() { return FPostUnInstall; }
  ItlStreamPtr StartUp() { return FStartUp; }
  // The password that opened the package (block B), with which the script is read and saved.
  std::wstring PackagePassword() const { return FPackagePassword; }

  std::wstring temp;  // the run log's folder

 protected:
  std::wstring TempFolder() override { return temp; }
  void DispatchMode() override { afterLoad(*this); }
  // The fixture's scenarios are placeholder bytes: the start-up scenario is not played.
  void PlayStartUpScenario(const std::wstring& help, const ItlStreamPtr&) override {
    FVariables->SetValue(L"Help", Variant(help));
  }
  bool PreChecks() override { return true; }
  // The test program is no signed setup: the package file is named with -ExternalData and taken as it is.
  platform::TSignatureCheck CheckOwnSignature() override { return {}; }
  void AcceptExternalData() override {}
  // The wizard's dialog: logged as Dialog does, answered OK.
  int AskDialog(TtlDialogType kind, const std::wstring& title, const std::wstring& text, bool yesNo) override {
    if (!IsSilent()) {
      LogError(text);
      return c_ResultOK;
    }
    return TInstaller::AskDialog(kind, title, text, yesNo);
  }
  void ReStoreCFG() override { FSavedPassword = restoredPassword; }
  void ExecutePasswordPage() override {
    if (passwordPages >= int(typedPasswords.size())) throw Error(L"");
    FVariables->SetValue(L"SetupPassword", Variant(typedPasswords[size_t(passwordPages++)]));
  }
};

struct Outcome {
  int code;
  std::vector<std::wstring> log;
  std::wstring console;
  bool Logged(const std::wstring& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

std::filesystem::path TempFile(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("ferry_pkg_" + name + ".exe");
}

void SaveBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string PackageBytes(const TTestPackage& p, TPackageLayout* layout = nullptr) {
  ItlStreamPtr s = TtlStream::Create();
  TPackageLayout l = WriteTestPackage(p, s);
  if (layout) *layout = l;
  return ContentOf(s);
}

Outcome RunPackage(const std::string& bytes, std::vector<std::wstring> args,
            const std::function<void(LoadingInstaller&)>& setup = {}) {
  auto path = TempFile(std::to_string(std::hash<std::string>()(bytes) & 0xFFFFFF));
  SaveBytes(path, bytes);
  args.insert(args.begin(), L"C:\\setup.exe");
  args.push_back(L"-ExternalData=" + path.wstring());
  SetProcessArguments(args);
  auto sink = std::make_shared<NullSink>();
  auto old = GetConsoleSink();
  SetConsoleSink(sink);
  // Loading asks the registry for the installed product.
  ReleaseOperations();
  StartEngine();
  Outcome o;
  {
    ferry::test::TestFolder logs;
    auto installer = std::make_shared<LoadingInstaller>();
    installer->temp = logs.Path();
    Installer = installer;  // dialogs log through the global controller
    if (setup) setup(*installer);
    o.code = installer->RunSequence();
    o.log = installer->LogLines();
    Installer.reset();
  }
  // The data sources may still hold the package file.
  ReleaseOperations();
  SetConsoleSink(old);
  o.console = sink->text;
  // A protected package's file can stay open until the process ends (noted for the package loading).
  std::error_code removeError;
  std::filesystem::remove(path, removeError);
  return o;
}

const std::wstring c_Corrupted = L"The data is corrupted.\r\n";

std::wstring ErrorLine(const std::wstring& text) { return L"Error message: \"" + text + L"\""; }

}  // namespace

TEST(PackageLoading, LoadsProjectDataAndScript) {
  TTestPackage p;
  p.Options.BlockSize = 1500;
  bool checked = false;
  Outcome o = RunPackage(PackageBytes(p), {L"/SilentInstall"}, [&](LoadingInstaller& i) {
    i.afterLoad = [&](LoadingInstaller& self) {
      checked = true;
      EXPECT_EQ(self.Variables().GetText(L"Company"), L"Ferry Test");          // block A
      EXPECT_EQ(self.Variables().GetText(L"InstallPath"), L"C:\\Demo");       // block B
      EXPECT_EQ(self.Variables().GetText(L"Product"), L"Demo Product");       // B over A
      EXPECT_EQ(self.Variables().GetText(L"Help"), L"Help text");
      EXPECT_EQ(ContentOf(self.Resource(L"leftbanner")), "\x89PNG banner");
      EXPECT_EQ(ContentOf(self.Resource(L"WARNINGICON")), "<svg/>");
      EXPECT_EQ(self.Resource(L"WarningIcon")->GetPos(), 0);
      const TSetupInfo& c = self.CurrentRef();
      EXPECT_TRUE(c.Is64);
      EXPECT_EQ(c.FileDesc.Major, 2);
      EXPECT_EQ(c.FileDesc.Minor, 1);
      EXPECT_EQ(c.FileDesc.Build, 7);
      EXPECT_EQ(c.FileDesc.Product, L"Demo Product");
      EXPECT_EQ(c.ID[0], 0x3C);  // Data1 0x0B5A7F3C little-endian
      EXPECT_EQ(c.ID[8], 0x9C);
      EXPECT_EQ(ContentOf(self.Stages()), "stages");
      EXPECT_EQ(ContentOf(self.PostUnInstall()), "post");
      EXPECT_EQ(self.Totalsize(), int64_t(p.Script.size()));
      ItlStreamPtr data = self.Data();
      while (self.AsyncUnPack(data)) {
      }
      EXPECT_EQ(ContentOf(data), p.Script);
    };
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(o.code, 0);
  EXPECT_FALSE(o.Logged(L"Try to decode password-protected data."));
}

TEST(PackageLoading, Passwords) {
  TTestPackage p;
  p.Options.Password = L"Secret $(x) 1";
  const std::string bytes = PackageBytes(p);

  Outcome ok = RunPackage(bytes, {L"/SilentInstall", L"-SetupPassword=Secret $(x) 1"});
  EXPECT_EQ(ok.code, 0);
  EXPECT_TRUE(ok.Logged(L"Try to decode password-protected data."));
  EXPECT_TRUE(ok.Logged(L"Decrypt"));
  // The password itself never reaches the log.
  for (const auto& line : ok.log) EXPECT_EQ(line.find(L"Secret"), std::wstring::npos) << line;

  Outcome missing = RunPackage(bytes, {L"/SilentInstall"});
  EXPECT_EQ(missing.code, c_ExitCodeError_InvalidPassword);
  EXPECT_EQ(missing.console, L"");

  Outcome wrong = RunPackage(bytes, {L"/SilentInstall", L"-SetupPassword=guess"});
  EXPECT_EQ(wrong.code, c_ExitCodeError_InvalidPassword);
  EXPECT_TRUE(wrong.Logged(ErrorLine(c_MsgInvalidPassword)));

  // With the wizard: a wrong password shows the dialog and asks again.
  int pages = 0;
  Outcome retried = RunPackage(bytes, {L"-SetupPassword=guess"}, [&](LoadingInstaller& i) {
    i.typedPasswords = {L"still wrong", L"Secret $(x) 1"};
    i.afterLoad = [&](LoadingInstaller& self) { pages = self.passwordPages; };
  });
  EXPECT_EQ(retried.code, 0);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(std::count(retried.log.begin(), retried.log.end(), ErrorLine(c_MsgInvalidPassword)), 2);

  // A password restored from the saved configuration opens the package without asking.
  Outcome restored = RunPackage(bytes, {L"/SilentInstall"}, [](LoadingInstaller& i) {
    i.restoredPassword = L"Secret $(x) 1";
  });
  EXPECT_EQ(restored.code, 0);
  // The command line wins over a saved password: a wrong one given there is refused, never replaced by
  // the saved one; a right one opens the package whatever was saved.
  Outcome overridden = RunPackage(bytes, {L"/SilentInstall", L"-SetupPassword=guess"}, [](LoadingInstaller& i) {
    i.restoredPassword = L"Secret $(x) 1";
  });
  EXPECT_EQ(overridden.code, c_ExitCodeError_InvalidPassword);
  std::wstring opened;
  Outcome stale = RunPackage(bytes, {L"/SilentInstall", L"-SetupPassword=Secret $(x) 1"}, [&](LoadingInstaller& i) {
    i.restoredPassword = L"stale";
    i.afterLoad = [&](LoadingInstaller& self) { opened = self.PackagePassword(); };
  });
  EXPECT_EQ(stale.code, 0);
  EXPECT_EQ(opened, L"Secret $(x) 1");
  // With the wizard, a password typed after the command line's was refused is the one the run keeps,
  // not the command line's read again with the project's variables.
  std::wstring kept;
  Outcome typed = RunPackage(bytes, {L"-SetupPassword=guess"}, [&](LoadingInstaller& i) {
    i.typedPasswords = {L"Secret $(x) 1"};
    i.afterLoad = [&](LoadingInstaller& self) {
      kept = self.Variables().GetValueDef(L"SetupPassword", Variant(L""), false).ToString();
      opened = self.PackagePassword();
    };
  });
  EXPECT_EQ(typed.code, 0);
  EXPECT_EQ(kept, L"Secret $(x) 1");
  EXPECT_EQ(opened, L"Secret $(x) 1");
  // A package that is not protected ignores any password it is given.
  Outcome unprotected = RunPackage(PackageBytes(TTestPackage()), {L"/SilentInstall", L"-SetupPassword=x"},
                                   [](LoadingInstaller& i) { i.restoredPassword = L"old"; });
  EXPECT_EQ(unprotected.code, 0);
  EXPECT_FALSE(unprotected.Logged(L"Decrypt"));
  // ... and keeps none of them as the package's password, so none is saved.
  opened = L"?";
  RunPackage(PackageBytes(TTestPackage()), {L"/SilentInstall", L"-SetupPassword=x"}, [&](LoadingInstaller& i) {
    i.afterLoad = [&](LoadingInstaller& self) { opened = self.PackagePassword(); };
  });
  EXPECT_EQ(opened, L"");

}

TEST(PackageLoading, PasswordPageRefused) {
  // The password page gives up: exit code 4 without a message.
  TTestPackage p;
  p.Options.Password = L"pw";
  Outcome refused = RunPackage(PackageBytes(p), {});
  EXPECT_EQ(refused.code, c_ExitCodeError_InvalidPassword);
}

TEST(PackageLoading, DamagedPackages) {
  TTestPackage p;
  p.Options.BlockSize = 2000;
  TPackageLayout l;
  const std::string good = PackageBytes(p, &l);
  auto patch64 = [](std::string& s, int64_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[size_t(at + i)] = char(uint64_t(v) >> (8 * i));
  };
  const std::wstring unpack = ErrorLine(c_MsgFailedToUnpack);
  const std::wstring unpackConsole = std::wstring(c_MsgFailedToUnpack) + L"\r\n";
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::wstring logged;
    std::wstring console = c_Corrupted;
  } cases[] = {
      {"truncated inside block A", [&](std::string& s) { s.resize(size_t(l.BlockA + 30)); }, unpack},
      // Script blocks fail when the player asks for them, after loading.
      {"truncated inside a script block", [&](std::string& s) { s.resize(size_t(l.ScriptBlocks[1] + 50)); }, unpack,
       unpackConsole},
      {"flipped byte in block A", [&](std::string& s) { s[size_t(l.BlockA + 16 + 12)] ^= 0x08; }, unpack},
      {"wrong XXH32 of block A", [&](std::string& s) { s[size_t(l.Flag - 2)] ^= 0x01; }, unpack},
      // Nothing is encrypted: damage, not a wrong password.
      {"flipped byte in block B", [&](std::string& s) { s[size_t(l.BlockB + 16 + 5)] ^= 0x40; }, unpack},
      {"block size larger than the file", [&](std::string& s) { patch64(s, l.BlockA + 8, int64_t(1) << 40); }, unpack},
      // The signature text counts only behind the program image.
      {"signature inside the program image",
       [&](std::string& s) { patch64(s, 88 + 16, int64_t(512) << 32 | (l.Signature + 100 - 512)); },
       ErrorLine(L"Setup data not found.")},
  };
  for (const auto& c : cases) {
    std::string damaged = good;
    c.damage(damaged);
    Outcome o = RunPackage(damaged, {L"/SilentInstall"}, [](LoadingInstaller& i) {
      i.afterLoad = [](LoadingInstaller& self) {
        while (self.AsyncUnPack(self.Data())) {
        }
      };
    });
    EXPECT_EQ(o.code, c_ExitCodeFatalError) << c.what;
    EXPECT_EQ(o.console, c.console) << c.what;
    EXPECT_TRUE(o.Logged(c.logged)) << c.what;
  }
  // A sealed package tells damage from a wrong password in every part: one flipped bit is damage (exit
  // code 1 with the block-failure message), never a question for the password.
  p.Options.Password = L"pw";
  const std::string sealed = PackageBytes(p, &l);
  ItlStreamPtr file = StreamOf(sealed);
  file->SetPos(l.BlockB + 8);
  const int64_t storedB = file->ReadInt64();
  struct Part {
    const char* what;
    int64_t at;
  } parts[] = {
      {"protection flag", l.Flag},        {"cost of a guess", l.Flag + 3},    {"salt", l.Flag + 12},
      {"key check", l.Flag + 60},         {"header checksum", l.Flag + 70},   {"block B's nonce", l.BlockB + 20},
      {"block B's cipher text", l.BlockB + 16 + 30}, {"block B's tag", l.BlockB + 16 + storedB - 2},
      {"a script block's cipher text", l.ScriptBlocks[0] + 16 + 40},
  };
  for (const Part& part : parts) {
    std::string damaged = sealed;
    damaged[size_t(part.at)] ^= 0x10;
    Outcome o = RunPackage(damaged, {L"/SilentInstall", L"-SetupPassword=pw"}, [](LoadingInstaller& i) {
      i.afterLoad = [](LoadingInstaller& self) {
        while (self.AsyncUnPack(self.Data())) {
        }
      };
    });
    EXPECT_EQ(o.code, c_ExitCodeFatalError) << part.what;
    EXPECT_TRUE(o.Logged(unpack)) << part.what;
    EXPECT_FALSE(o.Logged(ErrorLine(c_MsgInvalidPassword))) << part.what;
  }
  // In the RC4 form of earlier builders damage cannot be told apart: it reads as a wrong password.
  p.Options.LegacyRc4 = true;
  std::string rc4 = PackageBytes(p, &l);
  rc4[size_t(l.BlockB + 16 + 5)] ^= 0x40;
  Outcome o = RunPackage(rc4, {L"/SilentInstall", L"-SetupPassword=pw"});
  EXPECT_EQ(o.code, c_ExitCodeError_InvalidPassword);
}

TEST(PackageLoading, OldRc4PackagesStillLoad) {
  TTestPackage p;
  p.Options.Password = L"Old pw";
  p.Options.LegacyRc4 = true;
  const std::string bytes = PackageBytes(p);
  bool delivered = false;
  Outcome ok = RunPackage(bytes, {L"/SilentInstall", L"-SetupPassword=Old pw"}, [&](LoadingInstaller& i) {
    i.afterLoad = [&](LoadingInstaller& self) {
      ItlStreamPtr data = self.Data();
      while (self.AsyncUnPack(data)) {
      }
      delivered = ContentOf(data) == p.Script;
    };
  });
  EXPECT_EQ(ok.code, 0);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(RunPackage(bytes, {L"/SilentInstall", L"-SetupPassword=new pw"}).code, c_ExitCodeError_InvalidPassword);
}

TEST(PackageLoading, EdgeCases) {
  // An empty start-up scenario is accepted.
  TTestPackage p;
  p.StartUp.clear();
  bool loaded = false;
  Outcome o = RunPackage(PackageBytes(p), {L"/SilentInstall"}, [&](LoadingInstaller& i) {
    i.afterLoad = [&](LoadingInstaller& self) { loaded = self.StartUp() && self.StartUp()->Get_Size() == 0; };
  });
  EXPECT_EQ(o.code, 0);
  EXPECT_TRUE(loaded);

  // An uninstall run never reads the script: its blocks may be missing.
  TPackageLayout l;
  std::string bytes = PackageBytes(TTestPackage(), &l);
  bytes.resize(size_t(l.ScriptTotal));
  Outcome un = RunPackage(bytes, {L"/SilentUnInstall"});
  EXPECT_EQ(un.code, 0);
  Outcome in = RunPackage(bytes, {L"/SilentInstall"});
  EXPECT_EQ(in.code, c_ExitCodeFatalError);

  // An empty script is no block at all.
  TTestPackage empty;
  empty.Script.clear();
  Outcome e = RunPackage(PackageBytes(empty), {L"/SilentInstall"}, [&](LoadingInstaller& i) {
    i.afterLoad = [](LoadingInstaller& self) {
      EXPECT_FALSE(self.AsyncUnPack(self.Data()));
      EXPECT_EQ(self.Data()->Get_Size(), 0);
    };
  });
  EXPECT_EQ(e.code, 0);

  // A missing package file.
  SetProcessArguments({L"C:\\setup.exe", L"/SilentInstall", L"-ExternalData=C:\\nowhere\\missing.exe"});
  auto sink = std::make_shared<NullSink>();
  auto old = GetConsoleSink();
  SetConsoleSink(sink);
  LoadingInstaller i;
  EXPECT_EQ(i.RunSequence(), c_ExitCodeFatalError);
  SetConsoleSink(old);
  EXPECT_EQ(sink->text.rfind(L"Failed to open the installation package with this error:\r\n\"", 0), 0u);
}
