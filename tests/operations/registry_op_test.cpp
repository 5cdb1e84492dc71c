// The registry operation against the real registry: changes, their undo records, and the backward
// play of the undo log that puts every key back as it was.
#include "operations/registry_services.h"
#include "operations_test_support.h"
#include "support/message_of.h"

namespace ferry::test {
namespace {

using platform::TRegView;
namespace reg = platform;

// T lies under the current user and M under the machine's software branch; Clean removes both
// before and after every test.
const std::wstring T = L"HKEY_CURRENT_USER\\Software\\FerryRegOpTest";
const std::wstring M = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\FerryRegOpTest";

class RegistryOp : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRealKinds();
    Clean();
    root = NewRoot();
  }
  void TearDown() override {
    Clean();
    ReleaseOperations();
  }
  static void Clean() {
    // T is removed in the default view only, M in both the 32-bit and 64-bit views, since tests
    // write M in each.
    reg::RemoveRegistry(T, L"");
    reg::RemoveRegistry(M, L"", TRegView::rv32);
    reg::RemoveRegistry(M, L"", TRegView::rv64);
  }
  // Plays the operations forward into a fresh undo log; answers the errors.
  std::vector<std::wstring> Run(const std::wstring& text) {
    undo = TtlStream::Create();
    // The new fake controller collects the undo records that UndoTexts reads back.
    controller = std::make_unique<TFakeController>();
    return Play(root, Compile(text, root), undo, true, controller.get());
  }
  // Plays the last Run's undo log backward, with no new undo log.
  std::vector<std::wstring> Undo() { return Play(root, undo, nullptr, false); }

  std::shared_ptr<TOperationInfo> root;
  ItlStreamPtr undo;
  std::unique_ptr<TFakeController> controller;
};

// Builds a key holding every value type and odd data, runs one scenario of overwrites, removals
// and queries over it, then requires the undo to bring back the export unchanged.
TEST_F(RegistryOp, EveryKindOverOldAndNewValuesThenTheUndoLogRestoresTheKeyExactly) {
  const std::wstring E = T + L"\\Existing";
  // root sits on T itself, outside Existing, and must survive both the scenario and the undo.
  reg::WriteRegistry(T, L"root", L"stays");
  reg::WriteRegistry(E, L"", L"default");
  reg::WriteRegistry(E, L"s", L"old");
  reg::WriteRegistry(E, L"d", 7);
  reg::WriteRegistryValue(E, L"e", RawValue(reg::c_RegExpandSz, Utf16Bytes(L"%TEMP%\\x")));
  reg::WriteRegistryValue(E, L"b", RawValue(reg::c_RegBinary, {1, 2, 0xFF}));
  // The length 4 is given so that the embedded zeros are kept and the multi-string is exactly "a",
  // "b" and its terminator.
  reg::WriteRegistryValue(E, L"m", RawValue(reg::c_RegMultiSz, Utf16Bytes(std::wstring(L"a\0b\0", 4))));
  reg::WriteRegistryValue(E, L"q", RawValue(reg::c_RegQword, {1, 2, 3, 4, 5, 6, 7, 8}));
  reg::WriteRegistryValue(E, L"n", RawValue(reg::c_RegNone, {}));
  reg::WriteRegistryValue(E, L"odd", RawValue(reg::c_RegSz, {0x41, 0}));  // no terminating zero
  // Pasted into an undo record without quoting, this text would read as an uninstall of T; the
  // final export comparison shows it came back intact.
  reg::WriteRegistry(E, L"tricky", L"he said \"hi\" } Registry : {Action : \"UnInstall\" Path : \"" + T + L"\"} $(Temp) 100%");
  reg::WriteRegistry(E, L"lines", L"line 1\r\nline 2\t'single' /* no comment */ Gr\u00F6\u00DFe \u2713");
  reg::WriteRegistry(E + L"\\Sub", L"keep", L"1");
  reg::WriteRegistry(T + L"\\NoDefault", L"v", L"x");
  reg::WriteRegistry(T + L"\\Tree\\A", L"", L"a");
  reg::WriteRegistryValue(T + L"\\Tree\\A\\B", L"bin", RawValue(reg::c_RegBinary, {9}));
  reg::CreateRegistryKey(T + L"\\Tree\\Empty");
  reg::WriteRegistry(T + L"\\Clean\\A\\B", L"x", 1);
  // The snapshot that the end of the test compares against.
  const TRegistryExport before = ExportKey(T);

  std::wstring scenario;
  // Each op adds one record per line; install builds a record from Path, Name, Type and Value,
  // with the value inserted as given.
  auto op = [&](const std::wstring& props) { scenario += L"Registry : {" + props + L"}\n"; };
  auto install = [&](const std::wstring& path, const std::wstring& name, const std::wstring& type,
                     const std::wstring& value) {
    op(L"Path : \"" + path + L"\" Name : \"" + name + L"\" Type : \"" + type + L"\" Value : \"" + value + L"\"");
  };
  // Most of these overwrites change the value's type, so the undo must put back the old type as
  // well as the old data.
  install(E, L"s", L"String", L"new");
  install(E, L"d", L"Integer", L"-5");
  install(E, L"e", L"Boolean", L"true");
  install(E, L"b", L"String", L"was binary");
  install(E, L"m", L"Integer", L"3");
  install(E, L"q", L"Boolean", L"0");
  install(E, L"n", L"String", L"");
  install(E, L"odd", L"Integer", L"1");
  install(E, L"tricky", L"String", L"plain");
  install(E, L"lines", L"Integer", L"0");
  install(E, L"", L"String", L"new default");
  // Inside a double-quoted value a doubled quote stands for one, so this reads back as a "quoted"
  // } value.
  install(E, L"fresh", L"String", L"a \"\"quoted\"\" } value");
  install(E, L"freshInt", L"Integer", L"42");
  install(E, L"freshBool", L"Boolean", L"False");
  // Creating Er also creates its missing parents New and Deep; Deep then receives w, the only
  // value EnumValues lists.
  install(T + L"\\New\\Deep\\Er", L"v", L"String", L"in new keys");
  install(T + L"\\New\\Deep", L"w", L"Integer", L"1");
  install(T + L"\\NoDefault", L"", L"String", L"now with a default");
  install(T + L"\\NewKey", L"", L"Integer", L"9");
  // Without Name, UnInstall removes all of Tree: A, its subkey B and the empty key.
  op(L"Action : \"UnInstall\" Path : \"" + T + L"\\Tree\"");
  // With a Name, only the value keep goes.
  op(L"Action : \"UnInstall\" Path : \"" + E + L"\\Sub\" Name : \"keep\"");
  // CleanUp removes x and then each key left empty, up to T, which still holds root.
  op(L"Action : \"CleanUp\" Path : \"" + T + L"\\Clean\\A\\B\" Name : \"x\"");
  // Records play in order, so Read sees the -5 written earlier in the same run.
  op(L"Action : \"Read\" Path : \"" + E + L"\" Name : \"d\" Value : \"ReadD\"");
  // Tree was removed by an earlier record, so TreeThere ends up False.
  op(L"Action : \"CheckExists\" Path : \"" + T + L"\\Tree\" Value : \"TreeThere\"");
  op(L"Action : \"EnumValues\" Path : \"" + T + L"\\New\\Deep\" Value : \"DeepValues\"");

  ASSERT_EQ(Run(scenario), std::vector<std::wstring>{});
  EXPECT_EQ(reg::ReadRegistry(E, L"s", L""), L"new");
  // With an integer default ReadRegistry reads a number: "true" was stored as 1 and "0" as 0.
  EXPECT_EQ(reg::ReadRegistry(E, L"d", 0), -5);
  EXPECT_EQ(reg::ReadRegistry(E, L"e", 0), 1);
  EXPECT_EQ(reg::ReadRegistry(E, L"q", 7), 0);
  EXPECT_EQ(reg::ReadRegistry(E, L"", L""), L"new default");
  EXPECT_EQ(reg::ReadRegistry(E, L"fresh", L""), L"a \"quoted\" } value");
  EXPECT_EQ(reg::ReadRegistry(T + L"\\New\\Deep\\Er", L"v", L""), L"in new keys");
  EXPECT_FALSE(reg::RegistryExists(T + L"\\Tree", L""));
  EXPECT_FALSE(reg::RegistryExists(E + L"\\Sub", L"keep"));
  EXPECT_FALSE(reg::RegistryExists(T + L"\\Clean", L""));  // emptied up to the first key that holds something
  EXPECT_TRUE(reg::RegistryExists(T, L"root"));
  EXPECT_EQ(root->GetValue(L"ReadD").ToString(), L"-5");
  EXPECT_EQ(root->GetValue(L"TreeThere").ToString(), L"False");
  EXPECT_EQ(root->GetValue(L"DeepValues").ToString(), L"w");
  // Shows the scenario changed something, so the equality after the undo means more than nothing
  // happening.
  EXPECT_NE(ExportKey(T), before);

  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_EQ(ExportKey(T), before);
}

// An overwrite records an Install of the old value with quotes doubled and its old type; a new
// value records an UnInstall that carries Shared; the Read records nothing.
TEST_F(RegistryOp, UndoRecordsOfTheSimpleCases) {
  reg::WriteRegistry(T, L"s", L"old \"one\"");
  reg::WriteRegistry(T, L"d", 42);
  ASSERT_EQ(Run(L"Registry : {Path : \"" + T + L"\" Name : \"s\" Value : \"new\"}"
                L"Registry : {Path : \"" + T + L"\" Name : \"n\" Value : \"1\" Type : \"Integer\" Shared : \"True\"}"
                L"Registry : {Action : \"Read\" Path : \"" + T + L"\" Name : \"d\" Value : \"V\"}"),
            std::vector<std::wstring>{});
  EXPECT_EQ(UndoTexts(*controller),
            (std::vector<std::wstring>{
                L"Registry : { Action : \"Install\" Path : \"" + T + L"\" Name : \"s\" Shared: \"False\" Value : "
                L"\"old \"\"one\"\"\" Type : \"String\"}",
                L"Registry : { Action : \"UnInstall\" Path : \"" + T + L"\" Name : \"n\" Shared: \"True\"}"}));
  // Read stores the integer 42 in V as the text 42.
  EXPECT_EQ(root->GetValue(L"V").ToString(), L"42");
  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_EQ(reg::ReadRegistry(T, L"s", L""), L"old \"one\"");
  EXPECT_FALSE(reg::RegistryExists(T, L"n"));
  // Undoing n removes only the value, not the key it was written into.
  EXPECT_TRUE(reg::RegistryExists(T, L""));  // the key stays
}

// Subkeys are listed as full paths joined by semicolons; a key without subkeys gives an empty
// text.
TEST_F(RegistryOp, EnumKeysJoinsFullPaths) {
  reg::CreateRegistryKey(T + L"\\A");
  reg::CreateRegistryKey(T + L"\\B");
  ASSERT_EQ(Run(L"Registry : {Action : \"EnumKeys\" Path : \"" + T + L"\" Value : \"Keys\"}"
                L"Registry : {Action : \"EnumKeys\" Path : \"" + T + L"\\A\" Value : \"None\"}"),
            std::vector<std::wstring>{});
  EXPECT_EQ(root->GetValue(L"Keys").ToString(), T + L"\\A;" + T + L"\\B");
  EXPECT_EQ(root->GetValue(L"None").ToString(), L"");
}

TEST_F(RegistryOp, FailuresKeepTheOldValue) {
  // b holds "old" before every case, and each case must leave it so.
  reg::WriteRegistry(T, L"b", L"old");
  struct Case {
    std::wstring props, error;
  } cases[] = {
      {L"Name : \"b\" Type : \"Boolean\" Value : \"yes\"", L"yes"},
      {L"Name : \"b\" Type : \"Integer\" Value : \"12x\"", L"12x"},
      {L"Name : \"b\" Type : \"Raw\" Value : \"3:0\"", L"Invalid raw registry value \"3:0\"."},
      {L"Name : \"b\" Action : \"Append\" Value : \"x\"", L"An unrecognized action was performed: \"Append\""},
  };
  for (const auto& c : cases) {
    // Each bad value, and the unknown action too, compiles but fails when played, with one error
    // naming the bad input.
    auto errors = Run(L"Registry : {Path : \"" + T + L"\" " + c.props + L"}");
    ASSERT_EQ(errors.size(), 1u) << ToUtf8(c.props);
    EXPECT_NE(errors[0].find(c.error), std::wstring::npos) << ToUtf8(errors[0]);
    EXPECT_EQ(reg::ReadRegistry(T, L"b", L""), L"old");
    // A failed write leaves the undo log empty, so the undo has nothing to replay.
    EXPECT_EQ(undo->Get_Size(), 0);
  }
  // An unknown Type is refused while compiling, unlike the cases above.
  EXPECT_THROW(Compile(L"Registry : {Path : \"" + T + L"\" Type : \"Dword\"}", root), Error);
}

// A value whose text would close the record and start another one is restored as one value, and
// nothing else runs.
TEST_F(RegistryOp, QuotesAndBracesInOldValuesStayInsideTheirRecord) {
  // Victim is the key the crafted text would uninstall if it leaked out of its record.
  const std::wstring victim = T + L"\\Victim";
  reg::WriteRegistry(victim, L"v", L"must stay");
  // Used as both the value's name and its data: unquoted, it would close the record and start an
  // uninstall of Victim.
  const std::wstring evil = L"x\" Type : \"Integer\"} Registry : {Action : \"UnInstall\" Path : \"" + victim + L"\"} {\"";
  reg::WriteRegistry(T, evil, evil);
  const TRegistryExport before = ExportKey(T);
  // Name is single-quoted so that the double quotes in evil reach the operation as they are.
  ASSERT_EQ(Run(L"Registry : {Path : \"" + T + L"\" Name : '" + evil + L"' Value : \"replaced\"}"),
            std::vector<std::wstring>{});
  EXPECT_EQ(reg::ReadRegistry(T, evil, L""), L"replaced");
  // Exactly one undo record, so the old value did not split into two records.
  EXPECT_EQ(UndoTexts(*controller).size(), 1u);
  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  // The export comparison also shows that Victim kept its value.
  EXPECT_EQ(ExportKey(T), before);
}

// A 32-bit setup writes the machine's software branch in its 32-bit view.
TEST_F(RegistryOp, MachineSoftwareLandsInThe32BitView) {
  // No View is given, so the 32-bit view is used.
  ASSERT_EQ(Run(L"Registry : {Path : \"" + M + L"\\Sub\" Name : \"v\" Value : \"32\"}"), std::vector<std::wstring>{});
  EXPECT_EQ(reg::ReadRegistry(M + L"\\Sub", L"v", L"", TRegView::rv32), L"32");
  // Read through the 64-bit view, the 32-bit software branch lies under Wow6432Node.
  EXPECT_EQ(reg::ReadRegistry(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\FerryRegOpTest\\Sub", L"v", L"",
                              TRegView::rv64),
            L"32");
  // Nothing was written into the native branch.
  EXPECT_FALSE(reg::RegistryExists(M, L"", TRegView::rv64));
  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_FALSE(reg::RegistryExists(M, L"", TRegView::rv32));
}

// A 64-bit product names the native branch; each value lands in the branch its record names, the
// undo records carry the view, and records without one (older undo logs) keep the 32-bit view.
TEST_F(RegistryOp, ViewsKeepEachValueInItsBranchAndTheUndoLogRestoresThatBranch) {
  // pre is an expandable string in the native view; overwriting it as Integer means the undo must
  // restore both type and data.
  reg::WriteRegistryValue(M, L"pre", RawValue(reg::c_RegExpandSz, Utf16Bytes(L"%ProgramFiles%\\Old")), TRegView::rv64);
  const TRegistryExport before64 = ExportKey(M, TRegView::rv64);
  // View may come from a variable; it is expanded only when played.
  root->SetValue(L"Bits", Variant(L"64"));
  ASSERT_EQ(Run(L"Registry : {Path : \"" + M + L"\\Sub\" Name : \"v\" Value : \"native\" View : \"$(Bits)\"}"
                L"Registry : {Path : \"" + M + L"\\Sub\" Name : \"v\" Value : \"wow\" View : \"32\"}"
                L"Registry : {Path : \"" + M + L"\" Name : \"pre\" Value : \"5\" Type : \"Integer\" View : \"64\"}"
                L"Registry : {Action : \"Read\" Path : \"" + M + L"\\Sub\" Name : \"v\" Value : \"R\" View : \"64\"}"),
            std::vector<std::wstring>{});
  EXPECT_EQ(reg::ReadRegistry(M + L"\\Sub", L"v", L"", TRegView::rv64), L"native");
  EXPECT_EQ(reg::ReadRegistry(M + L"\\Sub", L"v", L"", TRegView::rv32), L"wow");
  EXPECT_EQ(reg::ReadRegistry(M, L"pre", 0, TRegView::rv64), 5);
  EXPECT_EQ(root->GetValue(L"R").ToString(), L"native");
  // Every undo record names its view.
  for (const auto& text : UndoTexts(*controller))
    EXPECT_TRUE(text.find(L"View : \"64\"") != std::wstring::npos || text.find(L"View : \"32\"") != std::wstring::npos)
        << ToUtf8(text);

  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_FALSE(reg::RegistryExists(M, L"", TRegView::rv32));
  EXPECT_EQ(ExportKey(M, TRegView::rv64), before64);

  // An undo record written before views existed.
  reg::WriteRegistry(M + L"\\Old", L"v", L"x", TRegView::rv32);
  reg::WriteRegistry(M + L"\\Old", L"v", L"x", TRegView::rv64);
  // Played as the undo plays, with no undo log; the record has no View, so only the 32-bit value
  // goes and the native one stays.
  ASSERT_EQ(Play(root, Compile(L"Registry : { Action : \"UnInstall\" Path : \"" + M + L"\\Old\" Name : \"v\" Shared: \"False\"}", root),
                 nullptr, false),
            std::vector<std::wstring>{});
  EXPECT_FALSE(reg::RegistryExists(M + L"\\Old", L"v", TRegView::rv32));
  EXPECT_TRUE(reg::RegistryExists(M + L"\\Old", L"v", TRegView::rv64));
}

TEST_F(RegistryOp, AViewOtherThan32Or64IsRefused) {
  // A literal bad view is refused while compiling.
  EXPECT_EQ(MessageOf([&] { Compile(L"Registry : {Path : \"" + M + L"\" Name : \"v\" View : \"48\"}", root); }),
            L"The registry view \"48\" is not valid: use 32 or 64.");
  root->SetValue(L"Bits", Variant(L"x64"));
  // The same bad view from a variable compiles and fails only when played, and nothing is written
  // in either view.
  EXPECT_EQ(Run(L"Registry : {Path : \"" + M + L"\" Name : \"v\" View : \"$(Bits)\"}"),
            std::vector<std::wstring>{L"The registry view \"x64\" is not valid: use 32 or 64."});
  EXPECT_FALSE(reg::RegistryExists(M, L"", TRegView::rv32));
  EXPECT_FALSE(reg::RegistryExists(M, L"", TRegView::rv64));
}

TEST_F(RegistryOp, WholeKeyRemovalAndCleanUpAreUndoneCompletely) {
  reg::WriteRegistry(T, L"", L"top");
  // K holds a default value, an integer, a two-level subkey and an empty subkey, all of which must
  // come back.
  reg::WriteRegistry(T + L"\\K", L"", L"d");
  reg::WriteRegistry(T + L"\\K", L"i", 5);
  reg::WriteRegistry(T + L"\\K\\S1\\S2", L"s", L"deep");
  reg::CreateRegistryKey(T + L"\\K\\Empty");
  reg::WriteRegistry(T + L"\\C1\\C2", L"x", L"only");
  const TRegistryExport before = ExportKey(T);
  // The path to K ends in a backslash; UnInstall removes K with everything under it, and CleanUp
  // removes x, C2 and then the empty C1.
  ASSERT_EQ(Run(L"Registry : {Action : \"UnInstall\" Path : \"" + T + L"\\K\\\"}"
                L"Registry : {Action : \"CleanUp\" Path : \"" + T + L"\\C1\\C2\"}"),
            std::vector<std::wstring>{});
  EXPECT_FALSE(reg::RegistryExists(T + L"\\K", L""));
  EXPECT_FALSE(reg::RegistryExists(T + L"\\C1", L""));
  EXPECT_TRUE(reg::RegistryExists(T, L""));  // holds its default value, so the clean-up stops below it
  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_EQ(ExportKey(T), before);
}

}  // namespace
}  // namespace ferry::test

namespace ferry::test {
namespace {

// The payload after the record head: strings and the Shared flag in the order the executing side
// reads them; paths, names and values stay unexpanded until then.
TEST(RegistryOpPayload, FieldsPerAction) {
  // These tests have no fixture, so each registers the kinds itself and releases the operations at
  // its end.
  RegisterRealKinds();
  auto root = NewRoot();
  // Shared is given as $(Yes) but read back as a plain true, so it is expanded while compiling,
  // unlike path, name and value.
  root->SetValue(L"Yes", Variant(L"True"));
  struct Case {
    std::wstring props;
    std::vector<std::wstring> strings;  // after Action, Path, Name and Shared
  } cases[] = {
      {L"Action : \"install\" Type : \"Integer\" Value : \"$(V)\"", {L"Integer", L"$(V)"}},
      {L"Value : \"x\"", {L"String", L"x"}},
      {L"Action : \"Append\" Value : \"x\"", {L"String", L"x"}},
      {L"Action : \"UnInstall\" Value : \"x\"", {}},
      {L"Action : \"Remove\" Value : \"x\"", {}},
      {L"Action : \"CleanUp\"", {}},
      {L"Action : \"Read\" Value : \"Var\"", {L"Var"}},
      {L"Action : \"CheckExists\" Value : \"Var\"", {L"Var"}},
      {L"Action : \"EnumKeys\" Value : \"Var\"", {L"Var"}},
      {L"Action : \"EnumValues\" Value : \"Var\"", {L"Var"}},
      {L"Value : \"x\" View : \"64\"", {L"String", L"x", L"64"}},
      {L"Action : \"UnInstall\" View : \"32\"", {L"32"}},
      {L"Action : \"Read\" Value : \"Var\" View : \"$(Bits)\"", {L"Var", L"$(Bits)"}},
  };
  for (const auto& c : cases) {
    // Every record uses the same path, name and Shared; only the props after them differ per case.
    auto data = Compile(L"Registry : {Path : \"HKEY_CURRENT_USER\\$(P)\" Name : \"$(N)\" Shared : \"$(Yes)\" " + c.props +
                            L"}",
                        root);
    // Skips the record head, one 64-bit number and two strings, before the action.
    data->ReadInt64();
    data->ReadWideStr();
    data->ReadWideStr();
    // The action is kept only to label failure messages.
    std::wstring action = data->ReadWideStr();
    EXPECT_EQ(data->ReadWideStr(), L"HKEY_CURRENT_USER\\$(P)");
    EXPECT_EQ(data->ReadWideStr(), L"$(N)");
    EXPECT_TRUE(data->ReadBln());
    // Install, Append and the default carry type and value, with String as the default type and
    // the action's case ignored; removals carry nothing, queries carry only the variable name, and
    // a View comes last, still unexpanded.
    for (const auto& s : c.strings) EXPECT_EQ(data->ReadWideStr(), s) << ToUtf8(action);
    // Only the fixed-size tail may follow the listed strings, so a case cannot hide an extra
    // field.
    EXPECT_EQ(data->RemainSize(), c_RecordTailSize) << ToUtf8(action);
  }
  ReleaseOperations();
}

// A host without the platform's registry compiles registry records but refuses to execute them.
TEST(RegistryOpPayload, WithoutARegistryExecutionFailsClearly) {
  RegisterRealKinds();
  // With the registry services cleared, compiling still succeeds and only playing fails.
  SetRegistryServices(nullptr);
  auto root = NewRoot();
  auto errors = Play(root, Compile(L"Registry : {Path : \"HKEY_CURRENT_USER\\Software\\FerryRegOpTest\" Name : \"v\"}", root),
                     TtlStream::Create(), true);
  // The single error is the exact message; nothing reached the registry.
  EXPECT_EQ(errors, std::vector<std::wstring>{L"The registry is not available in this build."});
  // The kinds are registered again after the services were cleared, before the operations are
  // released as in the other tests.
  RegisterRealKinds();
  ReleaseOperations();
}

}  // namespace
}  // namespace ferry::test
