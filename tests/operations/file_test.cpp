// The actions of the file operation, built from text-form operations and played by the player.
#include "file_test_support.h"
#include "support/message_of.h"
#include "operations/file.h"

namespace ferry {
namespace {

using namespace ferry::test;
using Texts = std::vector<std::wstring>;

class FileOperation : public FileOperationTest {
 protected:
  void SetUp() override {
    FileOperationTest::SetUp();
    WriteFile(src / L"bin\\a.dll", "a");
    WriteFile(src / L"bin\\x64\\b.dll", "b");
    WriteFile(src / L"bin\\readme.txt", "readme");
  }

  // Builds and plays, recording into `log`; expects no error.
  void Run(const Texts& texts, const ItlStreamPtr& log = TtlStream::Create()) {
    EXPECT_EQ(Play(Build(texts), log), sWork);
    EXPECT_EQ(Errors(), Texts{});
  }
  // Builds and plays; the one error reported.
  std::wstring RunFailing(const Texts& texts) {
    EXPECT_EQ(Play(Build(texts), TtlStream::Create()), sCancel);
    return Errors().empty() ? L"" : Errors()[0];
  }
  std::wstring Install(const std::wstring& source, const std::wstring& extra = L"") {
    return L"File: {Source: " + Q(source) + L" Target: " + Q(dst.Path()) + L" " + extra + L"}";
  }

  TTestFolder src{L"src"};
  TTestFolder dst{L"dst"};
};

TEST_F(FileOperation, GatheringBuildsOneRecordPerFile) {
  struct Case {
    std::wstring Source, Extra;
    int Records;
    std::vector<std::wstring> Installed;
  } cases[] = {
      // Subfolders keep their place below the target.
      {L"bin\\*.dll", L"", 2, {L"a.dll", L"x64\\b.dll"}},
      {L"bin\\*", L"Excludes: \"*.txt;*\\x64\\*\"", 1, {L"a.dll"}},
      // A file named explicitly is stored even when a mask excludes it.
      {L"bin\\readme.txt", L"Excludes: \"*.txt\"", 1, {L"readme.txt"}},
      {L"bin\\readme.txt", L"Name: \"notes.md\"", 1, {L"notes.md"}},
      {L"bin\\*.xyz", L"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Source + L" " + c.Extra));
    int count = -1;
    ItlStreamPtr scenario = Build({Install(src / c.Source, c.Extra)}, &count);
    EXPECT_EQ(count, c.Records);
    EXPECT_EQ(Play(scenario, TtlStream::Create()), sWork);
    TSnapshot expected;
    for (const std::wstring& name : c.Installed) {
      if (name.find(L'\\') != std::wstring::npos) expected[FolderOf(name) + L"\\"] = "";
      expected[name] = ReadFile(src / (L"bin\\" + name));
    }
    if (c.Installed.size() == 1 && c.Installed[0] == L"notes.md") expected[L"notes.md"] = "readme";
    EXPECT_EQ(Snapshot(dst.Path()), expected);
    fs::remove_all(Long(dst.Path()));
    fs::create_directories(Long(dst.Path()));
  }

  // A folder variable that ends with a backslash, joined with another one.
  root->SetValue(L"Dir", Variant(dst.Path() + L"\\"));
  Run({L"File: {Source: " + Q(src / L"bin\\a.dll") + L" Target: \"$(Dir)\\sub\"}"});
  EXPECT_EQ(ReadFile(dst / L"sub\\a.dll"), "a");

  // Two sources for one target: both records are written.
  int count = 0;
  Build({Install(src / L"bin\\a.dll"), Install(src / L"bin\\a.dll")}, &count);
  EXPECT_EQ(count, 2);

  EXPECT_THROW(Build({Install(src / L"bin\\missing.dll")}), Error);
  try {
    Build({L"File: {Action: \"Explode\" Target: \"x\"}"});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(e.Message().find(L"Invalid enum value \"Explode\" of property \"Action\""), std::wstring::npos);
  }
}

TEST_F(FileOperation, UndoRecordsOfInstalls) {
  WriteFile(dst / L"a.dll", "old");
  ItlStreamPtr log = TtlStream::Create();
  Run({Install(src / L"bin\\a.dll"), Install(src / L"bin\\readme.txt", L"Action: \"InstallPersistent\"")}, log);
  EXPECT_EQ(ReadFile(dst / L"a.dll"), "a");
  EXPECT_EQ(ReadFile(dst / L"readme.txt"), "readme");
  // The backup of the old file, then the removal of the new one; nothing for the persistent file.
  EXPECT_EQ(Actions(log), (Texts{L"Install", L"UnInstall"}));
  EXPECT_TRUE(controller.Logged(L"   >>Extracting \"" + dst / L"a.dll" + L"\""));
  EXPECT_TRUE(controller.Logged(L"   >>Removing \"" + dst / L"a.dll" + L"\""));
  EXPECT_TRUE(controller.Logged(L"      << " + UnInstallUndoText(dst / L"a.dll", false)));
  EXPECT_TRUE(controller.Logged(L"      << " + BackupUndoText(dst / L"a.dll")));

  // A target without a folder goes to the setup folder and is not recorded.
  log = TtlStream::Create();
  Run({L"File: {Source: " + Q(src / L"bin\\a.dll") + L" Target: \"\" }"}, log);
  EXPECT_EQ(ReadFile(setupFolder / L"a.dll"), "a");
  EXPECT_EQ(Actions(log), Texts{});

  // Recording switched off for a stretch: CheckExists sets the EnableUndo variable.
  fs::remove_all(Long(dst.Path()));
  log = TtlStream::Create();
  Run({Install(src / L"bin\\a.dll"),
       L"File: {Action: \"CheckExists\" Target: " + Q(dst / L"none") + L" Value: \"EnableUndo\"}",
       Install(src / L"bin\\readme.txt"), Install(src / L"bin\\x64\\b.dll"),
       L"File: {Action: \"CheckExists\" Target: " + Q(dst / L"a.dll") + L" Value: \"EnableUndo\"}",
       Install(src / L"bin\\a.dll", L"Name: \"c.dll\"")},
      log);
  // The first install made the target folder: its removal comes first.
  EXPECT_EQ(Actions(log), (Texts{L"UnInstall", L"UnInstall", L"UnInstall"}));
  EXPECT_EQ(PlayBackwards(log), sWork);
  EXPECT_EQ(Snapshot(dst.Path()), (TSnapshot{{L"b.dll", "b"}, {L"readme.txt", "readme"}}));
}

// Versions from a table instead of resources.
class TVersions : public IimFileServices {
 public:
  std::map<std::wstring, std::wstring> Versions;
  std::wstring FileVersion(const std::wstring& path) override {
    auto it = Versions.find(FileNameOf(FolderOf(path)) + L"\\" + FileNameOf(path));
    return it == Versions.end() ? L"0.0.0" : it->second;
  }
};

TEST_F(FileOperation, VersionCheckComparesTheTextsByCode) {
  auto versions = std::make_shared<TVersions>();
  SetFileServices(versions);
  std::wstring dstName = FileNameOf(dst.Path());
  versions->Versions[dstName + L"\\a.dll"] = L"2.0.0";
  for (auto [package, replaced] : {std::pair{L"10.0.0", false}, std::pair{L"2.1.0", true}}) {
    SCOPED_TRACE(ToUtf8(package));
    versions->Versions[L"bin\\a.dll"] = package;
    WriteFile(dst / L"a.dll", "installed");
    ItlStreamPtr log = TtlStream::Create();
    Run({Install(src / L"bin\\a.dll", L"CheckVersion: \"True\"")}, log);
    EXPECT_EQ(ReadFile(dst / L"a.dll"), replaced ? "a" : "installed");
    // A newer file that was kept gets no removal record: uninstalling must not delete it.
    EXPECT_EQ(Actions(log), replaced ? (Texts{L"Install", L"UnInstall"}) : Texts{});
    EXPECT_EQ(PlayBackwards(log), sWork);
    EXPECT_EQ(ReadFile(dst / L"a.dll"), "installed");
  }
}

TEST_F(FileOperation, SharedFilesCountTheirUsers) {
  auto services = std::make_shared<IimFileServices>();
  SetFileServices(services);
  std::wstring file = dst / L"a.dll";
  WriteFile(file, "other product");
  services->UseFile(file, L"");
  services->UseFile(file, L"");
  ItlStreamPtr log = TtlStream::Create();
  Run({Install(src / L"bin\\a.dll", L"Shared: \"True\"")}, log);
  EXPECT_EQ(ReadFile(file), "other product");
  EXPECT_EQ(Actions(log), Texts{L"UnInstall"});

  // Three users: the first two removals keep the file, the last one deletes it.
  for (bool last : {false, false, true}) {
    EXPECT_EQ(PlayBackwards(log), sWork);
    EXPECT_EQ(Exists(file), !last);
  }
}

TEST_F(FileOperation, WriteKeepsOrReplacesAndUndoes) {
  std::wstring file = dst / L"cfg.ini";
  WriteFile(file, "user");
  auto write = [&](const std::wstring& force) {
    return L"File: {Action: \"Write\" Target: " + Q(file) + L" Source: \"text $(Word)\" Force: \"" + force + L"\"}";
  };
  root->SetValue(L"Word", Variant(L"\u00e9t\u00e9"));
  ItlStreamPtr log = TtlStream::Create();
  Run({write(L"False")}, log);
  EXPECT_EQ(ReadFile(file), "user");
  EXPECT_EQ(Actions(log), Texts{});
  EXPECT_EQ(player->DataProceed(), 8);

  Run({write(L"True")}, log);
  EXPECT_EQ(ReadFile(file), "text \xE9t\xE9");
  EXPECT_EQ(Actions(log), Texts{L"Install"});
  EXPECT_TRUE(controller.Logged(L"   >>Writing to \"" + file + L"\""));
  EXPECT_EQ(PlayBackwards(log), sWork);
  EXPECT_EQ(ReadFile(file), "user");

  // A new file in a new folder: both go again on undo.
  std::wstring fresh = dst / L"new\\cfg.ini";
  log = TtlStream::Create();
  Run({L"File: {Action: \"Write\" Target: " + Q(fresh) + L" Source: \"x\"}"}, log);
  EXPECT_EQ(ReadFile(fresh), "x");
  EXPECT_EQ(PlayBackwards(log), sWork);
  EXPECT_FALSE(Exists(dst / L"new"));
}

TEST_F(FileOperation, CopyAndMoveUndo) {
  WriteFile(dst / L"a.dll", "mine");
  TSnapshot before = Snapshot(dst.Path()), sources = Snapshot(src.Path());
  ItlStreamPtr log = TtlStream::Create();
  Run({L"File: {Action: \"Copy\" Source: " + Q(src / L"bin\\*.dll") + L" Target: " + Q(dst.Path() + L"\\") + L"}",
       L"File: {Action: \"Move\" Source: " + Q(src / L"bin\\readme.txt") + L" Target: " + Q(dst / L"moved.txt") +
           L"}"},
      log);
  EXPECT_EQ(ReadFile(dst / L"a.dll"), "a");
  EXPECT_EQ(ReadFile(dst / L"x64\\b.dll"), "b");
  EXPECT_EQ(ReadFile(dst / L"moved.txt"), "readme");
  EXPECT_FALSE(Exists(src / L"bin\\readme.txt"));
  EXPECT_TRUE(controller.Logged(L"   >>Copying file \"" + src / L"bin\\*.dll" + L"\""));
  EXPECT_EQ(PlayBackwards(log), sWork);
  EXPECT_EQ(Snapshot(dst.Path()), before);
  EXPECT_EQ(Snapshot(src.Path()), sources);
}

// A named source that is not there fails; a mask that matches nothing copies nothing.
// A named source that is not there fails the copy; a mask that matches nothing copies nothing.
TEST_F(FileOperation, CopyOfAMissingFile) {
  Run({L"File: {Action: \"Copy\" Source: " + Q(src / L"bin\\*.none") + L" Target: " + Q(dst.Path() + L"\\") + L"}"});
  EXPECT_TRUE(Snapshot(dst.Path()).empty());
  for (const wchar_t* action : {L"Copy", L"Move"}) {
    controller.Errors.clear();
    EXPECT_EQ(RunFailing({L"File: {Action: \"" + std::wstring(action) + L"\" Source: " + Q(src / L"bin\\none.dll") +
                          L" Target: " + Q(dst.Path() + L"\\") + L"}"}),
              L"The file \"" + src / L"bin\\none.dll" + L"\" to copy does not exist.");
  }
}

TEST_F(FileOperation, UnInstallOfAFolder) {
  WriteFile(dst / L"app\\a.txt", "a");
  WriteFile(dst / L"app\\sub\\b.txt", "b");
  fs::create_directories(Long(dst / L"app\\empty\\inner"));
  TSnapshot before = Snapshot(dst.Path());

  // Without Force only the empty subfolders go.
  Run({L"File: {Action: \"UnInstall\" Target: " + Q(dst / L"app") + L" Force: \"False\"}"});
  EXPECT_FALSE(Exists(dst / L"app\\empty"));
  EXPECT_EQ(ReadFile(dst / L"app\\sub\\b.txt"), "b");

  fs::create_directories(Long(dst / L"app\\empty\\inner"));
  ItlStreamPtr log = TtlStream::Create();
  Run({L"File: {Action: \"UnInstall\" Target: " + Q(dst / L"app") + L"}"}, log);
  EXPECT_FALSE(Exists(dst / L"app"));
  EXPECT_EQ(Actions(log), (Texts{L"Install", L"Install"}));
  EXPECT_EQ(PlayBackwards(log), sWork);
  TSnapshot restored = Snapshot(dst.Path());
  // Files come back; folders that held nothing do not.
  before.erase(L"app\\empty\\");
  before.erase(L"app\\empty\\inner\\");
  EXPECT_EQ(restored, before);
}

TEST_F(FileOperation, CleanUpCollectsUnknownFiles) {
  WriteFile(dst / L"app\\user.txt", "user");
  fs::create_directories(Long(dst / L"app\\bin\\empty"));
  fs::create_directories(Long(dst / L"gone\\one\\two"));
  Run({L"File: {Action: \"CleanUp\" Target: " + Q(dst / L"app\\") + L"}",
       L"File: {Action: \"CleanUp\" Target: " + Q(dst / L"gone\\one\\two") + L"}"});
  EXPECT_EQ(Snapshot(dst.Path()), (TSnapshot{{L"app\\", ""}, {L"app\\user.txt", "user"}}));
  EXPECT_EQ(Var(L"UnknownFiles"), dst / L"app\\user.txt" + L"\r\n");
}

TEST_F(FileOperation, QueriesAndSmallActions) {
  WriteFile(src / L"bin\\x64\\c.txt", "c");
  std::wstring file = src / L"bin\\readme.txt";
  fs::last_write_time(Long(file), fs::file_time_type::clock::now() - std::chrono::hours(48));
  auto before = fs::last_write_time(Long(file));
  root->SetValue(L"Encoded", Variant(L"\u00e9"));
  WriteFile(dst / L"ansi.txt", "caf\xE9");
  Run({
      L"File: {Action: \"EnumFiles\" Target: " + Q(src / L"bin\\*.txt") + L" Value: \"Files\"}",
      L"File: {Action: \"EnumDirs\" Target: " + Q(src / L"*") + L" Value: \"Dirs\"}",
      L"File: {Action: \"EnumFiles\" Target: " + Q(src / L"nowhere\\*") + L" Value: \"None\"}",
      L"File: {Action: \"Read\" Target: " + Q(dst / L"ansi.txt") + L" Value: \"Text\"}",
      L"File: {Action: \"CheckExists\" Target: " + Q(file) + L" Value: \"Yes\"}",
      L"File: {Action: \"CheckExists\" Target: " + Q(src / L"bin") + L" Value: \"No\"}",
      L"File: {Action: \"GetVer\" Target: " + Q(file) + L" Value: \"Ver\"}",
      L"File: {Action: \"Touch\" Target: " + Q(file) + L"}",
      L"File: {Action: \"ForceDir\" Target: " + Q(dst / L"made\\deeper\\file.txt") + L"}",
  });
  EXPECT_EQ(Var(L"Files"), file + L";" + src / L"bin\\x64\\c.txt");
  EXPECT_EQ(Var(L"Dirs"), src / L"bin" + L";" + src / L"bin\\x64");
  EXPECT_EQ(Var(L"None"), L"");
  EXPECT_EQ(Var(L"Text"), L"caf\u00e9");
  EXPECT_TRUE(root->GetValue(L"Yes").ToBool());
  EXPECT_FALSE(root->GetValue(L"No").ToBool());
  EXPECT_EQ(Var(L"Ver"), L"0.0.0");
  EXPECT_GT(fs::last_write_time(Long(file)), before);
  EXPECT_TRUE(fs::is_directory(Long(dst / L"made\\deeper")));
  EXPECT_FALSE(Exists(dst / L"made\\deeper\\file.txt"));
  for (const wchar_t* line :
       {L"   >>Enumerate files in path \"", L"   >>Enumerate directories in path \"", L"   >>Reading file \"",
        L"   >>Check whether the file exists: \"", L"   >>Touch \"", L"   >>Force dir \""})
    EXPECT_GT(controller.CountLines(line), 0) << ToUtf8(line);
}

TEST_F(FileOperation, Failures) {
  // An action the build side does not know, written by hand.
  ItlStreamPtr bogus = TtlStream::Create();
  int64_t start = StartRecord(*bogus, L"", L"File : 1");
  bogus->WriteWideStr(L"Explode");
  FinishRecord(*bogus, start);
  EXPECT_EQ(Play(bogus, nullptr), sCancel);
  EXPECT_EQ(Errors(), Texts{L"An unrecognized action was performed: \"Explode\""});

  // Too little room on the drive.
  class TFull : public IimFileServices {
    int64_t FreeSpace(const std::wstring&) override { return 1; }
  };
  SetFileServices(std::make_shared<TFull>());
  controller.Errors.clear();
  EXPECT_EQ(RunFailing({Install(src / L"bin\\readme.txt")}), L"Not enough free disk space to complete the operation.");
  EXPECT_FALSE(Exists(dst / L"readme.txt"));
  SetFileServices(nullptr);

  // A record whose data is cut short: damaged package data, which ends the run as a fatal error (never
  // retried).
  ItlStreamPtr scenario = Build({Install(src / L"bin\\readme.txt")});
  ItlStreamPtr cut = TtlStream::Create();
  std::string bytes(static_cast<size_t>(scenario->Get_Size()), '\0');
  scenario->ReadBuf(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The size field of the file data says more than the record holds.
  size_t at = bytes.find("readme") - 4;
  bytes[at] = 100;
  cut->WriteBuf(bytes.data(), static_cast<int64_t>(bytes.size()));
  controller.Errors.clear();
  EXPECT_NE(Play(cut, nullptr), sWork);
  EXPECT_EQ(Errors(), Texts{L"Failed to unpack the installation file.\r\nThis may happen because the file was not "
                            L"downloaded completely or was corrupted."});
  ASSERT_EQ(controller.Errors.size(), 1u);
  EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etFatal);
  EXPECT_FALSE(Exists(dst / L"readme.txt"));
}

// Sizes below 2 GiB keep the record's Int32; larger ones are marked and follow as an Int64. A reader
// takes either form for any size, and a size beyond its record is damage, refused before anything is
// written or allocated.
TEST_F(FileOperation, FileSizesInTheRecord) {
  struct Case {
    int64_t size;
    int64_t bytes;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{INT32_MAX, 4}, Case{int64_t(1) << 31, 12},
                        Case{int64_t(5) << 30, 12}, Case{INT64_MAX, 12}}) {
    ItlStreamPtr s = TtlStream::Create();
    WriteFileSize(*s, c.size);
    EXPECT_EQ(s->Get_Size(), c.bytes) << c.size;
    s->SetPos(0);
    EXPECT_EQ(ReadFileSize(*s), c.size);
  }

  auto record = [&](const std::wstring& name, int64_t claimed, bool large, const std::string& bytes) {
    ItlStreamPtr scenario = TtlStream::Create();
    int64_t start = StartRecord(*scenario, L"", L"File : 1");
    scenario->WriteWideStr(L"Install");
    scenario->WriteBln(false);
    scenario->WriteByte(1);
    scenario->WriteWideStr(dst / name);
    scenario->WriteWideStr(L"");
    if (large) {
      scenario->WriteInt(c_LargeFileMark);
      scenario->WriteInt64(claimed);
    } else {
      scenario->WriteInt(static_cast<int32_t>(claimed));
    }
    scenario->WriteStrBuf(bytes);
    scenario->WriteByte(0);
    FinishRecord(*scenario, start);
    return scenario;
  };
  EXPECT_EQ(Play(record(L"small.bin", 5, true, "12345"), TtlStream::Create()), sWork);
  EXPECT_EQ(Errors(), Texts{});
  EXPECT_EQ(ReadFile(dst / L"small.bin"), "12345");
  for (int64_t claimed : {int64_t(6), int64_t(5) << 30, INT64_MAX, int64_t(-2)}) {
    controller.Errors.clear();
    EXPECT_NE(Play(record(L"claims.bin", claimed, true, "12345"), TtlStream::Create()), sWork) << claimed;
    EXPECT_EQ(Errors(), Texts{L"Failed to unpack the installation file.\r\nThis may happen because the file was "
                              L"not downloaded completely or was corrupted."});
    ASSERT_EQ(controller.Errors.size(), 1u);
    EXPECT_EQ(controller.Errors[0].second, TInstallErrorType::etFatal);
    EXPECT_FALSE(Exists(dst / L"claims.bin"));
  }
}

// A file larger than the script's blocks passes from the delivery to the disk through a window of a
// block or two. A failed attempt writes it again from its first byte, the script delivered again; a
// run cancelled in the middle of the file stops there, and the rollback puts back the file it replaced.
TEST_F(FileOperation, ALargeFileStreamsFromTheDeliveryToTheDisk) {
  const std::string content = Bytes(6 << 20, 11);
  const std::wstring big = src / L"big.bin";
  WriteFile(big, content);
  ItlStreamPtr scenario = Build({Install(big)});
  std::string script(static_cast<size_t>(scenario->Get_Size()), '\0');
  scenario->ReadBuf(script.data(), static_cast<int64_t>(script.size()));
  const int64_t block = 256 << 10;

  // Fails the first move of the written file into place, or stops the run after a few blocks.
  class TFailingOnce : public IimFileServices {
   public:
    int Failures = 0;
    void MoveFile(const std::wstring& from, const std::wstring& to, bool replace) override {
      if (Failures > 0 && to.find(L"big.bin") != std::wstring::npos) {
        --Failures;
        throw Error(L"busy for a moment");
      }
      IimFileServices::MoveFile(from, to, replace);
    }
  };
  class TStopping : public TFakeController {
   public:
    int StopAfter = -1;
    bool AsyncUnPack(const ItlStreamPtr& destination) override {
      if (StopAfter >= 0 && UnpackCalls == StopAfter && Player) Player->Stop();
      return TFakeController::AsyncUnPack(destination);
    }
  };
  struct Case {
    const char* name;
    int failures;
    int stopAfter;
  };
  root->SetValue(L"_Var_RetryCount", Variant(L"2"));
  root->SetValue(L"_Var_RetryDelay", Variant(L"0"));
  // Two failed moves: into place, then back from aside.
  for (const Case& c : {Case{"written", 0, -1}, Case{"written again after a failed attempt", 2, -1},
                        Case{"cancelled in the middle", 0, 8}}) {
    SCOPED_TRACE(c.name);
    WriteFile(dst / L"big.bin", "what was there before");
    auto services = std::make_shared<TFailingOnce>();
    services->Failures = c.failures;
    SetFileServices(services);
    TStopping feeder;
    feeder.Source = script;
    feeder.BlockSize = static_cast<size_t>(block);
    feeder.StopAfter = c.stopAfter;
    TScenarioPlayer async(root, &feeder);
    feeder.Player = &async;
    ItlStreamPtr undo = TtlStream::Create();
    async.Init(TtlStream::Create(), undo, true, static_cast<int64_t>(script.size()), true, 0);
    const TState state = async.Start();
    for (auto& e : feeder.Errors) ADD_FAILURE() << ToUtf8(e.first);
    EXPECT_LT(feeder.MostHeld, 2 << 20);
    if (c.stopAfter >= 0) {
      EXPECT_EQ(state, sCancel);
      EXPECT_LT(feeder.Delivered, script.size());
      EXPECT_EQ(ReadFile(dst / L"big.bin"), "what was there before");
    } else {
      EXPECT_EQ(state, sWork);
      EXPECT_EQ(feeder.Reloads > 0, c.failures > 0);
      EXPECT_TRUE(ReadFile(dst / L"big.bin") == content);
    }
    // Nothing half-written stays beside it, and the rollback puts back what was there.
    EXPECT_EQ(Snapshot(dst.Path()).size(), 1u);
    SetFileServices(nullptr);
    EXPECT_EQ(PlayBackwards(undo), sWork);
    EXPECT_EQ(ReadFile(dst / L"big.bin"), "what was there before");
  }
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
}

// Stands in for what Wine can't show: a file that can be renamed but not deleted (a running
// program's image), and the system's lists of removals and replacements after a restart.
class TLockedRecorder : public IimFileServices {
 public:
  // Can be renamed but neither replaced nor deleted.
  std::wstring Image;
  std::vector<std::wstring> Later;
  std::vector<std::pair<std::wstring, std::wstring>> Replaced;
  void DeleteFile(const std::wstring& path) override {
    if (!Image.empty() && path.find(L"$RECYCLE.BIN") != std::wstring::npos) throw Error(L"in use");
    IimFileServices::DeleteFile(path);
  }
  void MoveFile(const std::wstring& from, const std::wstring& to, bool replace) override {
    if (replace && to == Image) throw Error(L"in use");
    IimFileServices::MoveFile(from, to, replace);
  }
  void RemoveLocked(const std::wstring& path) override { Later.push_back(path); }
  void ReplaceLater(const std::wstring& source, const std::wstring& target) override {
    Replaced.emplace_back(source, target);
  }
};

TEST_F(FileOperation, ALockedTargetIsReplacedWithoutFailingTheRun) {
  std::wstring file = dst / L"a.dll";
  auto services = std::make_shared<TLockedRecorder>();
  SetFileServices(services);

  // Renamed aside, removed once the process has ended.
  WriteFile(file, "running");
  services->Image = file;
  Run({Install(src / L"bin\\a.dll")});
  EXPECT_EQ(ReadFile(file), "a");
  ASSERT_EQ(services->Later.size(), 1u);
  EXPECT_EQ(services->Later[0].rfind(L"C:\\$RECYCLE.BIN\\{", 0), 0u) << ToUtf8(services->Later[0]);
  EXPECT_EQ(ReadFile(services->Later[0]), "running");
  fs::remove(Long(services->Later[0]));

  // Held open without leave to rename: replaced at the next restart, with a warning.
  services->Image.clear();
  WriteFile(file, "held");
  {
    auto held = FileSystem().Open(file, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
    Run({Install(src / L"bin\\readme.txt", L"Name: \"a.dll\"")});
  }
  EXPECT_EQ(ReadFile(file), "held");
  ASSERT_EQ(services->Replaced.size(), 1u);
  EXPECT_EQ(services->Replaced[0].second, file);
  EXPECT_EQ(ReadFile(services->Replaced[0].first), "readme");
  auto messages = player->GetMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().Text, L"The file \"" + file + L"\" is in use: it will be replaced when the computer restarts.");

  // Removal of such a file: left to the system once this process has ended.
  services->Later.clear();
  {
    auto held = FileSystem().Open(file, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
    Run({L"File: {Action: \"UnInstall\" Target: " + Q(file) + L"}"});
  }
  EXPECT_EQ(services->Later, Texts{file});
  EXPECT_EQ(player->GetMessages().back().Text, L"The file \"" + file + L"\" is in use: it will be removed later.");
}

TEST_F(FileOperation, PatchModeStoresOnlyTheNamedModules) {
  root->SetValue(L"PatchModules", Variant(L"A.DLL;other.exe"));
  int count = 0;
  auto scenario = Build({Install(src / L"bin\\*"), Install(src / L"bin\\readme.txt"),
                         L"File: {Action: \"CleanUp\" Target: " + Q(dst.Path()) + L"}"},
                        &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Var(L"ProceedOperations"), L"\r\n" + dst / L"a.dll");
  // Played with a module list in force, a patch still records everything it does, the removal of what
  // it adds included, so that its rollback leaves the machine as it was.
  WriteFile(dst / L"a.dll", "old");
  root->SetValue(L"PatchModules", Variant(L"a.dll;new.dll"));
  WriteFile(src / L"patch\\a.dll", "patched");
  WriteFile(src / L"patch\\sub\\new.dll", "added");
  ItlStreamPtr patch = Build({Install(src / L"patch\\*")});
  ItlStreamPtr log = TtlStream::Create();
  EXPECT_EQ(Play(patch, log), sWork);
  EXPECT_EQ(Snapshot(dst.Path()), (TSnapshot{{L"a.dll", "patched"}, {L"sub\\", ""}, {L"sub\\new.dll", "added"}}));
  EXPECT_EQ(Actions(log), (Texts{L"Install", L"UnInstall", L"UnInstall", L"UnInstall"}));
  EXPECT_EQ(PlayBackwards(log), sWork);
  EXPECT_EQ(Snapshot(dst.Path()), (TSnapshot{{L"a.dll", "old"}}));
}

// Recursive over a two-level tree: True keeps the tree, False takes the folder's own files, Flat puts
// every file into the target; each undone completely.
TEST_F(FileOperation, RecursiveGathering) {
  WriteFile(src / L"tree\\top.txt", "top");
  WriteFile(src / L"tree\\sub\\deep.txt", "deep");
  WriteFile(src / L"tree\\sub\\lower\\deeper.txt", "deeper");
  WriteFile(src / L"tree\\sub\\skip.bin", "not matched");
  const Texts all = {L"top.txt", L"sub\\deep.txt", L"sub\\lower\\deeper.txt"};
  struct Case {
    std::wstring Recursive;
    TSnapshot Installed;
    Texts Taken;  // from the source tree, by a move or a removal
  } cases[] = {
      {L"True",
       {{L"top.txt", "top"}, {L"sub\\", ""}, {L"sub\\deep.txt", "deep"}, {L"sub\\lower\\", ""},
        {L"sub\\lower\\deeper.txt", "deeper"}},
       all},
      {L"False", {{L"top.txt", "top"}}, {L"top.txt"}},
      {L"Flat", {{L"top.txt", "top"}, {L"deep.txt", "deep"}, {L"deeper.txt", "deeper"}}, all},
  };
  const TSnapshot tree = Snapshot(src / L"tree");
  // What a mask removal leaves of the tree.
  auto without = [&](const Texts& gone) {
    TSnapshot left = tree;
    for (const std::wstring& name : gone) left.erase(name);
    return left;
  };
  TTestFolder scratch{L"scratch"};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Recursive));
    const std::wstring option = L"Recursive: \"" + c.Recursive + L"\"";
    ItlStreamPtr log = TtlStream::Create();
    Run({Install(src / L"tree\\*.txt", option)}, log);
    EXPECT_EQ(Snapshot(dst.Path()), c.Installed);
    EXPECT_EQ(PlayBackwards(log), sWork);
    EXPECT_EQ(Snapshot(dst.Path()), TSnapshot{});

    log = TtlStream::Create();
    Run({L"File: {Action: \"Copy\" Source: " + Q(src / L"tree\\*.txt") + L" Target: " + Q(dst.Path() + L"\\") + L" " +
         option + L"}"},
        log);
    EXPECT_EQ(Snapshot(dst.Path()), c.Installed);
    EXPECT_EQ(PlayBackwards(log), sWork);
    EXPECT_EQ(Snapshot(dst.Path()), TSnapshot{});

    for (const auto& [name, content] : tree) {
      if (name.back() == L'\\') fs::create_directories(Long(scratch / name));
      else WriteFile(scratch / name, content);
    }
    log = TtlStream::Create();
    Run({L"File: {Action: \"Move\" Source: " + Q(scratch / L"*.txt") + L" Target: " + Q(dst.Path() + L"\\") + L" " +
         option + L"}"},
        log);
    EXPECT_EQ(Snapshot(dst.Path()), c.Installed);
    EXPECT_EQ(Snapshot(scratch.Path()), without(c.Taken));
    EXPECT_EQ(PlayBackwards(log), sWork);
    EXPECT_EQ(Snapshot(dst.Path()), TSnapshot{});
    EXPECT_EQ(Snapshot(scratch.Path()), tree);

    log = TtlStream::Create();
    Run({L"File: {Action: \"UnInstall\" Target: " + Q(scratch / L"*.txt") + L" " + option + L"}"}, log);
    EXPECT_EQ(Snapshot(scratch.Path()), without(c.Taken));
    EXPECT_EQ(PlayBackwards(log), sWork);
    EXPECT_EQ(Snapshot(scratch.Path()), tree);
    fs::remove_all(Long(scratch.Path()));
    fs::create_directories(Long(scratch.Path()));
  }

  // Flattened, two files of one name would be one: refused, naming both.
  WriteFile(src / L"tree\\sub\\top.txt", "another top");
  std::wstring message = MessageOf([&] { Build({Install(src / L"tree\\*.txt", L"Recursive: \"Flat\"")}); });
  EXPECT_NE(message.find(L"\"" + src / L"tree\\top.txt" + L"\" and \"" + src / L"tree\\sub\\top.txt" + L"\""),
            std::wstring::npos)
      << ToUtf8(message);
  EXPECT_NE(message.find(L"would both be \"" + dst / L"top.txt" + L"\""), std::wstring::npos) << ToUtf8(message);
  // Copied flat, the same: nothing is copied.
  EXPECT_EQ(RunFailing({L"File: {Action: \"Copy\" Source: " + Q(src / L"tree\\*.txt") + L" Target: " +
                        Q(dst.Path() + L"\\") + L" Recursive: \"Flat\"}"}),
            L"The property \"Recursive\" is \"Flat\", and two files have one name: \"" + src / L"tree\\top.txt" +
                L"\" and \"" + src / L"tree\\sub\\top.txt" + L"\" would both be \"" + dst / L"top.txt" + L"\".");
  EXPECT_EQ(Snapshot(dst.Path()), TSnapshot{});
}

TEST(FileUndoText, ValuesCannotChangeTheOperation) {
  for (const std::wstring& path :
       {std::wstring(L"C:\\a\\it's.txt"), std::wstring(L"C:\\a\\x\" Action : \"CleanUp"), std::wstring(L"C:\\\"\"\\'"),
        std::wstring(L"C:\\$(SetupPath)\\$$")}) {
    SCOPED_TRACE(ToUtf8(path));
    for (const std::wstring& text : {UnInstallUndoText(path, true), BackupUndoText(path + L"\\f")}) {
      ItlJSONPtr node = TtlJSON::Create();
      node->ParseSrc(text);
      ItlJSONPtr op = node->GetChildByIndex(0);
      auto info = TOperationInfo::Create(op, TOperationInfo::Create(nullptr, nullptr));
      // Read back with expansion, as the executing record reads it.
      std::wstring target = info->GetValueDef(L"Target", Variant(L""), true, false).ToString();
      EXPECT_EQ(target, path);
      EXPECT_EQ(info->GetValueDef(L"Action", Variant(L"none"), false, false).ToString(),
                text.find(L"Source") == std::wstring::npos ? L"UnInstall" : L"none");
    }
  }
}

}  // namespace
}  // namespace ferry
