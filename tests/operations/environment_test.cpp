// The environment operation against the user's environment in the registry: values set, removed and
// edited as lists, the kinds kept, and the undo log that puts every variable back exactly.
#include "file_test_support.h"
#include "operations_test_support.h"
#include "engine/record.h"
#include "platform/registry.h"

namespace ferry::test {
namespace {

// Tests edit values under this user key unless an operation names Scope Machine; only the
// both-scopes test and Clean touch the machine key.
const std::wstring c_Key = L"HKEY_CURRENT_USER\\Environment";
const std::wstring c_MachineKey =
    L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Clean and Snapshot look only at these names, so a test that uses another name has to remove that
// value itself.
const wchar_t* const c_Names[] = {L"FerryEnvList", L"FerryEnvSet", L"FerryEnvNew", L"FerryEnvGone", L"FerryEnvOwn"};

// Each test starts and ends with none of the listed variables in either scope, so a value left by
// a failed test cannot change the next one.
class EnvironmentOp : public FileOperationTest {
 protected:
  void SetUp() override {
    FileOperationTest::SetUp();
    Clean();
  }
  void TearDown() override {
    Clean();
    FileOperationTest::TearDown();
  }
  // Removes each listed name from both keys, since some operations target the machine scope.
  static void Clean() {
    for (const wchar_t* name : c_Names) {
      platform::RemoveRegistry(c_Key, name);
      platform::RemoveRegistry(c_MachineKey, name);
    }
  }
  // Writes a value with an explicit registry kind, so a test can start from REG_SZ or
  // REG_EXPAND_SZ and check that the kind survives an edit and its undo.
  static void Put(const std::wstring& name, uint32_t type, const std::wstring& value) {
    platform::WriteRegistryValue(c_Key, name, RawValue(type, Utf16Bytes(value)));
  }
  // Answers nullopt when the value is absent, which the tests use to check that a variable was
  // deleted.
  static std::optional<platform::TRegValueData> Get(const std::wstring& name) {
    return platform::ReadRegistryValue(c_Key, name);
  }
  // Absent names get no entry, so comparing two snapshots checks which variables exist as well as
  // each one's kind and data.
  static std::map<std::wstring, platform::TRegValueData> Snapshot() {
    std::map<std::wstring, platform::TRegValueData> values;
    for (const wchar_t* name : c_Names)
      if (auto value = Get(name)) values[name] = *value;
    return values;
  }
  // Clears the errors first so that only this run's errors are answered; passing one undo stream
  // to several runs collects all their records for a single PlayBackwards.
  std::vector<std::wstring> Run(const std::vector<std::wstring>& operations, const ItlStreamPtr& undo) {
    controller.Errors.clear();
    Play(Build(operations), undo);
    return Errors();
  }
  static std::wstring Op(const wchar_t* action, const std::wstring& name, const std::wstring& source) {
    return std::wstring(L"Environment : { Action : \"") + action + L"\" Target : " + Q(name) + L" Source : " + Q(source) +
           L" }";
  }
};

// Trace: the second Append, "c:\TOOLS", differs from "C:\Tools" only in case, so nothing is added
// and the value becomes "%SystemRoot%\x;C:\A;C:\Tools" with its expandable kind kept.
TEST_F(EnvironmentOp, ListEditsAddOnceRemoveAndUndoToTheExactOldValueAndKind) {
  Put(L"FerryEnvList", platform::c_RegExpandSz, L"%SystemRoot%\\x;C:\\A");
  const auto before = Snapshot();
  ItlStreamPtr undo = TtlStream::Create();

  EXPECT_TRUE(Run({Op(L"Append", L"FerryEnvList", L"C:\\Tools"), Op(L"Append", L"FerryEnvList", L"c:\\TOOLS")}, undo)
                  .empty());
  EXPECT_EQ(Get(L"FerryEnvList")->Data, Utf16Bytes(L"%SystemRoot%\\x;C:\\A;C:\\Tools"));
  EXPECT_EQ(Get(L"FerryEnvList")->Type, platform::c_RegExpandSz);

  // The Remove matches "C:\tools" regardless of case, which brings the value back to exactly what
  // it was before; the undo of all three records must also end there.
  EXPECT_TRUE(Run({Op(L"Remove", L"FerryEnvList", L"C:\\tools")}, undo).empty());
  EXPECT_EQ(Snapshot(), before);

  PlayBackwards(undo);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Snapshot(), before);
}

// Both "C:\Tools" and "c:\tools" go, and the entries on either side keep their order, so
// "C:\A;C:\Tools;C:\B;c:\tools" becomes "C:\A;C:\B".
TEST_F(EnvironmentOp, RemoveTakesEveryCopyOfTheEntryFromTheMiddle) {
  Put(L"FerryEnvList", platform::c_RegSz, L"C:\\A;C:\\Tools;C:\\B;c:\\tools");
  EXPECT_TRUE(Run({Op(L"Remove", L"FerryEnvList", L"C:\\Tools")}, TtlStream::Create()).empty());
  EXPECT_EQ(Get(L"FerryEnvList")->Data, Utf16Bytes(L"C:\\A;C:\\B"));
  EXPECT_EQ(Get(L"FerryEnvList")->Type, platform::c_RegSz);
}

// The undo must put the first copy back at the front and the second back between C:\A and C:\B,
// not only one copy at the end.
TEST_F(EnvironmentOp, ARemovedEntryComesBackAtItsPlaceWithItsCopies) {
  Put(L"FerryEnvList", platform::c_RegSz, L"C:\\Tools;C:\\A;c:\\tools;C:\\B");
  const auto before = Snapshot();
  ItlStreamPtr undo = TtlStream::Create();
  EXPECT_TRUE(Run({Op(L"Remove", L"FerryEnvList", L"C:\\Tools")}, undo).empty());
  EXPECT_EQ(Get(L"FerryEnvList")->Data, Utf16Bytes(L"C:\\A;C:\\B"));
  PlayBackwards(undo);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Snapshot(), before);
}

// "100% plain" contains a lone percent sign yet stays REG_SZ, while "%TEMP%\new" turns the old
// REG_SZ value expandable. Uninstalling FerryEnvOwn, which never existed, must raise no error, and
// its undo must not create it.
TEST_F(EnvironmentOp, SettingAndRemovingVariablesIsUndoneExactly) {
  Put(L"FerryEnvSet", platform::c_RegSz, L"old");
  Put(L"FerryEnvGone", platform::c_RegExpandSz, L"%TEMP%\\bye");
  const auto before = Snapshot();
  ItlStreamPtr undo = TtlStream::Create();

  EXPECT_TRUE(Run({Op(L"Install", L"FerryEnvSet", L"%TEMP%\\new"), Op(L"Install", L"FerryEnvNew", L"100% plain"),
                   Op(L"UnInstall", L"FerryEnvGone", L"whatever"), Op(L"UnInstall", L"FerryEnvOwn", L"never there")},
                  undo)
                  .empty());
  EXPECT_EQ(Get(L"FerryEnvSet")->Type, platform::c_RegExpandSz);  // it refers to another variable now
  EXPECT_EQ(Get(L"FerryEnvNew")->Type, platform::c_RegSz);
  EXPECT_EQ(Get(L"FerryEnvNew")->Data, Utf16Bytes(L"100% plain"));
  EXPECT_FALSE(Get(L"FerryEnvGone"));

  PlayBackwards(undo);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Snapshot(), before);
}

// Appending to an undefined variable creates it with just the entry. Removing from an undefined
// one neither fails nor creates it, and the undo deletes the created variable.
TEST_F(EnvironmentOp, AnEntryOfAVariableNobodyDefinedMakesItAndItsRemovalDeletesIt) {
  ItlStreamPtr undo = TtlStream::Create();
  EXPECT_TRUE(Run({Op(L"Append", L"FerryEnvOwn", L"C:\\Tools"), Op(L"Remove", L"FerryEnvList", L"C:\\Tools")}, undo)
                  .empty());
  EXPECT_EQ(Get(L"FerryEnvOwn")->Data, Utf16Bytes(L"C:\\Tools"));
  EXPECT_FALSE(Get(L"FerryEnvList"));
  PlayBackwards(undo);
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(Snapshot().empty());
}

// The entry was already present, so the Append records nothing to take away and the uninstall
// leaves the original list.
TEST_F(EnvironmentOp, AnEntryThatWasThereBeforeStaysAfterUninstall) {
  Put(L"FerryEnvList", platform::c_RegSz, L"C:\\Tools;C:\\A");
  ItlStreamPtr undo = TtlStream::Create();
  EXPECT_TRUE(Run({Op(L"Append", L"FerryEnvList", L"C:\\Tools")}, undo).empty());
  PlayBackwards(undo);
  EXPECT_EQ(Get(L"FerryEnvList")->Data, Utf16Bytes(L"C:\\Tools;C:\\A"));
}

// A REG_DWORD value gives exactly one error naming the variable, and its kind stays unchanged.
TEST_F(EnvironmentOp, AValueThatIsNoTextIsNotEdited) {
  platform::WriteRegistryValue(c_Key, L"FerryEnvList", RawValue(platform::c_RegDword, {1, 0, 0, 0}));
  auto errors = Run({Op(L"Append", L"FerryEnvList", L"C:\\Tools")}, TtlStream::Create());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(L"\"FerryEnvList\" is not a text value"), std::wstring::npos) << errors[0];
  EXPECT_EQ(Get(L"FerryEnvList")->Type, platform::c_RegDword);
}

// Every action over every kind of old value, in both scopes: the undo gives back the value and its kind
// (a plain value made expandable by an entry that refers to another variable is plain again), and the
// other scope is never touched.
TEST_F(EnvironmentOp, EveryOldKindComesBackWithItsValueInBothScopes) {
  // An empty Kind means the variable is absent before the change.
  struct TOld {
    const wchar_t* Label;
    std::optional<uint32_t> Kind;
  };
  const TOld olds[] = {{L"REG_SZ", platform::c_RegSz}, {L"REG_EXPAND_SZ", platform::c_RegExpandSz}, {L"absent", {}}};
  // The sources that start with % check that an entry referring to another variable makes the
  // value expandable.
  const struct {
    const wchar_t* Action;
    const wchar_t* Source;
  } changes[] = {{L"Install", L"C:\\New"},   {L"Install", L"%FERRY_HOME%\\new"}, {L"Append", L"C:\\Tools"},
                 {L"Append", L"%FERRY_HOME%\\bin"}, {L"Remove", L"C:\\A"},        {L"UnInstall", L"x"}};
  // The other scope holds a REG_SZ "other" throughout, so any write that reaches the wrong key
  // shows up in the final check.
  for (const std::wstring& key : {c_Key, c_MachineKey}) {
    const bool machine = key == c_MachineKey;
    const std::wstring other = machine ? c_Key : c_MachineKey;
    for (const TOld& old : olds)
      for (const auto& change : changes) {
        SCOPED_TRACE(std::wstring(machine ? L"Machine " : L"User ") + old.Label + L" " + change.Action + L" " +
                     change.Source);
        Clean();
        if (old.Kind)
          platform::WriteRegistryValue(key, L"FerryEnvList", RawValue(*old.Kind, Utf16Bytes(L"first;C:\\A")));
        platform::WriteRegistryValue(other, L"FerryEnvList", RawValue(platform::c_RegSz, Utf16Bytes(L"other")));
        const auto before = platform::ReadRegistryValue(key, L"FerryEnvList");
        ItlStreamPtr undo = TtlStream::Create();
        // Scope Machine is added only for the machine key; without it the operation acts on the
        // user key.
        std::wstring op = std::wstring(L"Environment : { Action : \"") + change.Action +
                          L"\" Target : \"FerryEnvList\" Source : " + Q(change.Source) +
                          (machine ? L" Scope : \"Machine\"" : L"") + L" }";
        EXPECT_TRUE(Run({op}, undo).empty());
        auto changed = platform::ReadRegistryValue(key, L"FerryEnvList");
        // Append must give REG_EXPAND_SZ when the old value was expandable or the source starts
        // with %. For example, REG_SZ "first;C:\A" plus "%FERRY_HOME%\bin" becomes expandable, and
        // the undo must make it REG_SZ again.
        if (std::wstring(change.Action) == L"Append") {
          ASSERT_TRUE(changed);
          EXPECT_EQ(changed->Type, old.Kind == platform::c_RegExpandSz || change.Source[0] == L'%'
                                       ? platform::c_RegExpandSz
                                       : platform::c_RegSz);
        }
        PlayBackwards(undo);
        EXPECT_TRUE(Errors().empty());
        auto after = platform::ReadRegistryValue(key, L"FerryEnvList");
        // For an absent old value the undo has to delete what the operation created, not leave it
        // behind empty.
        ASSERT_EQ(after.has_value(), before.has_value());
        if (before) {
          EXPECT_EQ(after->Type, before->Type);
          EXPECT_EQ(after->Data, before->Data);
        }
        EXPECT_EQ(platform::ReadRegistryValue(other, L"FerryEnvList")->Data, Utf16Bytes(L"other"));
      }
  }
}

// Records written before the scope and kind existed end after the source: they still play, on the user's
// variables.
TEST_F(EnvironmentOp, RecordsWithoutScopeAndKindStillPlay) {
  // Hand-built record holding only the action, target and source, with no scope or kind fields
  // after the source; it must still play and land in the user key.
  ItlStreamPtr data = TtlStream::Create();
  int64_t start = StartRecord(*data, L"", L"Environment");
  data->WriteWideStr(L"Install");
  data->WriteWideStr(L"FerryEnvOld");
  data->WriteWideStr(L"old record");
  FinishRecord(*data, start);
  data->SetPos(0);
  Play(data, TtlStream::Create());
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Get(L"FerryEnvOld")->Data, Utf16Bytes(L"old record"));
  // FerryEnvOld is not among the names Clean removes, so it is deleted here.
  platform::RemoveRegistry(c_Key, L"FerryEnvOld");
}

// An unknown Scope or ValueKind is rejected when the scenario is built, not when it is played.
TEST_F(EnvironmentOp, AScopeOrKindThatDoesNotExistIsABuildError) {
  EXPECT_THROW(Build({L"Environment : { Target : \"FerryEnvList\" Source : \"x\" Scope : \"Everyone\" }"}), Error);
  EXPECT_THROW(Build({L"Environment : { Target : \"FerryEnvList\" Source : \"x\" ValueKind : \"REG_DWORD\" }"}), Error);
}

TEST_F(EnvironmentOp, TargetAndSourceAreRequiredWhenBuilding) {
  EXPECT_THROW(Build({L"Environment : { Source : \"x\" }"}), Error);
  EXPECT_THROW(Build({L"Environment : { Target : \"FerryEnvList\" }"}), Error);
}

}  // namespace
}  // namespace ferry::test
