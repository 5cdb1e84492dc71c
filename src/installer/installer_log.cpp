// The run log (one UTF-16 text file per run) and the uninstall log files.
#include <algorithm>
#include <cwctype>
#include <cwchar>

#include "foundation/errors.h"
#include "foundation/catalog.h"
#include "foundation/file_system.h"
#include "foundation/process_args.h"
#include "foundation/local_time.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "operations/file.h"
#include "platform/folder_rights.h"
#include "platform/restart_manager.h"
#include "platform/system.h"

namespace ferry {

namespace {

// Folder part of a path (without the last backslash); empty when the path has none.
std::wstring FolderPart(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// File name without folder and extension.
std::wstring NameWithoutExtension(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 2 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  return TrimRight(folder, L"\\/") + L"\\" + name;
}

std::wstring TwoDigits(int value) {
  wchar_t text[8];
  std::swprintf(text, 8, L"%02d", value % 100);
  return text;
}

// Size of an existing file; none when it does not exist or cannot be opened.
std::optional<int64_t> ExistingFileSize(const std::wstring& path) {
  auto& files = FileSystem();
  if (path.empty() || !files.FileExists(path)) return std::nullopt;
  try {
    return files.Open(path, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead)->Size();
  } catch (const Error&) {
    return std::nullopt;
  }
}

constexpr wchar_t c_NoUnInstallLog[] = L"The uninstallation log does not exist.";
// Names tried for one run's log before the folder counts as unwritable.
constexpr int c_LogNameTries = 100;

}  // namespace

std::tm TInstaller::LocalTime() { return LocalTimeNow(); }

std::wstring TInstaller::TempFolder() {
  // Elevated, the logs go where only administrators can write: in the user's temporary folder a program
  // running with the user's rights could put a link at the next log's name. The folder is the system's,
  // never one from the environment.
  if (platform::IsElevated()) {
    const std::wstring folder = platform::AdministratorsLogFolder();
    std::optional<std::wstring> problem =
        folder.empty() ? std::optional<std::wstring>(L"the system names none") : platform::PrepareAdministratorsFolder(folder);
    if (!problem) return folder;
    FLogFolderNote = Format(L"The log folder \"%s\" is not used: %s.", {folder, *problem});
  }
  return platform::SystemTempFolder();
}

std::wstring TInstaller::MiddleOfLogName() { return L" on " + platform::FullComputerName() + L" ("; }

void TInstaller::InitLog() {
  // The password given on the command line is known from here on; the log must never show it.
  if (FCMDVariables) HideInLog(FCMDVariables->GetValueDef(L"SetupPassword", Variant(std::wstring()), false).ToString());
  if (!FCMDVariables || FCMDVariables->Exists(L"SkipLogging")) return;
  bool given = FCMDVariables->Exists(L"Log");
  try {
    std::wstring folder, file;
    if (given) {
      folder = FCMDVariables->GetValueDef(L"Log", Variant(std::wstring()), false).ToString();
      // A bare -Log (or -Log=True) asks for the program's own folder.
      if (ToBoolean(folder)) folder.clear();
      // -Log=C:\logs\setup.log names the file itself.
      if (HasSuffix(LowerCase(folder), L".log")) {
        file = FileNameOf(folder);
        folder = FolderPart(folder);
      }
    } else {
      folder = TempFolder();
    }
    if (!IsAbsolute(folder)) {
      std::wstring programFolder = FolderPart(ProgramPath());
      folder = folder.empty() ? programFolder : JoinPath(programFolder, folder);
    }
    InitLogFile(folder, file);
    if (!FLogFolderNote.empty()) Log(FLogFolderNote);
  } catch (const CancelError&) {
    throw;
  } catch (const Error& e) {
    if (!given) return;
    if (AskDialog(TtlDialogType::dtWarning, Tr(L"Cannot create the installation log file."),
            Format(Tr(L"An exception occurred. Do you want to continue the installation?\r\n\r\n%s"), {e.Message()}),
            true) != c_ResultYes)
      throw CancelError();
    InitLogFile(TempFolder(), L"");
  }
}

void TInstaller::InitLogFile(const std::wstring& folder, const std::wstring& file) {
  std::wstring path;
  ItlStreamPtr log;
  if (!file.empty()) {
    // A file the user named is continued by every run that names it.
    path = JoinPath(folder, file);
    log = TtlStream::Create(path, ssPersistent, c_ToggleSize);
    log->SetPos(log->Get_Size());
  } else {
    std::tm start = LocalTime();
    std::wstring stem = NameWithoutExtension(FSetupFileName) + MiddleOfLogName() + TwoDigits(start.tm_year) + L"." +
                        TwoDigits(start.tm_mon + 1) + L"." + TwoDigits(start.tm_mday) + L" " +
                        TwoDigits(start.tm_hour) + L"." + TwoDigits(start.tm_min) + L"." +
                        TwoDigits(start.tm_sec) + L")";
    // One file per run, made new: a second run within the same second gets a name of its own, and so
    // does a name where something (a link planted in a shared folder) stands already.
    if (!FileSystem().ForceDirectories(folder))
      throw Error(Format(L"Unable to create the directory \"%s\"", {folder}));
    std::optional<Error> first;
    for (int n = 1; n <= c_LogNameTries && !log; ++n) {
      path = JoinPath(folder, stem + (n == 1 ? L"" : L" " + std::to_wstring(n)) + L".log");
      try {
        log = TtlStream::CreateNew(path);
      } catch (const Error& e) {
        if (!first) first = e;
      }
    }
    if (!log) throw *first;
  }
  if (log->Get_Size() == 0) {
    const uint8_t bom[2] = {0xFF, 0xFE};
    if (!log->WriteBuf(bom, sizeof bom)) throw Error(Format(L"Unable to write the log file \"%s\".", {path}));
  }
  std::lock_guard guard(FLogLock);
  FLog = std::move(log);
}

std::wstring TInstaller::LogFileName() {
  std::lock_guard guard(FLogLock);
  return FLog ? FLog->FileName() : std::wstring();
}

void TInstaller::HideInLog(const std::wstring& secret) {
  if (secret.empty()) return;
  std::lock_guard guard(FLogLock);
  FLogSecrets.push_back(secret);
}

std::wstring TInstaller::HideSecrets(const std::wstring& text) {
  std::lock_guard guard(FLogLock);
  return Masked(text);
}

std::wstring MaskSecrets(const std::wstring& text, const std::vector<std::wstring>& secrets) {
  // Every character that belongs to an occurrence of a secret is marked first, so that overlapping or
  // adjacent secrets become one mask (no part of either shows), and a mask never creates a new match.
  std::vector<bool> hidden(text.size(), false);
  auto standsAlone = [&](size_t at, size_t length) {
    auto word = [](wchar_t c) { return std::iswalnum(c) != 0 || c == L'_'; };
    return (at == 0 || !word(text[at - 1])) && (at + length == text.size() || !word(text[at + length]));
  };
  bool any = false;
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    // A short secret masked inside words would show which letters it is made of; it is masked where it
    // stands alone, as a value does.
    const bool anywhere = secret.size() >= c_ShortSecret;
    for (size_t at = text.find(secret); at != std::wstring::npos; at = text.find(secret, at + 1)) {
      if (!anywhere && !standsAlone(at, secret.size())) continue;
      std::fill(hidden.begin() + at, hidden.begin() + at + secret.size(), true);
      any = true;
    }
  }
  if (!any) return text;
  std::wstring masked;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!hidden[i]) masked += text[i];
    else if (i == 0 || !hidden[i - 1]) masked += L"********";
  }
  return masked;
}

std::wstring TInstaller::Masked(std::wstring text) { return MaskSecrets(text, FLogSecrets); }

void TInstaller::Log(const std::wstring& text) {
  std::lock_guard guard(FLogLock);
  std::wstring message = Masked(text);
  if (HasSwitch(L"DebugMessages")) platform::DebugOutput(message);
  if (!FLog) return;
  std::tm now = LocalTime();
  std::wstring line = TwoDigits(now.tm_hour) + L":" + TwoDigits(now.tm_min) + L":" + TwoDigits(now.tm_sec) + L": " +
                      message + L"\r\n";
  // One write per line, so that a line is whole in the file even when the process is ended right after.
  // A full disk must not turn logging into a failure of the installation itself.
  try {
    FLog->WriteWideStrBuf(line);
  } catch (const Error&) {
  }
}

void TInstaller::LogError(const std::wstring& text) { Log(L"Error message: \"" + text + L"\""); }

std::vector<std::wstring> TInstaller::LogLines() {
  std::lock_guard guard(FLogLock);
  std::vector<std::wstring> lines;
  if (!FLog) return lines;
  int64_t position = FLog->GetPos();
  FLog->SetPos(0);
  std::string bytes = FLog->ReadStrBuf(FLog->Get_Size());
  FLog->SetPos(position);
  std::wstring text = Utf16BytesToWide(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::erase(text, L'\xFEFF');
  // A message may hold line breaks itself: only a time stamp starts a new line.
  auto stamped = [](const std::wstring& piece) {
    if (piece.size() < 10 || piece[2] != L':' || piece[5] != L':' || piece.compare(8, 2, L": ") != 0) return false;
    for (size_t i : {0, 1, 3, 4, 6, 7})
      if (piece[i] < L'0' || piece[i] > L'9') return false;
    return true;
  };
  for (std::wstring& piece : Split(text, L"\r\n")) {
    if (stamped(piece)) lines.push_back(piece.substr(10));
    else if (!lines.empty()) lines.back() += L"\r\n" + piece;
  }
  // The break that ends the last line left an empty continuation behind.
  if (!lines.empty() && HasSuffix(lines.back(), L"\r\n")) lines.back().resize(lines.back().size() - 2);
  return lines;
}

ItlStreamPtr TInstaller::UnInstallLog(TUninstallLogMode mode, int64_t position) {
  std::wstring file = FVariables ? FVariables->GetText(L"InstallLog") : std::wstring();
  // Without a name the stream would go to a nameless temporary file and the installation's undo records
  // would be lost.
  if (file.empty()) throw Error(L"The uninstallation log file name (InstallLog) is not set.");
  if (mode == TUninstallLogMode::umCreate) return TtlStream::Create(file, ssStorer, c_ToggleSize);

  if (ExistingFileSize(file).value_or(0) == 0) {
    file += L".bak";
    if (ExistingFileSize(file).value_or(0) == 0) throw Error(c_NoUnInstallLog);
  }
  if (mode == TUninstallLogMode::umAppend) {
    ItlStreamPtr log = TtlStream::Create(file, ssPersistent, c_ToggleSize);
    log->SetPos(log->Get_Size());
    return log;
  }
  // A log that holds the originals of large files the installation replaced is read through a copy
  // beside it, in the log's own protected folder, and gone when it is released; a usual log is read
  // into memory.
  constexpr int64_t c_LogReadInMemory = int64_t(64) << 20;
  ItlStreamPtr copy = TtlStream::Create();
  {
    ItlStreamPtr source = TtlStream::Create(file, ssLoader, c_ToggleSize);
    if (source->Get_Size() > c_LogReadInMemory) {
      copy = TtlStream::Create(file + L".reading", ssTemporary, c_ToggleSize);
      copy->ToggleToFile();
    }
    copy->CopyFrom(source, source->Get_Size());
  }
  copy->SetPos(0);
  int64_t size = copy->Get_Size();
  if (size < position)
    throw Error(Format(L"The uninstallation log size (%d) is less than the required start position (%d).",
                       {static_cast<long long>(size), static_cast<long long>(position)}));
  copy->SetPos(position);
  return copy;
}

bool TInstaller::UnfinishedUnInstallLog() {
  std::wstring file = FVariables ? FVariables->GetText(L"InstallLog") : std::wstring();
  return !file.empty() && ExistingFileSize(file).value_or(0) > 0 && !FileSystem().FileExists(file + L".bak");
}

void TInstaller::BackupUnInstallLog() {
  std::wstring file = FVariables ? FVariables->GetText(L"InstallLog") : std::wstring();
  if (file.empty() || !FileSystem().FileExists(file)) throw Error(c_NoUnInstallLog);
  std::wstring backup = file + L".bak";
  if (FileSystem().FileExists(backup) && !FileSystem().RemoveFile(backup))
    throw Error(Format(L"Unable to delete the file \"%s\"", {backup}));
  ItlStreamPtr source = TtlStream::Create(file, ssLoader, c_ToggleSize);
  ItlStreamPtr copy = TtlStream::Create(backup, ssStorer, c_ToggleSize);
  copy->CopyFrom(source, source->Get_Size());
}

}  // namespace ferry
