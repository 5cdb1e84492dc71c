// Product registration against the real registry: the installed-programs entry of a 32-bit setup,
// the stored setup copy, the end-of-run size, the undo; queries about installed products; shared
// blocks counted across products.
#include <filesystem>
#include <fstream>

#include <windows.h>
#include <shellapi.h>

#include "foundation/file_system.h"
#include "foundation/process_args.h"
#include "operations/install.h"
#include "operations/product_services.h"
#include "operations_test_support.h"

namespace ferry::test {
namespace {

using platform::TRegView;
namespace reg = platform;

// ID is the product these tests install; Other only has entries written by hand for the query
// test.
const std::wstring ID = L"{F0E1D2C3-0000-4000-8000-FE44A0000001}";
const std::wstring Other = L"{F0E1D2C3-0000-4000-8000-FE44A0000002}";
// The checks read this branch through the 64-bit view, where a 32-bit setup's entry must not
// appear; Wow is where it appears instead.
const std::wstring Native = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring Wow = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Key written by the Registry operations inside the blocks; Clean removes it.
const std::wstring T = L"HKEY_CURRENT_USER\\Software\\FerryRegOpTest";

// Passes computer names on to the services registered before it, serves a fixed setup image for
// the stored copy, and records log lines under a lock.
class TTestServices : public IimProductServices {
 public:
  explicit TTestServices(std::shared_ptr<IimProductServices> installed) : Installed(std::move(installed)) {}
  std::wstring ComputerName(TComputerName kind) override { return Installed->ComputerName(kind); }
  ItlStreamPtr SelfStream() override {
    auto s = TtlStream::Create();
    // 14 bytes, the literal without its terminator; the install test reads exactly these back from
    // the stored Setup_PL.exe.
    s->WriteBuf("MZ setup bytes", 14);
    return s;
  }
  void Log(const std::wstring& text) override {
    std::lock_guard guard(Lock);
    Lines.push_back(text);
  }
  std::shared_ptr<IimProductServices> Installed;
  std::mutex Lock;
  std::vector<std::wstring> Lines;
};

// Counts the bytes of 10,000 for the end-of-run size.
class TTestProceed : public IimOperation {
 public:
  // 10000 bytes show up in the entry as EstimatedSize 9, consistent with 10000 / 1024 = 9.77
  // rounded down.
  void Execute(IimScenarioPlayer& player) override { player.RegisterProceedData(10000); }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

class Product : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRealKinds();
    // Test kinds added to the real ones; TTestRec writes its tag to the Journal, which the
    // shared-block tests read.
    RegisterOperations({OperationClass<TTestProceed>(L"TTestProceed"), OperationClass<TTestRec>(L"TTestRec"),
                        OperationClass<TTestUndo>(L"TTestUndo")});
    // Wraps the services registered by RegisterRealKinds, so computer names are the real ones.
    services = std::make_shared<TTestServices>(ProductServices());
    SetProductServices(services);
    Journal().Reset();
    // Cleaned before as well as after, so keys left by an interrupted run do not change the
    // results.
    Clean();
    root = NewRoot();
    // Without the trailing separator: a doubled one makes a path the file system layer does not find.
    folder = (std::filesystem::temp_directory_path() / L"ferry product test").wstring();
    // Removed up front because the hidden-installation test expects the folder not to exist after
    // its run.
    std::filesystem::remove_all(folder);
  }
  void TearDown() override {
    Clean();
    std::filesystem::remove_all(folder);
    SetProductServices(nullptr);
    ReleaseOperations();
  }
  // Both registry views for both product ids, then the test key and the shared counter.
  static void Clean() {
    for (auto view : {TRegView::rv32, TRegView::rv64})
      for (auto& id : {ID, Other}) reg::RemoveRegistry(Native + id, L"", view);
    reg::RemoveRegistry(T, L"");
    reg::RemoveShared(L"FerryRegOpTest\\Res");
  }
  // Values a 32-bit package would carry; the install source then derives CurrentRegPath, SetupFile
  // and the computer values from them.
  void SetProductVariables() {
    const std::pair<const wchar_t*, std::wstring> values[] = {
        {L"ProductID", ID},           {L"Bits", L"x86"},
        {L"CompanyFull", L"Ferry Test Company"}, {L"DisplayName", L"Ferry Test 2.1"},
        {L"Product", L"Ferry Test"},  {L"InstallPath", L"C:\\Program Files (x86)\\Ferry Test"},
        {L"Major", L"2"},             {L"Minor", L"1"},
        {L"Build", L"5"},             {L"SetupPath", folder + L"\\" + ID},
        {L"ProductIcon", L"C:\\x.ico"}, {L"SupportLink", L"https://example.invalid/help"},
        {L"SupportTelephone", L"+1 555"}, {L"FullVersion", L"2.1.5"},
        {L"CompanySite", L"https://example.invalid"}, {L"NoRepair", L"True"},
    };
    for (auto& [name, value] : values) root->SetValue(name, Variant(value));
    VariableSources().Find(L"install")->CollectData(*root);
  }
  // A new controller per run; undoLog may be null when the run needs no undo.
  std::vector<std::wstring> Run(const std::wstring& text, const ItlStreamPtr& undoLog) {
    controller = std::make_unique<TFakeController>();
    return Play(root, Compile(text, root), undoLog, true, controller.get());
  }

  std::shared_ptr<TTestServices> services;
  std::shared_ptr<TOperationInfo> root;
  std::wstring folder;
  std::unique_ptr<TFakeController> controller;
};

// CurrentRegPath is Native plus the id although, seen from the 64-bit view, the entry lands under
// Wow; SetupFile is SetupPath plus Setup_PL.exe.
TEST_F(Product, CollectedVariables) {
  SetProductVariables();
  EXPECT_EQ(root->GetValue(L"CurrentRegPath").ToString(), Native + ID);
  EXPECT_EQ(root->GetValue(L"SetupFile").ToString(), folder + L"\\" + ID + L"\\Setup_PL.exe");
  EXPECT_FALSE(root->GetValue(L"ComputerName").ToString().empty());
  EXPECT_TRUE(root->Exists(L"ComputerDomain"));
  EXPECT_FALSE(root->GetValue(L"ComputerAddress").ToString().empty());
}

TEST_F(Product, InstallRegistersInThe32BitBranchStoresTheSetupAndIsUndone) {
  SetProductVariables();
  auto undoLog = TtlStream::Create();
  // TestProceed supplies the size; the Registry child runs inside the Install block, so its undo
  // is in the same log as the entry's.
  ASSERT_EQ(Run(L"Install : { TestProceed : {} Registry : {Path : \"" + T + L"\" Name : \"child\" Value : \"ran\"} }",
                undoLog),
            std::vector<std::wstring>{});
  const std::wstring entry = Wow + ID;
  ASSERT_TRUE(reg::RegistryExists(entry, L"", TRegView::rv64));
  EXPECT_FALSE(reg::RegistryExists(Native + ID, L"", TRegView::rv64));
  const std::wstring setupFile = folder + L"\\" + ID + L"\\Setup_PL.exe";
  const std::pair<const wchar_t*, std::wstring> strings[] = {
      {L"Bits", L"x86"},
      {L"Publisher", L"Ferry Test Company"},
      {L"DisplayName", L"Ferry Test 2.1"},
      {L"Product", L"Ferry Test"},
      {L"InstallLocation", L"C:\\Program Files (x86)\\Ferry Test"},
      {L"UninstallString", L"\"" + setupFile + L"\" -UnInstall"},
      {L"QuietUninstallString", L"\"" + setupFile + L"\" -SilentUnInstall"},
      {L"ModifyPath", setupFile},
      {L"DisplayIcon", L"C:\\x.ico"},
      {L"HelpLink", L"https://example.invalid/help"},
      {L"HelpTelephone", L"+1 555"},
      {L"InstallSource", folder + L"\\" + ID},
      {L"DisplayVersion", L"2.1.5"},
      {L"URLInfoAbout", L"https://example.invalid"},
  };
  for (auto& [name, value] : strings) EXPECT_EQ(reg::ReadRegistry(entry, name, L"?", TRegView::rv64), value) << name;
  // Checked by shape only, eight digits beginning with 20, since the value is the day of the run.
  std::wstring date = reg::ReadRegistry(entry, L"InstallDate", L"", TRegView::rv64);
  EXPECT_TRUE(date.size() == 8 && date.find_first_not_of(L"0123456789") == std::wstring::npos &&
              date.substr(0, 2) == L"20") << ToUtf8(date);
  // NoRepair True is stored as the number 1, while NoModify is not written at all.
  EXPECT_EQ(reg::ReadRegistry(entry, L"NoRepair", -1, TRegView::rv64), 1);
  EXPECT_FALSE(reg::RegistryExists(entry, L"NoModify", TRegView::rv64));
  EXPECT_EQ(reg::ReadRegistry(entry, L"VersionMajor", -1, TRegView::rv64), 2);
  EXPECT_EQ(reg::ReadRegistry(entry, L"VersionMinor", -1, TRegView::rv64), 1);
  EXPECT_EQ(reg::ReadRegistry(entry, L"VersionBuild", -1, TRegView::rv64), 5);
  EXPECT_EQ(reg::ReadRegistry(entry, L"EstimatedSize", -1, TRegView::rv64), 9);
  // 1033 when no Language variable is set, as LanguageOf below shows.
  EXPECT_EQ(reg::ReadRegistry(entry, L"Language", -1, TRegView::rv64), 1033);
  // Written only for a hidden installation, as the test below checks.
  EXPECT_FALSE(reg::RegistryExists(entry, L"SystemComponent", TRegView::rv64));
  EXPECT_EQ(reg::ReadRegistry(T, L"child", L""), L"ran");
  std::ifstream copy(std::filesystem::path(setupFile), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "MZ setup bytes");
  copy.close();
  // The first undo text is the UnInstall record for the whole product.
  EXPECT_EQ(UndoTexts(*controller).front(), L"UnInstall:{}");

  // The installed product answers queries.
  ASSERT_EQ(Run(L"Product : {Target : \"" + ID + L"\" Value : \"Ver\"}"
                L"Product : {Target : \"" + ID + L"\" Action : \"GetInstaller\" Value : \"Setup\"}"
                L"Product : {Target : \"" + ID + L"\" Action : \"GetPath\" Value : \"Where\"}",
                nullptr),
            std::vector<std::wstring>{});
  // DisplayVersion 2.1.5 comes back padded to four parts; GetInstaller answers the stored setup
  // from ModifyPath and GetPath the InstallLocation.
  EXPECT_EQ(root->GetValue(L"Ver").ToString(), L"2.1.5.0");
  EXPECT_EQ(root->GetValue(L"Setup").ToString(), setupFile);
  EXPECT_EQ(root->GetValue(L"Where").ToString(), L"C:\\Program Files (x86)\\Ferry Test");

  // Playing the log backwards removes the entry and the key the child wrote.
  ASSERT_EQ(Play(root, undoLog, nullptr, false), std::vector<std::wstring>{});
  EXPECT_FALSE(reg::RegistryExists(entry, L"", TRegView::rv64));
  EXPECT_FALSE(reg::RegistryExists(T, L""));
}

// The uninstall commands name the stored setup so that the system's parser gives back its path exactly,
// whatever the folder is called.
TEST_F(Product, UninstallCommandsReadBackAsWritten) {
  // For each folder name, one with percent signs and one of non-ASCII letters among them,
  // CommandLineToArgvW must split each command into exactly the setup path and the option.
  SetProductVariables();
  for (const std::wstring& name : {std::wstring(L"plain"), std::wstring(L"100% sure %TEMP%"),
                                   std::wstring(L"\u0416\u0443\u0440\u043d\u0430\u043b \u65e5\u672c")}) {
    SCOPED_TRACE(ToUtf8(name));
    root->SetValue(L"SetupPath", Variant(folder + L"\\" + name));
    // Collected again so SetupFile follows the new SetupPath.
    VariableSources().Find(L"install")->CollectData(*root);
    const std::wstring setupFile = root->GetValue(L"SetupFile").ToString();
    auto undoLog = TtlStream::Create();
    ASSERT_EQ(Run(L"Install : {}", undoLog), std::vector<std::wstring>{});
    for (auto [value, option] : {std::pair{L"UninstallString", L"-UnInstall"},
                                 std::pair{L"QuietUninstallString", L"-SilentUnInstall"}}) {
      std::wstring line = reg::ReadRegistry(Wow + ID, value, L"", TRegView::rv64);
      int count = 0;
      LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
      std::vector<std::wstring> args(argv, argv + count);
      // CommandLineToArgvW allocates the array in one block, which LocalFree releases after the
      // strings are copied.
      LocalFree(argv);
      EXPECT_EQ(args, (std::vector<std::wstring>{setupFile, option})) << ToUtf8(line);
    }
    // Undone in each pass, so the next name starts with no entry.
    ASSERT_EQ(Play(root, undoLog, nullptr, false), std::vector<std::wstring>{});
  }
}

TEST_F(Product, RollbackAfterAFailureInsideTheBlockRemovesTheEntry) {
  SetProductVariables();
  auto undoLog = TtlStream::Create();
  // Integer type with the value x makes the child fail after the product entry has been written.
  auto errors = Run(L"Install : { Registry : {Path : \"" + T + L"\" Name : \"n\" Type : \"Integer\" Value : \"x\"} }",
                    undoLog);
  ASSERT_EQ(errors.size(), 1u);
  // The default view sees the entry under Native, while the 64-bit view sees it under Wow, as the
  // install test checks.
  ASSERT_TRUE(reg::RegistryExists(Native + ID, L""));
  ASSERT_EQ(Play(root, undoLog, nullptr, false), std::vector<std::wstring>{});
  EXPECT_FALSE(reg::RegistryExists(Native + ID, L""));
  EXPECT_FALSE(reg::RegistryExists(T, L""));
}

TEST_F(Product, HiddenInstallationPatchModeAndARunFromTheStoredCopy) {
  SetProductVariables();
  root->SetValue(L"HideInstallation", Variant(L"True"));
  const auto saved = ProcessArguments();
  // The process runs from a setup file in the folder and SetupFile names the same file in other
  // letter case, so the run counts as from the stored copy and writes no copy.
  SetProcessArguments({folder + L"\\Setup_PL.exe"});
  root->SetValue(L"SetupFile", Variant(folder + L"\\SETUP_pl.exe"));
  root->SetValue(L"ProductIcon", Variant(L""));
  root->SetValue(L"SupportTelephone", Variant(L""));
  ASSERT_EQ(Run(L"Install : {}", TtlStream::Create()), std::vector<std::wstring>{});
  EXPECT_EQ(reg::ReadRegistry(Native + ID, L"SystemComponent", 0), 1);
  // Without an icon of its own the product shows the setup's; an empty value is not written at all.
  EXPECT_EQ(reg::ReadRegistry(Native + ID, L"DisplayIcon", L""), folder + L"\\SETUP_pl.exe");
  EXPECT_FALSE(reg::RegistryExists(Native + ID, L"HelpTelephone"));
  // No TestProceed child here, so nothing counts towards the size.
  EXPECT_EQ(reg::ReadRegistry(Native + ID, L"EstimatedSize", -1), 0);
  EXPECT_FALSE(std::filesystem::exists(folder));  // no copy of itself
  SetProcessArguments(saved);

  Clean();
  // In patch mode the run reports no error, yet afterwards neither the entry nor the child's key
  // exists.
  root->SetValue(L"PatchMode", Variant(L"True"));
  ASSERT_EQ(Run(L"Install : { Registry : {Path : \"" + T + L"\" Name : \"child\" Value : \"ran\"} }", TtlStream::Create()),
            std::vector<std::wstring>{});
  EXPECT_FALSE(reg::RegistryExists(Native + ID, L""));
  EXPECT_FALSE(reg::RegistryExists(T, L""));
}

TEST_F(Product, AnEmptyProductIdNeverNamesTheWholeList) {
  root->SetValue(L"ProductID", Variant(L""));
  root->SetValue(L"SetupPath", Variant(folder));
  VariableSources().Find(L"install")->CollectData(*root);
  auto errors = Run(L"UnInstall : {}", nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(L"names no product"), std::wstring::npos);
  // The whole Uninstall root must still exist after the refusal.
  EXPECT_TRUE(reg::RegistryExists(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", L""));
}

TEST_F(Product, QueriesAboutAnotherProduct) {
  struct Case {
    std::wstring installed, action, reference, expected;
  } cases[] = {
      {L"", L"CanUpdate", L"2.2.0", L"True"},
      {L"", L"GetVer", L"", L""},
      {L"", L"CheckExists", L"", L"False"},
      {L"", L"CheckExistOrNewer", L"1.0", L"False"},
      {L"", L"GetPath", L"", L""},
      {L"", L"GetInstaller", L"", L""},
      {L"2.1.5", L"CanUpdate", L"2.2.0", L"True"},
      {L"2.2.0", L"CanUpdate", L"2.2.0", L"False"},
      {L"2.2.0", L"CanUpdate", L"2.1.9", L"False"},
      {L"2.2.0.7", L"GetVer", L"", L"2.2.0.7"},
      {L"2.2.0", L"CheckExists", L"", L"True"},
      {L"2.2.0", L"CheckExistOrNewer", L"2.2.0.9", L"True"},
      {L"2.2.0", L"CheckExistOrNewer", L"2.2.1", L"False"},
      {L"2.2.0", L"GetInstaller", L"", L""},
  };
  // Without a reference version the package's own version counts.
  root->SetValue(L"Major", Variant(L"2"));
  root->SetValue(L"Minor", Variant(L"3"));
  for (const auto& c : cases) {
    reg::RemoveRegistry(Native + Other, L"");
    if (!c.installed.empty()) {
      reg::WriteRegistry(Native + Other, L"DisplayVersion", c.installed);
      // A setup path that does not exist: GetInstaller answers empty for it and logs the line
      // checked after the loop.
      reg::WriteRegistry(Native + Other, L"ModifyPath", L"C:\\nowhere\\Setup_PL.exe");
    }
    // Reset before each case, so a query that wrote nothing would show as unset.
    root->SetValue(L"Answer", Variant(L"unset"));
    ASSERT_EQ(Run(L"Product : {Target : \"" + Other + L"\" Action : \"" + c.action + L"\" CurrentVersion : \"" +
                      c.reference + L"\" Value : \"Answer\"}",
                  nullptr),
              std::vector<std::wstring>{});
    EXPECT_EQ(root->GetValue(L"Answer").ToString(), c.expected) << ToUtf8(c.installed + L" " + c.action);
  }
  EXPECT_EQ(services->Lines.back(),
            L"Cannot get installer name from ModifyPath registry record C:\\nowhere\\Setup_PL.exe");
  // A 64-bit product in the native branch is found too, before the 32-bit one.
  reg::WriteRegistry(Native + Other, L"DisplayVersion", L"7.0.1", TRegView::rv64);
  ASSERT_EQ(Run(L"Product : {Target : \"" + Other + L"\" Value : \"Answer\"}", nullptr), std::vector<std::wstring>{});
  EXPECT_EQ(root->GetValue(L"Answer").ToString(), L"7.0.1.0");
  reg::RemoveRegistry(Native + Other, L"", TRegView::rv64);

  // Default view again, after the 64-bit entry has gone; no CurrentVersion is given, so 2.3 from
  // Major and Minor is the reference.
  reg::WriteRegistry(Native + Other, L"DisplayVersion", L"2.2.9");
  ASSERT_EQ(Run(L"Product : {Target : \"" + Other + L"\" Action : \"CanUpdate\" Value : \"Answer\"}", nullptr),
            std::vector<std::wstring>{});
  EXPECT_EQ(root->GetValue(L"Answer").ToString(), L"True");  // 2.2.9 is older than the package's 2.3
}

// The counter in the shared-DLL key tracks installs: the block runs when the count becomes 1 or
// Force is on, and on UnInstall only when the count reaches 0, when the value is deleted.
TEST_F(Product, SharedBlocksRunForTheFirstAndTheLastProduct) {
  root->SetValue(L"Company", Variant(L"FerryRegOpTest"));
  const std::wstring counter = L"FerryRegOpTest\\Res";
  // 0 when the value is missing.
  auto count = [&] { return reg::ReadRegistry(reg::SharedDllsKey(), counter, 0); };
  // Runs one SharedResource block around a tagged TestRec; answers whether the child ran, judged
  // by the journal holding exactly that tag.
  auto block = [&](const std::wstring& props, const std::wstring& tag) {
    Journal().Reset();
    auto undoLog = TtlStream::Create();
    EXPECT_EQ(Run(L"SharedResource : {Name : \"Res\" " + props + L" TestRec : {Tag : \"" + tag + L"\"} }", undoLog),
              std::vector<std::wstring>{});
    EXPECT_EQ(undoLog->Get_Size(), 0) << "the block records no undo";
    return Journal().Take() == std::vector<std::wstring>{tag};
  };
  EXPECT_TRUE(block(L"Force : \"False\"", L"first"));
  EXPECT_EQ(count(), 1);
  EXPECT_FALSE(block(L"Force : \"False\"", L"second"));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(services->Lines.back(), counter + L" resource is already registered as shared.");
  // With no Force property the block runs although the resource is already counted, and the count
  // still rises to 3.
  EXPECT_TRUE(block(L"", L"forced"));
  EXPECT_EQ(count(), 3);
  // GetValueDef's default true also passes when the blocks left EnableUndo unset.
  EXPECT_TRUE(root->GetValueDef(L"EnableUndo", Variant(true)).ToBool());

  // 3 falls to 2: still in use, so the block is skipped and the skip is logged.
  EXPECT_FALSE(block(L"Action : \"UnInstall\"", L"u1"));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(services->Lines.back(),
            counter + L" resource is still in use by some other product(s). Skip the block of operations with shared data.");
  EXPECT_FALSE(block(L"Action : \"UnInstall\"", L"u2"));
  // The third UnInstall brings the count to 0: the block runs and the counter value is deleted.
  EXPECT_TRUE(block(L"Action : \"UnInstall\"", L"last"));
  EXPECT_FALSE(reg::RegistryExists(reg::SharedDllsKey(), counter));

  EXPECT_TRUE(block(L"Force : \"False\"", L"a"));
  root->SetValue(L"ResetIt", Variant(L"True"));
  // ResetCondition names a variable that is True, so the counter is set back and ends at 1 rather
  // than 2, the block runs and the reset is logged.
  EXPECT_TRUE(block(L"Force : \"False\" ResetCondition : \"ResetIt\"", L"reset"));
  EXPECT_EQ(count(), 1);
  EXPECT_NE(std::find(services->Lines.begin(), services->Lines.end(), L"Reset shared counter " + counter),
            services->Lines.end());
}

// Records of the first format have no reset condition: they never reset the counter.
TEST_F(Product, SharedResourceRecordOfTheFirstFormat) {
  root->SetValue(L"Company", Variant(L"FerryRegOpTest"));
  reg::WriteRegistry(reg::SharedDllsKey(), L"FerryRegOpTest\\Res", 4);
  auto data = TtlStream::Create();
  // A hand-built SharedResource record with one TestRec child, so its head can be rewritten below.
  int64_t start = StartRecord(*data, L"", L"SharedResource : 1");
  data->WriteWideStr(L"UnInstall");
  data->WriteWideStr(L"Res");
  data->WriteBln(true);
  FinishRecord(*data, start, 1);
  int64_t child = StartRecord(*data, L"", L"TestRec : 2");
  data->WriteWideStr(L"block");
  FinishRecord(*data, child);
  data->SetPos(0);
  // The first Int64 is the record head; writing it back through RecordEnd gives the record the
  // first format.
  int64_t head = data->ReadInt64();
  data->SetPos(0);
  data->WriteInt64(RecordEnd(static_cast<uint64_t>(head)));  // format version 0
  controller = std::make_unique<TFakeController>();
  ASSERT_EQ(Play(root, data, nullptr, true, controller.get()), std::vector<std::wstring>{});
  // 4 becomes 3 on UnInstall; the count has not reached 0, so the block is skipped and the journal
  // stays empty.
  EXPECT_EQ(reg::ReadRegistry(reg::SharedDllsKey(), L"FerryRegOpTest\\Res", 0), 3);
  EXPECT_TRUE(Journal().Take().empty());
}

// The entry's version without FullVersion, and its language, from the same rule the winget manifest uses.
TEST(InstalledEntry, DisplayVersionAndLanguage) {
  TtlVariables vars;
  vars.SetValue(L"Major", Variant(L"2"));
  vars.SetValue(L"Minor", Variant(L"5"));
  vars.SetValue(L"Build", Variant(L"17"));
  EXPECT_EQ(DisplayVersionOf(vars), L"2.5.17");
  vars.SetValue(L"FullVersion", Variant(L"$(Major).$(Minor) beta"));
  EXPECT_EQ(DisplayVersionOf(vars), L"2.5 beta");
  EXPECT_EQ(LanguageOf(vars), 1033);
  vars.SetValue(L"Language", Variant(L"1031"));
  EXPECT_EQ(LanguageOf(vars), 1031);
  vars.SetValue(L"Language", Variant(L"German"));
  EXPECT_THROW(LanguageOf(vars), Error);
}

}  // namespace
}  // namespace ferry::test
