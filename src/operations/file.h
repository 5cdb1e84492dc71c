#pragma once
// The file operation: puts the product's files on the machine (their bytes travel in the records),
// removes them again, and copies, moves, writes, reads, touches and enumerates files, creates folders
// and cleans up installation folders while collecting files the setup did not put there.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/operation.h"
#include "foundation/stream.h"
#include "foundation/text.h"

namespace ferry {

// Case-insensitive ordering for the sorted path lists.
struct TLessText {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return LowerCase(a) < LowerCase(b); }
};

// A file's size in an Install record: an Int32 below 2 GiB, as records have always held it; from 2 GiB
// on, the mark c_LargeFileMark and then the size as an Int64 (a reader that knows only the Int32 form
// takes the mark for damage, never for a size).
constexpr int32_t c_LargeFileMark = -1;
void WriteFileSize(ItlStream& stream, int64_t size);
// The size as written by WriteFileSize; a negative size is returned as it is, for the caller to refuse.
int64_t ReadFileSize(ItlStream& stream);

// The base of operations that address a path-like target.
class TPathBase {
 public:
  virtual ~TPathBase() = default;
  virtual bool ExistPath(const std::wstring& path) = 0;
  virtual void CreatePath(const std::wstring& path) = 0;
  // Creates the missing levels of `path`, outermost first, and answers them in that order.
  std::vector<std::wstring> PreparePath(IimScenarioPlayer& player, const std::wstring& path,
                                        const std::wstring& pathName, const std::wstring& exData);
};

class TFile : public TPathBase,
              public IimPathOperation,
              public IimBatchOperation,
              public IimStreamedOperation,
              public IimSetupSteps {
 public:
  bool ExistPath(const std::wstring& path) override;
  void CreatePath(const std::wstring& path) override;

  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
  int ParseBatch(IimOperationInfo& info, const ItlStreamPtr& stream, IimBuilder& builder) override;
  void OnFinish(IimScenarioPlayer& player) override;

 private:
  void Install(IimScenarioPlayer& player, bool withUndo);
  bool RemovePath(IimScenarioPlayer& player, const std::wstring& target, bool force, bool shared);
  void RemoveFolder(IimScenarioPlayer& player, const std::wstring& folder, bool force);
  // Answers the files copied.
  std::vector<std::wstring> CopyFile(IimScenarioPlayer& player, const std::wstring& source);
  std::wstring ReadRecursive(IimScenarioPlayer& player);
  void Write(IimScenarioPlayer& player);
  void Read(IimScenarioPlayer& player);
  void CheckExists(IimScenarioPlayer& player);
  void GetVer(IimScenarioPlayer& player);
  void CheckPath(IimScenarioPlayer& player);
  void CleanUpFolder(IimScenarioPlayer& player, const std::wstring& path);
  void Touch(IimScenarioPlayer& player);
  void Enum(IimScenarioPlayer& player, bool dirs);
  void ForceDir(IimScenarioPlayer& player);
  void ShowDesc(IimScenarioPlayer& player, const std::wstring& target);
  // Records the removal of folders made for a file, so that undoing leaves no empty folder behind.
  void RecordFolders(IimScenarioPlayer& player, const std::vector<std::wstring>& created);
  // Writes `size` bytes of the data stream as the file FTarget, through a temporary name.
  void Extract(IimScenarioPlayer& player, int64_t size);
  int StoreFiles(IimBuilder& builder, const ItlStreamPtr& stream, IimOperationInfo& info, const std::wstring& target,
                 const std::wstring& action);
  bool IsUselessForPatch(const std::wstring& fileName) const;

  std::set<std::wstring, TLessText> FDuplicates;
  std::set<std::wstring, TLessText> FUnknowns;
  // Bytes free on the volume of the current target, as last asked (see DriveFree).
  int64_t DriveFree(int64_t needed);
  int64_t FDriveFree = -1;
  std::wstring FDriveRoot;
  std::chrono::steady_clock::time_point FDriveChecked;
  std::wstring FFileDir;
  std::wstring FTarget;
  std::wstring FPatchModules;
  bool FPatchMode = false;
};

// Runs `proc`; when it fails, moves the file out of the way (a file in use can still be renamed
// within its volume) and runs it once more, letting a second failure through.
void ExecFileOperation(const std::wstring& fileName, const std::function<void()>& proc);
// Whether the path names a file (not a folder).
bool IsFile(const std::wstring& path);
// Whether a file name holds a wildcard.
bool IsMask(const std::wstring& name);
// The whole file; a file too large for one string or one that can't be read fails naming it.
std::string ReadFileBytes(const std::wstring& path);
// Writes `bytes` as the file through a temporary name in its folder, so that a failure leaves the old
// file whole.
void ReplaceFileContent(const std::wstring& target, std::string_view bytes);
// Sets the times of every file matching the path's file-name part, in its folder and below, to now.
void TouchPath(const std::wstring& path);

// The undo texts: removal of an installed or copied file (Shared only when the install says), and the
// backup that puts an existing file back.
std::wstring UnInstallUndoText(const std::wstring& target, std::optional<bool> shared = std::nullopt);
std::wstring BackupUndoText(const std::wstring& file);
// Removal of a folder only while it is empty.
std::wstring FolderUndoText(const std::wstring& folder);
// The file-mask rule: `*`, `?` and bracketed sets, without regard to case.
bool MatchesMask(const std::wstring& name, const std::wstring& mask);
// The folder part of a path without its last backslash; empty for a bare name.
std::wstring FolderOf(const std::wstring& path);
std::wstring FileNameOf(const std::wstring& path);

}  // namespace ferry
