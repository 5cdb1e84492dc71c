#include "operations/file.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <random>
#include <vector>

#include "engine/player.h"
#include "foundation/code_page.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/threads.h"
#include "operations/file_services.h"
#include "operations/undo_text.h"
#include "operations/unknown_action.h"
#include "platform/path_ops.h"

namespace ferry {

namespace {


const wchar_t* const c_NoSpace = L"Not enough free disk space to complete the operation.";
const wchar_t* const c_Corrupted =
    L"Failed to unpack the installation file.\r\nThis may happen because the file was not downloaded completely or "
    L"was corrupted.";
constexpr uint32_t c_CopyChunk = 0x40000;
// The most that a file's content read into a variable (the Read action) may hold.
constexpr int64_t c_MaxReadFile = 0x7FFFFFFF;
// What a file's head in an Install record may take (its target and version texts): brought in before
// it is read, since the record arrives piece by piece.
constexpr int64_t c_FileHeadAhead = 0x20000;

std::wstring Native(const std::wstring& path) { return FileServices().SafePath(path); }


bool IsFolder(const std::wstring& path) {
  // A bare drive ("C:") names the drive's current folder, not its root: the root is what is meant.
  if (path.size() == 2 && path[1] == L':') return platform::IsFolderPath(path + L"\\");
  return platform::IsFolderPath(Native(path));
}

std::wstring OrdinaryPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// Doubled backslashes (a folder variable ending with one, joined with another) made single: the
// long-path form the file system is given takes every character literally. A leading UNC pair stays.
std::wstring SinglePath(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i)
    if (!(path[i] == L'\\' && i > 1 && out.back() == L'\\')) out += path[i];
  return out;
}

// "C:" or "\\server\share" for the volume of a path; empty when it names neither.
std::wstring VolumeOf(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  if (path.rfind(L"\\\\", 0) == 0) {
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return L"";
    size_t share = path.find(L'\\', server + 1);
    return path.substr(0, share);
  }
  return L"";
}

std::wstring WithoutTrailingSlash(std::wstring path) {
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// The entries of a folder, sorted by name, as (full path, is a folder).
std::vector<std::pair<std::wstring, bool>> ListFolder(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, bool>> entries = FileServices().ListFolder(folder);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return TLessText()(a.first, b.first); });
  std::wstring base = WithoutTrailingSlash(folder) + L"\\";
  for (auto& entry : entries) entry.first = base + entry.first;
  return entries;
}

// Files (or folders) whose names match `mask`, in `folder` and all its subfolders: a folder's own
// entries first, then its subfolders in name order.
void Gather(const std::wstring& folder, const std::wstring& mask, bool dirs, bool deep,
            std::vector<std::wstring>& out) {
  auto entries = ListFolder(folder);
  for (const auto& [path, dir] : entries)
    if (dir == dirs && MatchesMask(FileNameOf(path), mask)) out.push_back(path);
  if (!deep) return;
  for (const auto& [path, dir] : entries)
    if (dir) Gather(path, mask, dirs, deep, out);
}

// `deep` false: the folder's own entries only.
std::vector<std::wstring> Gather(const std::wstring& folder, const std::wstring& mask, bool dirs, bool deep = true) {
  std::vector<std::wstring> out;
  if (IsFolder(folder)) Gather(folder, mask, dirs, deep, out);
  return out;
}

bool IsEmptyFolder(const std::wstring& folder) { return ListFolder(folder).empty(); }

// Deletes a folder with everything in it; raises when something stays.
void RemoveTree(const std::wstring& folder) { FileServices().RemoveTree(folder); }

std::wstring NewGuidText() {
  static std::mt19937_64 random{std::random_device{}() ^
                                static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  static std::mutex lock;
  uint64_t a, b;
  {
    std::lock_guard guard(lock);
    a = random();
    b = random();
  }
  wchar_t text[40];
  swprintf(text, 40, L"{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
           static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>((a & 0x0FFF) | 0x4000),
           static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return text;
}

// Where a file that is in the way goes: the recycle-bin folder at the root of its drive (the same
// volume, so that a file in use can still be renamed there); its own folder for other paths.
std::wstring AsideName(const std::wstring& fileName) {
  if (fileName.size() > 2 && fileName[1] == L':') {
    std::wstring bin = fileName.substr(0, 2) + L"\\$RECYCLE.BIN";
    platform::CreatePlainFolder(Native(bin));
    if (IsFolder(bin)) return bin + L"\\" + NewGuidText();
  }
  return FolderOf(fileName) + L"\\" + NewGuidText();
}

// Moves the file out of its name; it is deleted now if possible, else once the process has let go
// of it. Raises when the file can't be moved.
void MoveAside(const std::wstring& fileName) {
  std::wstring aside = AsideName(fileName);
  FileServices().MoveFile(fileName, aside, false);
  try {
    FileServices().DeleteFile(aside);
  } catch (const std::exception&) {
    FileServices().RemoveLocked(aside);
  }
}

void ReadBytes(const ItlStreamPtr& data, void* dest, int64_t count) {
  if (data->RemainSize() < count || !data->ReadBuf(dest, count)) throw DamagedDataError(c_Corrupted);
}

void WriteBytes(ItlFileHandle& file, const std::wstring& name, const void* src, uint32_t count) {
  uint32_t error = 0;
  if (file.Write(src, count, error) != count) {
    if (error == c_ErrorDiskFull) throw Error(c_NoSpace);
    throw Error(Format(L"Unable to write the file \"%s\" (system error %d).", {name, static_cast<long long>(error)}));
  }
}

// A new name in the folder of `target` for the file being written.
std::wstring TempNameFor(const std::wstring& target) {
  std::wstring folder = FolderOf(target);
  return (folder.empty() ? std::wstring() : folder + L"\\") + L"~" + NewGuidText() + L".tmp";
}

// Writes a file through a temporary name in its folder and renames it into place in one step, so
// that a failure never leaves a partial file under the real name. `write` fills the open file. An
// existing file that can't be replaced so (a program's image in use) is moved aside first, which
// a file in use still allows, and put back when the new one can't take its place. A file too busy
// even for that is replaced at the next restart: false then.
bool ReplaceFile(const std::wstring& target, const std::function<void(ItlFileHandle&, const std::wstring&)>& write) {
  std::wstring temp = TempNameFor(target);
  try {
    {
      auto file = FileSystem().Open(temp, TtlFileDisposition::fdCreateAlways, TtlFileAccess::faReadWrite);
      write(*file, temp);
    }
    try {
      FileServices().MoveFile(temp, target, true);
      return true;
    } catch (const std::exception&) {
      if (!IsFile(target)) throw;
    }
    std::wstring aside = AsideName(target);
    try {
      FileServices().MoveFile(target, aside, false);
    } catch (const std::exception&) {
      FileServices().ReplaceLater(temp, target);
      return false;
    }
    try {
      FileServices().MoveFile(temp, target, false);
    } catch (...) {
      try {
        FileServices().MoveFile(aside, target, false);
      } catch (const std::exception&) {
      }
      throw;
    }
    try {
      FileServices().DeleteFile(aside);
    } catch (const std::exception&) {
      FileServices().RemoveLocked(aside);
    }
    return true;
  } catch (...) {
    platform::RemovePath(Native(temp));
    throw;
  }
}

}  // namespace

bool IsMask(const std::wstring& name) { return name.find_first_of(L"*?") != std::wstring::npos; }

bool IsFile(const std::wstring& path) {
  return platform::IsFilePath(Native(path));
}

// ---- free helpers ----------------------------------------------------------------------------------

std::wstring UnInstallUndoText(const std::wstring& target, std::optional<bool> shared) {
  std::wstring text = L"File: {Action : \"UnInstall\" Target: " + UndoValue(target);
  if (shared) text += L" Shared : \"" + UndoBool(*shared) + L"\"";
  return text + L"}";
}

std::wstring FolderUndoText(const std::wstring& folder) {
  return L"File: {Action : \"UnInstall\" Target: " + UndoValue(folder) + L" Force : \"False\"}";
}

std::wstring BackupUndoText(const std::wstring& file) {
  return L"File: {Source: " + UndoValue(file) + L" Target: " + UndoValue(FolderOf(file)) + L"}";
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

namespace {

bool MatchFrom(const std::wstring& name, size_t n, const std::wstring& mask, size_t m) {
  while (m < mask.size()) {
    wchar_t c = mask[m];
    if (c == L'*') {
      while (m < mask.size() && mask[m] == L'*') ++m;
      if (m == mask.size()) return true;
      for (size_t i = n; i <= name.size(); ++i)
        if (MatchFrom(name, i, mask, m)) return true;
      return false;
    }
    if (n >= name.size()) return false;
    if (c == L'?') {
      ++n;
      ++m;
      continue;
    }
    if (c == L'[') {
      size_t close = mask.find(L']', m + 1);
      if (close != std::wstring::npos) {
        std::wstring set = LowerCase(mask.substr(m + 1, close - m - 1));
        bool negate = !set.empty() && set[0] == L'!';
        if (negate) set.erase(0, 1);
        wchar_t ch = LowerCase(std::wstring(1, name[n]))[0];
        bool found = false;
        for (size_t i = 0; i < set.size(); ++i) {
          if (i + 2 < set.size() && set[i + 1] == L'-') {
            if (ch >= set[i] && ch <= set[i + 2]) found = true;
            i += 2;
          } else if (set[i] == ch) {
            found = true;
          }
        }
        if (found == negate) return false;
        ++n;
        m = close + 1;
        continue;
      }
    }
    if (LowerCase(std::wstring(1, c)) != LowerCase(std::wstring(1, name[n]))) return false;
    ++n;
    ++m;
  }
  return n == name.size();
}

// Flattened into one folder, two files of one name would leave only the last one installed.
template <typename TargetOf>
void RefuseNamesakes(const std::vector<std::wstring>& files, TargetOf targetOf) {
  std::map<std::wstring, std::wstring, TLessText> placed;
  for (const std::wstring& file : files) {
    auto [at, added] = placed.emplace(FileNameOf(file), file);
    if (!added)
      throw Error(Format(L"The property \"Recursive\" is \"Flat\", and two files have one name: \"%s\" and \"%s\" "
                         L"would both be \"%s\".",
                         {at->second, file, targetOf(file)}));
  }
}

}  // namespace

void WriteFileSize(ItlStream& stream, int64_t size) {
  if (size >= 0 && size <= INT32_MAX) {
    stream.WriteInt(static_cast<int32_t>(size));
  } else {
    stream.WriteInt(c_LargeFileMark);
    stream.WriteInt64(size);
  }
}

int64_t ReadFileSize(ItlStream& stream) {
  const int32_t size = stream.ReadInt();
  return size == c_LargeFileMark ? stream.ReadInt64() : size;
}

bool MatchesMask(const std::wstring& name, const std::wstring& mask) {
  // As on Windows, *.* also matches names without a dot.
  if (mask == L"*.*") return true;
  return MatchFrom(name, 0, mask, 0);
}

void ExecFileOperation(const std::wstring& fileName, const std::function<void()>& proc) {
  try {
    proc();
    return;
  } catch (const CancelError&) {
    throw;
  } catch (const std::exception&) {
    try {
      MoveAside(fileName);
    } catch (const std::exception&) {
    }
  }
  proc();
}

std::string ReadFileBytes(const std::wstring& path) {
  auto file = FileSystem().Open(path, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
  int64_t size = file->Size();
  if (size > c_MaxReadFile) throw Error(Format(L"The file \"%s\" is too large to be read.", {path}));
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && file->Read(bytes.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
    throw Error(Format(L"Unable to read the file \"%s\".", {path}));
  return bytes;
}

void ReplaceFileContent(const std::wstring& target, std::string_view bytes) {
  ReplaceFile(target, [&](ItlFileHandle& file, const std::wstring& name) {
    if (!bytes.empty()) WriteBytes(file, name, bytes.data(), static_cast<uint32_t>(bytes.size()));
  });
}

void TouchPath(const std::wstring& path) {
  for (const std::wstring& file : Gather(FolderOf(path), FileNameOf(path), false)) {
    TryProc(
        [&] {
          if (!platform::TouchFile(Native(file))) throw Error(L"Error occurs");
        },
        1000, 100);
  }
}

// ---- TPathBase ---------------------------------------------------------------------------------------

std::vector<std::wstring> TPathBase::PreparePath(IimScenarioPlayer&, const std::wstring& path, const std::wstring&,
                                                 const std::wstring&) {
  if (path.empty()) return {};
  std::wstring current = path;
  // A UNC path keeps its leading pair.
  size_t from = current.rfind(L"\\\\", 0) == 0 ? 2 : 0;
  for (size_t at; (at = current.find(L"\\\\", from)) != std::wstring::npos;) current.erase(at, 1);
  current = WithoutTrailingSlash(current);
  std::vector<std::wstring> missing;
  while (!current.empty() && !ExistPath(current)) {
    missing.push_back(current);
    std::wstring parent = FolderOf(current);
    if (parent == current) break;
    current = parent;
  }
  // A folder that was there before must not let others change what the setup puts into it.
  if (missing.empty() && !current.empty()) FileServices().CheckExistingFolder(current);
  std::vector<std::wstring> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    CreatePath(*it);
    created.push_back(*it);
  }
  return created;
}

// ---- TFile -------------------------------------------------------------------------------------------

bool TFile::ExistPath(const std::wstring& path) { return IsFolder(path); }

void TFile::CreatePath(const std::wstring& path) {
  if (IsFolder(path)) return;
  // One level at a time, parents first: the library's own recursion probes "\\?\C:", which is no folder.
  std::wstring parent = FolderOf(WithoutTrailingSlash(path));
  if (!parent.empty() && parent != path && !IsFolder(parent)) CreatePath(parent);
  // Through the file system of the platform: a folder it makes outside the protected places gets
  // rights of its own.
  FileSystem().ForceDirectories(OrdinaryPath(path));
  if (!IsFolder(path)) throw Error(Format(L"Unable to create the folder \"%s\".", {path}));
}

void TFile::Execute(IimScenarioPlayer& player) {
  ItlStreamPtr data = player.Data();
  player.RequirePayload(c_FileHeadAhead);
  std::wstring action = data->ReadWideStr();
  if (SameText(action, L"Install")) {
    Install(player, true);
    return;
  } else if (SameText(action, L"InstallPersistent")) {
    Install(player, false);
    return;
  }
  // Only an install streams its payload: the other actions read a record that is all there.
  player.RequirePayload(player.PayloadLeft());
  if (SameText(action, L"Write")) {
    Write(player);
  } else if (SameText(action, L"UnInstall")) {
    bool shared = data->ReadBln();
    bool force = data->ReadBln();
    std::wstring path = player.ReadExpandedStr();
    std::wstring recursive = ReadRecursive(player);
    if (IsMask(FileNameOf(path))) {
      // A name with a wildcard is no file or folder of its own: it stands for the files it matches.
      const bool deep = !SameText(recursive, L"False");
      for (const std::wstring& file : Gather(FolderOf(SinglePath(path)), FileNameOf(path), false, deep))
        RemovePath(player, file, force, shared);
    } else {
      RemovePath(player, path, force, shared);
    }
  } else if (SameText(action, L"Copy")) {
    CopyFile(player, player.ReadExpandedStr());
  } else if (SameText(action, L"Move")) {
    std::wstring source = player.ReadExpandedStr();
    // A mask moves the files it matched; a named source is removed by its own name.
    for (const std::wstring& file : CopyFile(player, source))
      RemovePath(player, IsMask(FileNameOf(source)) ? file : source, true, false);
  } else if (SameText(action, L"CheckExists")) {
    CheckExists(player);
  } else if (SameText(action, L"Read")) {
    Read(player);
  } else if (SameText(action, L"GetVer")) {
    GetVer(player);
  } else if (SameText(action, L"ForceDir")) {
    ForceDir(player);
  } else if (SameText(action, L"Touch")) {
    Touch(player);
  } else if (SameText(action, L"CleanUp")) {
    CleanUpFolder(player, player.ReadExpandedStr());
  } else if (SameText(action, L"EnumDirs")) {
    Enum(player, true);
  } else if (SameText(action, L"EnumFiles")) {
    Enum(player, false);
  } else {
    UnknownAction(action);
  }
}

void TFile::CheckPath(IimScenarioPlayer& player) {
  FTarget = SinglePath(FTarget);
  FFileDir = FolderOf(FTarget);
  if (FFileDir.empty()) FTarget = player.Vars().Expand(L"$(SetupPath)\\") + FTarget;
}

int64_t TFile::DriveFree(int64_t needed) {
  // Asking the volume costs more than writing a small file: a recent answer for the same volume
  // serves, less what was written since, while it leaves a wide margin.
  constexpr int64_t c_Margin = int64_t(256) << 20;
  std::wstring root = VolumeOf(FTarget);
  auto now = std::chrono::steady_clock::now();
  if (root.empty() || !SameText(root, FDriveRoot) || FDriveFree - needed < c_Margin ||
      now - FDriveChecked > std::chrono::seconds(2)) {
    FDriveFree = FileServices().FreeSpace(FTarget);
    FDriveRoot = root;
    FDriveChecked = now;
  }
  return FDriveFree;
}

void TFile::ShowDesc(IimScenarioPlayer& player, const std::wstring& target) {
  player.WaitForResource(target);
  player.SetDescription(L"Removing \"" + target + L"\"");
}

void TFile::RecordFolders(IimScenarioPlayer& player, const std::vector<std::wstring>& created) {
  for (const std::wstring& folder : created) player.AddOperationByStr(FolderUndoText(folder));
}

void TFile::Install(IimScenarioPlayer& player, bool withUndo) {
  ItlStreamPtr data = player.Data();
  bool shared = data->ReadBln();
  for (;;) {
    player.RequirePayload(c_FileHeadAhead);
    if (data->ReadByte() == 0) break;
    FTarget = player.ReadExpandedStr();
    if (FolderOf(FTarget).empty()) withUndo = false;
    std::wstring version = player.ReadExpandedStr();
    int64_t size = ReadFileSize(*data);
    // The size comes from the package: checked against the record (whose list of files ends with a
    // zero byte) before anything is done with it.
    if (size < 0 || size >= player.PayloadLeft()) throw DamagedDataError(c_Corrupted);
    player.SetDescription(L"Extracting \"" + FTarget + L"\"");
    CheckPath(player);
    player.SetResource(FTarget);

    bool needToInstall = shared ? FileServices().UseFile(FTarget, player.Scope().SharedCountersKey()) : true;
    // Ordinal comparison of the version texts, as the records have always been compared.
    if (!version.empty() && IsFile(FTarget)) needToInstall = version > FileServices().FileVersion(FTarget);
    std::vector<std::wstring> created;
    bool replacing = false;
    try {
      if (needToInstall) created = PreparePath(player, FFileDir, L"Target", L"Force : \"False\"");
      if (withUndo) RecordFolders(player, created);
      if (needToInstall) {
        if (!(DriveFree(size) > size)) throw Error(c_NoSpace);
        // The old content is recorded ahead of the removal of the new file, so that a backward play
        // removes the new file first and then puts the old one back.
        if (IsFile(FTarget)) {
          ShowDesc(player, FTarget);
          player.AddOperationByStr(BackupUndoText(FTarget));
          replacing = true;
        }
      }
      // A file kept because it is newer is not ours to remove on uninstall; a shared file's record
      // lowers the count raised above, so it is written either way.
      if (withUndo && (needToInstall || shared)) player.AddOperationByStr(UnInstallUndoText(FTarget, shared));
      if (needToInstall) {
        // Said again only where the backup of the old file said something else meanwhile.
        if (replacing) player.SetDescription(L"Extracting \"" + FTarget + L"\"");
        Extract(player, size);
        FDriveFree -= size;
      } else {
        player.SkipPayload(size);
      }
    } catch (...) {
      // The undo records of a failed attempt are dropped: folders made for it must not stay.
      for (auto it = created.rbegin(); it != created.rend(); ++it) {
        if (IsFolder(*it) && IsEmptyFolder(*it)) platform::RemovePath(Native(*it));
      }
      throw;
    }
    if (player.IsCancelled()) break;
  }
}

void TFile::Extract(IimScenarioPlayer& player, int64_t size) {
  ItlStreamPtr data = player.Data();
  bool now = ReplaceFile(FTarget, [&](ItlFileHandle& file, const std::wstring& name) {
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(size, c_CopyChunk)));
    for (int64_t left = size; left > 0;) {
      // A large file is no reason to wait for a cancelled run: the half-written file goes with its
      // temporary name, and the rollback puts back what was there.
      if (player.IsCancelled()) throw CancelError();
      uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, c_CopyChunk));
      // The bytes arrive from the package as they are written: a file of any size passes through.
      player.RequirePayload(n);
      ReadBytes(data, buffer.data(), n);
      WriteBytes(file, name, buffer.data(), n);
      // Counted as written, so that the progress moves through a large file rather than past it.
      player.RegisterProceedData(n);
      left -= n;
    }
  });
  if (!now)
    player.AddMessage(Format(L"The file \"%s\" is in use: it will be replaced when the computer restarts.", {FTarget}),
                      TtlDialogType::dtWarning);
}

bool TFile::RemovePath(IimScenarioPlayer& player, const std::wstring& target, bool force, bool shared) {
  std::wstring path = SinglePath(OrdinaryPath(target));
  if (!IsFile(path)) {
    TryProc([&] { RemoveFolder(player, path, force); }, 5000, 100);
    return false;
  }
  if (shared && !FileServices().FreeFile(path, player.Scope().SharedCountersKey())) return false;
  ShowDesc(player, path);
  player.AddOperationByStr(BackupUndoText(path));
  try {
    ExecFileOperation(path, [&] {
      if (IsFile(path)) FileServices().DeleteFile(path);
    });
  } catch (const CancelError&) {
    throw;
  } catch (const std::exception&) {
    // Held so firmly that it can't even be renamed: it goes once its holder lets go.
    FileServices().RemoveLocked(path);
    player.AddMessage(Format(L"The file \"%s\" is in use: it will be removed later.", {path}),
                      TtlDialogType::dtWarning);
  }
  return true;
}

void TFile::RemoveFolder(IimScenarioPlayer& player, const std::wstring& folder, bool force) {
  // A bare drive or share root is never removed as a whole.
  std::wstring path = WithoutTrailingSlash(folder);
  if (path.empty() || !IsFolder(path) || (path.size() == 2 && path[1] == L':')) return;
  if (force)
    for (const std::wstring& file : Gather(path, L"*", false)) RemovePath(player, file, force, false);
  for (const std::wstring& sub : Gather(path, L"*", true)) RemovePath(player, sub, force, false);
  if (force || IsEmptyFolder(path)) {
    ShowDesc(player, path);
    RemoveTree(path);
  }
}

std::vector<std::wstring> TFile::CopyFile(IimScenarioPlayer& player, const std::wstring& sourceText) {
  std::wstring source = SinglePath(sourceText);
  FTarget = player.ReadExpandedStr();
  const std::wstring recursive = ReadRecursive(player);
  CheckPath(player);
  player.SetResource(FTarget);
  player.SetDescription(L"Copying file \"" + source + L"\"");
  const bool mask = IsMask(FileNameOf(source));
  const std::wstring folder = FolderOf(source);
  // A named source is that file alone, not every namesake in the subfolders.
  std::vector<std::wstring> files;
  if (mask) files = Gather(folder, FileNameOf(source), false, !SameText(recursive, L"False"));
  else if (IsFile(source)) files.push_back(source);
  // A mask may match nothing; a named file that is not there is a copy that did not happen.
  if (files.empty() && !mask) throw Error(Format(L"The file \"%s\" to copy does not exist.", {source}));
  // Into a folder (a target ending with a backslash) the tree below the source's folder is kept, unless
  // flattened; a target naming a file takes the file itself.
  const bool intoFolder = !FTarget.empty() && FTarget.back() == L'\\';
  const bool flat = SameText(recursive, L"Flat");
  auto targetOf = [&](const std::wstring& file) {
    if (!intoFolder) return FTarget;
    if (flat || !mask) return FTarget + FileNameOf(file);
    return FTarget + file.substr(folder.size() + 1);
  };
  if (intoFolder && flat) RefuseNamesakes(files, targetOf);
  for (const std::wstring& file : files) {
    std::wstring target = targetOf(file);
    if (intoFolder && !flat) RecordFolders(player, PreparePath(player, FolderOf(target), L"Target", L""));
    // A file already under the target name is recorded first, so that undoing the copy gives it back.
    if (IsFile(target)) player.AddOperationByStr(BackupUndoText(target));
    player.AddOperationByStr(UnInstallUndoText(target));
    ReplaceFile(target, [&](ItlFileHandle& out, const std::wstring& name) {
      auto in = FileSystem().Open(file, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
      std::vector<uint8_t> buffer(c_CopyChunk);
      for (;;) {
        uint32_t n = in->Read(buffer.data(), c_CopyChunk);
        if (n == 0) break;
        WriteBytes(out, name, buffer.data(), n);
      }
    });
  }
  return files;
}

std::wstring TFile::ReadRecursive(IimScenarioPlayer& player) {
  // Records written before the field existed gathered into all subfolders.
  return player.PayloadRemains() ? player.ReadExpandedStr() : std::wstring(L"True");
}

void TFile::Write(IimScenarioPlayer& player) {
  ItlStreamPtr data = player.Data();
  FTarget = player.ReadExpandedStr();
  bool force = data->ReadBln();
  player.SetDescription(L"Writing to \"" + FTarget + L"\"");
  CheckPath(player);
  bool willWrite = true;
  if (!FFileDir.empty()) {
    willWrite = force || !IsFile(FTarget);
    RecordFolders(player, PreparePath(player, FFileDir, L"Target", L""));
    if (willWrite) {
      if (IsFile(FTarget)) player.AddOperationByStr(BackupUndoText(FTarget));
      else player.AddOperationByStr(UnInstallUndoText(FTarget));
    }
  }
  std::string text = ToAnsi(player.ReadExpandedStr());
  int64_t length = static_cast<int64_t>(text.size());
  int64_t free = DriveFree(length);
  if (free < length || free < 0) throw Error(c_NoSpace);
  if (willWrite)
    ReplaceFile(FTarget, [&](ItlFileHandle& file, const std::wstring& name) {
      if (!text.empty()) WriteBytes(file, name, text.data(), static_cast<uint32_t>(text.size()));
    });
  player.RegisterProceedData(length);
}

void TFile::Read(IimScenarioPlayer& player) {
  std::wstring name = player.ReadExpandedStr();
  FTarget = player.ReadExpandedStr();
  player.SetDescription(L"Reading file \"" + FTarget + L"\"");
  CheckPath(player);
  player.Vars().SetValue(name, Variant(FromAnsi(ReadFileBytes(FTarget))));
}

void TFile::CheckExists(IimScenarioPlayer& player) {
  std::wstring name = player.ReadExpandedStr();
  std::wstring target = SinglePath(player.ReadExpandedStr());
  player.SetDescription(L"Check whether the file exists: \"" + target + L"\"");
  player.Vars().SetValue(name, Variant(IsFile(target)));
}

void TFile::GetVer(IimScenarioPlayer& player) {
  std::wstring name = player.ReadExpandedStr();
  FTarget = SinglePath(player.ReadExpandedStr());
  std::wstring version = L"0.0.0";
  if (IsFile(FTarget)) {
    try {
      version = FileServices().FileVersion(FTarget);
    } catch (const std::exception&) {
    }
  }
  player.Vars().SetValue(name, Variant(version));
}

void TFile::Enum(IimScenarioPlayer& player, bool dirs) {
  std::wstring name = player.ReadExpandedStr();
  std::wstring target = SinglePath(player.ReadExpandedStr());
  std::wstring folder = FolderOf(target) + L"\\";
  std::wstring mask = FileNameOf(target);
  player.SetDescription((dirs ? L"Enumerate directories in path \"" : L"Enumerate files in path \"") + folder + L"\"");
  std::wstring list;
  for (const std::wstring& item : Gather(WithoutTrailingSlash(folder), mask, dirs)) {
    if (!list.empty() && list.back() != L';') list += L';';
    list += item;
  }
  player.Vars().SetValue(name, Variant(list));
}

void TFile::CleanUpFolder(IimScenarioPlayer& player, const std::wstring& folder) {
  std::wstring path = TrimRight(SinglePath(folder), L"\\");
  if (path.empty()) return;
  if (IsFolder(path)) {
    std::vector<std::wstring> files = Gather(path, L"*", false);
    if (!files.empty()) {
      for (const std::wstring& file : files) FUnknowns.insert(file);
      // Depth first: a folder left empty by its subfolders' removal goes too; the folder itself stays.
      std::function<void(const std::wstring&)> prune = [&](const std::wstring& dir) {
        for (const auto& [sub, isDir] : ListFolder(dir)) {
          if (!isDir) continue;
          prune(sub);
          if (IsEmptyFolder(sub)) platform::RemovePath(Native(sub));
        }
      };
      prune(path);
      return;
    }
  }
  for (;;) {
    RemovePath(player, path, true, false);
    std::wstring parent = FolderOf(path);
    // The walk ends at the drive root (or wherever a path has no parent left).
    if (parent.empty() || parent == path || (parent.size() <= 2 && parent.find(L':') != std::wstring::npos)) break;
    path = parent;
    if (IsFolder(path) && !IsEmptyFolder(path)) break;
  }
}

void TFile::Touch(IimScenarioPlayer& player) {
  FTarget = SinglePath(player.ReadExpandedStr());
  player.SetDescription(L"Touch \"" + FTarget + L"\"");
  TouchPath(FTarget);
}

void TFile::ForceDir(IimScenarioPlayer& player) {
  FTarget = FolderOf(SinglePath(player.ReadExpandedStr()));
  player.SetDescription(L"Force dir \"" + FTarget + L"\"");
  if (!FTarget.empty()) CreatePath(FTarget);
}

void TFile::OnFinish(IimScenarioPlayer& player) {
  std::wstring text;
  for (const std::wstring& file : FUnknowns) text += file + L"\r\n";
  player.Vars().SetValue(L"UnknownFiles", Variant(text));
  FUnknowns.clear();
  FDuplicates.clear();
}

// ---- building -----------------------------------------------------------------------------------------

bool TFile::IsUselessForPatch(const std::wstring& fileName) const {
  if (!FPatchMode) return false;
  return LowerCase(FPatchModules).find(L";" + LowerCase(FileNameOf(fileName)) + L";") == std::wstring::npos;
}

int TFile::ParseBatch(IimOperationInfo& info, const ItlStreamPtr& stream, IimBuilder& builder) {
  static const std::vector<Variant> actions = {
      L"Install", L"InstallPersistent", L"Copy",  L"Move",     L"UnInstall", L"Read",     L"Write",
      L"CheckExists", L"GetVer",        L"CleanUp", L"Touch",  L"EnumDirs",  L"EnumFiles", L"ForceDir"};
  std::wstring action = info.GetEnumValue(L"Action", actions).ToString();
  const std::wstring recursive = info.GetEnumValue(L"Recursive", {L"True", L"False", L"Flat"}).ToString();
  std::wstring target = info.GetValueDef(L"Target", Variant(L""), false, false).ToString();
  Msg(action + L": ", TMessageType::mtNormal, false);
  // The names as listed, without the blanks a list is easily written with.
  FPatchModules = L";";
  for (const std::wstring& name : Split(info.GetValueDef(L"PatchModules", Variant(L""), true, false).ToString(), L";"))
    if (!Trim(name).empty()) FPatchModules += Trim(name) + L";";
  FPatchMode = FPatchModules.size() > 1;

  if (Same(action, {L"Install", L"InstallPersistent"}))
    return StoreFiles(builder, stream, info, WithoutTrailingSlash(target), action);
  if (FPatchMode) return 0;

  int64_t start = builder.StartOperation(info);
  stream->WriteWideStr(action);
  if (Same(action, {L"CleanUp", L"Touch", L"ForceDir"})) {
    Msg(target);
    stream->WriteWideStr(target);
  } else if (Same(action, {L"CheckExists", L"Read", L"GetVer", L"EnumDirs", L"EnumFiles"})) {
    Msg(target);
    stream->WriteWideStr(info.GetValueDef(L"Value", Variant(L""), false, false).ToString());
    stream->WriteWideStr(target);
  } else if (SameText(action, L"Write")) {
    target = WithoutTrailingSlash(target);
    std::wstring source = info.GetValueDef(L"Source", Variant::Null(), false, false).ToString();
    Msg(source);
    Msg(L"Target: " + target, TMessageType::mtInfoEx);
    Msg(L"", TMessageType::mtInfoEx);
    stream->WriteWideStr(target);
    stream->WriteBln(info.GetValueDef(L"Force", Variant(false), true, false).ToBool());
    stream->WriteWideStr(source);
  } else if (Same(action, {L"Copy", L"Move"})) {
    std::wstring source = info.GetValueDef(L"Source", Variant::Null(), false, false).ToString();
    Msg(source);
    Msg(L"Target: " + target, TMessageType::mtInfoEx);
    Msg(L"", TMessageType::mtInfoEx);
    stream->WriteWideStr(source);
    stream->WriteWideStr(target);
    stream->WriteWideStr(recursive);
  } else {  // UnInstall
    Msg(target);
    stream->WriteBln(info.GetValueDef(L"Shared", Variant(false), true, false).ToBool());
    stream->WriteBln(info.GetValueDef(L"Force", Variant(true), true, false).ToBool());
    stream->WriteWideStr(target);
    stream->WriteWideStr(recursive);
  }
  builder.FinishOperation(start);
  return 1;
}

int TFile::StoreFiles(IimBuilder& builder, const ItlStreamPtr& stream, IimOperationInfo& info,
                      const std::wstring& target, const std::wstring& action) {
  std::wstring source = info.GetValue(L"Source").ToString();
  std::wstring excludes = info.GetValueDef(L"Excludes", Variant(L""), true, false).ToString();
  bool checkVersion = info.GetValueDef(L"CheckVersion", Variant(false), true, false).ToBool();
  bool shared = info.GetValueDef(L"Shared", Variant(false), true, false).ToBool();
  const std::wstring recursive = info.GetEnumValue(L"Recursive", {L"True", L"False", L"Flat"}).ToString();
  const bool flat = SameText(recursive, L"Flat");
  std::wstring mask = FileNameOf(source);
  bool single = mask.find(L'*') == std::wstring::npos;
  if (single && IsUselessForPatch(source)) return 0;

  std::wstring resolved = info.Path(source, !FPatchMode);
  std::wstring rootPath = FolderOf(resolved) + L"\\";
  std::wstring name = info.GetValueDef(L"Name", Variant(L""), false, true).ToString();
  mask = FileNameOf(resolved);
  if (mask.empty()) mask = L"*.*";

  auto isExcluded = [&](const std::wstring& file) {
    if (SameText(file, resolved)) return false;
    for (const std::wstring& pattern : Split(excludes, L";"))
      if (!Trim(pattern).empty() && MatchesMask(file, Trim(pattern))) return true;
    return false;
  };

  // A single file named by the source is that file alone, not every namesake in the subfolders.
  std::vector<std::wstring> files;
  if (single) {
    if (IsFile(resolved)) files.push_back(resolved);
  } else {
    files = Gather(WithoutTrailingSlash(rootPath), mask, false, !SameText(recursive, L"False"));
  }
  std::erase_if(files, [&](const std::wstring& file) { return isExcluded(file) || IsUselessForPatch(file); });

  // The part from the file system is a name, never a variable reference: its `$` are doubled,
  // since the target is expanded when the record is executed.
  auto targetOf = [&](const std::wstring& file) {
    if (!name.empty()) return target.empty() ? name : target + L"\\" + name;
    std::wstring below = flat ? L"\\" + FileNameOf(file) : file.substr(rootPath.size() - 1);
    return TrimLeft(target + ReplaceAll(below, L"$", L"$$"), L"\\");
  };
  if (flat && name.empty()) RefuseNamesakes(files, targetOf);

  int count = 0;
  for (const std::wstring& file : files) {
    Msg(L"Adding \"" + file + L"\".", TMessageType::mtInfoEx);
    std::wstring fileTarget = targetOf(file);

    int64_t start = builder.StartOperation(info);
    stream->WriteWideStr(action);
    stream->WriteBln(shared);
    stream->WriteByte(1);
    stream->WriteWideStr(fileTarget);
    if (FDuplicates.insert(fileTarget).second) {
      if (FPatchMode) {
        std::wstring proceed = info.GetValueDef(L"ProceedOperations", Variant(L""), false, false).ToString();
        info.SetValue(L"ProceedOperations", Variant(proceed + L"\r\n" + fileTarget));
      }
    } else {
      Msg(L"The file already exists: \"" + fileTarget + L"\"", TMessageType::mtWarning);
    }

    if (auto size = platform::FileSize(Native(file))) builder.ReserveData(static_cast<int64_t>(*size));
    int64_t payload = stream->GetPos();
    TryProc(
        [&] {
          stream->SetPos(payload);
          stream->Set_Size(payload);
          stream->WriteWideStr(checkVersion ? FileServices().FileVersion(file) : std::wstring());
          auto in = FileSystem().Open(file, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
          int64_t size = in->Size();
          WriteFileSize(*stream, size);
          std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 1), c_CopyChunk)));
          for (int64_t left = size; left > 0;) {
            uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, c_CopyChunk));
            if (in->Read(buffer.data(), n) != n) throw Error(Format(L"Unable to read the file \"%s\".", {file}));
            stream->WriteBuf(buffer.data(), n);
            left -= n;
          }
        },
        15000, 100);
    stream->WriteByte(0);
    builder.FinishOperation(start);
    ++count;
  }

  Msg(L"", TMessageType::mtInfoEx);
  if (count > 0 || FPatchMode) {
    Msg(Format(L"Proceeding with the %d files.", {count}), TMessageType::mtInfoEx);
  } else if (single) {
    throw Error(L"The file is not found");
  } else {
    Msg(L"The files are not found", TMessageType::mtWarning);
  }
  return count;
}

}  // namespace ferry
