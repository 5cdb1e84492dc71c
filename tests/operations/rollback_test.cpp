// Installing a tree over a folder that already holds some of its files, then playing the uninstall
// log backwards, gives back the folder byte for byte, also when the installation fails part way.
#include <atomic>
#include <set>

#include "file_test_support.h"
#include "operations/file.h"

namespace ferry {
namespace {

using namespace ferry::test;

// The portable behaviour except that the renames numbered in Fail (counting from 1) fail.
class TFailingRenames : public IimFileServices {
 public:
  std::atomic<int> Calls{0};
  std::set<int> Fail;
  void MoveFile(const std::wstring& from, const std::wstring& to, bool replace) override {
    if (Fail.count(++Calls)) throw Error(L"injected rename failure");
    IimFileServices::MoveFile(from, to, replace);
  }
};

class Rollback : public FileOperationTest {
 protected:
  void SetUp() override {
    FileOperationTest::SetUp();
    std::wstring deep;
    for (int i = 0; i < 8; ++i) deep += L"a rather long folder name number " + std::to_wstring(i) + L"\\";
    tree = {
        {L"a.txt", "new a"},
        {L"empty.bin", ""},
        {L"sub\\c.txt", "new c, longer than the old one"},
        {L"sub\\deep\\d.dat", Bytes(300000, 1)},
        {L"\u00fcn\u00ef \u20ac.txt", "non-ASCII name"},
        {L"it's.txt", "apostrophe"},
        {L"cost $(SetupPath) 100%.txt", "a name that looks like references"},
        {deep + L"far.txt", "beyond 260 characters"},
    };
    original = {
        {L"a.txt", "old a, longer than the new one"},
        {L"sub\\c.txt", "old c"},
        {L"it's.txt", ""},
        {L"keep.txt", "untouched"},
        {L"sub\\other.txt", "untouched too"},
    };
    for (auto& [name, bytes] : tree) WriteFile(source / name, bytes);
    ASSERT_GT((target / tree.back().first).size(), 260u);
  }

  void ResetTarget() {
    RemoveAll(target.Path());
    fs::create_directories(Long(target.Path()));
    for (auto& [name, bytes] : original) WriteFile(target / name, bytes);
  }

  // One record per file, in the tree's order.
  std::vector<std::wstring> PerFileTexts() {
    std::vector<std::wstring> texts;
    for (auto& [name, bytes] : tree) {
      std::wstring folder = FolderOf(name);
      texts.push_back(L"File: {Source: " + Q(source / name) + L" Target: " +
                      Q(folder.empty() ? target.Path() : target / folder) + L"}");
    }
    return texts;
  }

  TTestFolder source{L"src"};
  TTestFolder target{L"dst"};
  std::vector<std::pair<std::wstring, std::string>> tree, original;
};

TEST_F(Rollback, InstallOverExistingFilesThenPlayTheLogBackwards) {
  ResetTarget();
  TSnapshot before = Snapshot(target.Path());
  int count = 0;
  ItlStreamPtr scenario = Build({L"File: {Source: " + Q(source / L"*") + L" Target: " + Q(target.Path()) + L"}"}, &count);
  EXPECT_EQ(count, static_cast<int>(tree.size()));

  ItlStreamPtr log = TtlStream::Create();
  EXPECT_EQ(Play(scenario, log), sWork);
  EXPECT_EQ(Errors(), std::vector<std::wstring>{});
  for (auto& [name, bytes] : tree) EXPECT_EQ(ReadFile(target / name), bytes) << ToUtf8(name);
  EXPECT_EQ(ReadFile(target / L"keep.txt"), "untouched");
  // Three files were there before: each has its backup ahead of its removal record.
  std::vector<std::wstring> actions = Actions(log);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), L"Install"), 3);
  // One removal per file and per folder made for them (sub\deep and the eight deep levels).
  EXPECT_EQ(std::count(actions.begin(), actions.end(), L"UnInstall"), static_cast<long>(tree.size()) + 9);

  EXPECT_EQ(PlayBackwards(log), sWork);
  EXPECT_EQ(Errors(), std::vector<std::wstring>{});
  EXPECT_EQ(Snapshot(target.Path()), before);
}

TEST_F(Rollback, FailureAtEveryRenameThenRollbackGivesTheOriginalFolder) {
  auto services = std::make_shared<TFailingRenames>();
  SetFileServices(services);
  ItlStreamPtr scenario = Build(PerFileTexts());

  // A clean run tells how many renames there are to fail.
  ResetTarget();
  ItlStreamPtr log = TtlStream::Create();
  ASSERT_EQ(Play(scenario, log), sWork);
  int renames = services->Calls;
  ASSERT_GE(renames, static_cast<int>(tree.size()));

  // One failure; and two, so that the new file also fails to take the place of an old one moved
  // aside, which must then come back.
  int failedRuns = 0;
  for (int k = 1; k <= renames; ++k)
  for (const std::set<int>& fail : {std::set<int>{k}, std::set<int>{k, k + 2}}) {
    SCOPED_TRACE("failing renames from " + std::to_string(k) + ", " + std::to_string(fail.size()));
    ResetTarget();
    TSnapshot before = Snapshot(target.Path());
    controller.Errors.clear();
    services->Calls = 0;
    services->Fail = fail;
    log = TtlStream::Create();
    // A failed replacement of an existing file falls back to moving it aside: the run goes on.
    if (Play(scenario, log) == sCancel) {
      ++failedRuns;
      // The failed rename, or the portable refusal to replace the file at a restart instead.
      ASSERT_EQ(Errors().size(), 1u);
      EXPECT_TRUE(Errors()[0].find(L"injected rename failure") != std::wstring::npos ||
                  Errors()[0].find(L"is in use and can't be replaced") != std::wstring::npos)
          << ToUtf8(Errors()[0]);
    } else {
      EXPECT_EQ(Errors(), std::vector<std::wstring>{});
      for (auto& [name, bytes] : tree) EXPECT_EQ(ReadFile(target / name), bytes) << ToUtf8(name);
    }
    // No partial or temporary file is left under any name.
    for (auto& [name, bytes] : Snapshot(target.Path()))
      EXPECT_EQ(name.find(L".tmp"), std::wstring::npos) << ToUtf8(name);

    services->Fail.clear();
    EXPECT_EQ(PlayBackwards(log), sWork);
    EXPECT_EQ(Snapshot(target.Path()), before);
  }
  // A new file's only rename failing fails the run (4 files, both patterns); an old file falls back
  // to moving aside, which the second failure of the pair defeats (3 files).
  EXPECT_GE(failedRuns, 11);
}

TEST_F(Rollback, FailureAfterEveryFileThenRollbackGivesTheOriginalFolder) {
  std::vector<std::wstring> files = PerFileTexts();
  for (size_t k = 1; k <= files.size(); ++k) {
    SCOPED_TRACE("failure after file " + std::to_string(k));
    std::vector<std::wstring> texts(files.begin(), files.begin() + static_cast<long>(k));
    texts.push_back(L"File: {Action: \"Read\" Target: " + Q(target / L"missing.txt") + L" Value: \"X\"}");
    texts.insert(texts.end(), files.begin() + static_cast<long>(k), files.end());
    ItlStreamPtr scenario = Build(texts);

    ResetTarget();
    TSnapshot before = Snapshot(target.Path());
    controller.Errors.clear();
    ItlStreamPtr log = TtlStream::Create();
    EXPECT_EQ(Play(scenario, log), sCancel);
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_EQ(PlayBackwards(log), sWork);
    EXPECT_EQ(Snapshot(target.Path()), before);
  }
}

TEST_F(Rollback, RetriedFilesLeaveOneSetOfUndoRecords) {
  auto services = std::make_shared<TFailingRenames>();
  SetFileServices(services);
  root->SetValue(L"_Var_RetryCount", Variant(L"3"));
  ResetTarget();
  TSnapshot before = Snapshot(target.Path());
  // a.txt is there already: its first two attempts can neither replace it nor move it aside.
  services->Fail = {1, 2, 3, 4};
  ItlStreamPtr log = TtlStream::Create();
  EXPECT_EQ(Play(Build({PerFileTexts()[0]}), log), sWork);
  EXPECT_EQ(Errors(), std::vector<std::wstring>{});
  EXPECT_EQ(ReadFile(target / L"a.txt"), "new a");
  EXPECT_EQ(Actions(log), (std::vector<std::wstring>{L"Install", L"UnInstall"}));
  EXPECT_EQ(PlayBackwards(log), sWork);
  EXPECT_EQ(Snapshot(target.Path()), before);
}

// The scenario arrives in small blocks while it plays, as the package's script does: a file's data
// spans many of them.
TEST_F(Rollback, FilesSpanningScriptBlocks) {
  WriteFile(source / L"big.bin", Bytes(5 << 20, 7));
  ResetTarget();
  TSnapshot before = Snapshot(target.Path());
  ItlStreamPtr scenario = Build({L"File: {Source: " + Q(source / L"*") + L" Target: " + Q(target.Path()) + L"}"});
  controller.Source.assign(static_cast<size_t>(scenario->Get_Size()), '\0');
  scenario->SetPos(0);
  scenario->ReadBuf(controller.Source.data(), scenario->Get_Size());
  controller.BlockSize = 256 * 1024;
  ItlStreamPtr log = TtlStream::Create();
  player->Init(TtlStream::Create(), log, true, scenario->Get_Size(), true);
  EXPECT_EQ(player->Start(), sWork);
  EXPECT_EQ(Errors(), std::vector<std::wstring>{});
  EXPECT_GT(controller.UnpackCalls, 20);
  EXPECT_EQ(ReadFile(target / L"big.bin"), Bytes(5 << 20, 7));
  for (auto& [name, bytes] : tree) EXPECT_EQ(ReadFile(target / name), bytes) << ToUtf8(name);
  EXPECT_EQ(PlayBackwards(log), sWork);
  EXPECT_EQ(Snapshot(target.Path()), before);
}

}  // namespace
}  // namespace ferry
