/*
 * Tests the controller's logs and removals: run logs, the uninstallation log and its backup,
 * packing run logs into a zip, and deleting folders, scripts, registry entries and held files. For
 * run logs it covers naming, UTF-16 with a byte order mark, folder choice, fallback when the
 * folder cannot be written, whole lines under threads, and masking of secrets. LogInstaller fixes
 * the command line, the temporary folder, the clock and the answers to questions, so names and
 * contents can be compared exactly. ReadZip parses the archive PackLogs writes on its own with
 * zlib. HolderApi with HolderInfo fake a restart manager whose one application holds a file until
 * it is shut down.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/process_args.h"
#include "foundation/stream.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/restart_manager.h"
#include "test_folder.h"

using namespace ferry;
namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, so a test can place a file at any depth.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(fs::path(path), std::ios::binary) << bytes;
}

// The UTF-16 bytes of text, for comparing against the raw contents of a log file.
std::string Utf16(std::wstring_view text) { return WideToUtf16Bytes(text); }

// A controller whose command line, temporary folder, clock and questions the test chooses.
class LogInstaller : public TInstaller {
 public:
  // Setup.exe under program is prepended as the program's own path, which relative -Log values
  // resolve against. The package file Package.v2.exe gives the log names their stem Package.v2.
  LogInstaller(const test::TestFolder& folder, std::vector<std::wstring> args, bool fixedClock = true)
      : fixedClock(fixedClock) {
    platform::InstallFileSystem();
    args.insert(args.begin(), folder / L"program\\Setup.exe");
    SetProcessArguments(args);
    FVariables = std::make_shared<TtlVariables>(this);
    FCMDVariables = std::make_shared<TtlVariables>();
    // Runs after SetProcessArguments, so it reads the arguments this test chose.
    FCMDVariables->LoadFromCommandLine();
    FSetupFileName = folder / L"package\\Package.v2.exe";
    temp = folder / L"temp";
    fs::create_directories(fs::path(temp));
  }
  using TInstaller::InitLog;
  using TInstaller::InitLogFile;
  void SetRestartManager(std::shared_ptr<platform::ItlRestartManager> manager) { FRestartManager = std::move(manager); }

  std::wstring temp;
  bool fixedClock;
  int answer = c_ResultYes;
  std::vector<std::wstring> questions;

 protected:
  std::wstring TempFolder() override { return temp; }
  // tm_year counts from 1900 and tm_mon from zero; these fields give the stamp in the expected log
  // names and the 14:07:09 line prefix.
  std::tm LocalTime() override {
    if (!fixedClock) return TInstaller::LocalTime();
    std::tm t{};
    t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 9;
    return t;
  }
  // Records each question as title|text and returns the preset answer instead of showing a dialog.
  int AskDialog(TtlDialogType, const std::wstring& title, const std::wstring& text, bool) override {
    questions.push_back(title + L"|" + text);
    return answer;
  }
};

}  // namespace

TEST(RunLog, FileNameEncodingAndLines) {
  test::TestFolder folder;
  std::wstring expectedName;
  {
    // The inner scope ends the installer's life before its file is read back.
    LogInstaller installer(folder, {});
    installer.InitLog();
    expectedName = L"Package.v2" + installer.MiddleOfLogName() + L"24.03.05 14.07.09).log";
    EXPECT_EQ(installer.LogFileName(), folder / (L"temp\\" + expectedName));
    installer.Log(L"Start");
    installer.Log(L"");
    installer.LogError(L"Disk \"D:\" is full");
    // LogLines holds the text without the time prefix. LogError wraps the message in quotes after
    // Error message: and leaves the inner quotes as they are.
    EXPECT_EQ(installer.LogLines(),
              (std::vector<std::wstring>{L"Start", L"", L"Error message: \"Disk \"D:\" is full\""}));
  }
  std::string bytes = ReadBytes(folder / (L"temp\\" + expectedName));
  // The file starts with the byte order mark FF FE, and each line, the empty one too, carries the
  // time prefix and ends with CRLF.
  EXPECT_EQ(bytes, "\xFF\xFE" + Utf16(L"14:07:09: Start\r\n14:07:09: \r\n"
                                      L"14:07:09: Error message: \"Disk \"D:\" is full\"\r\n"));
  // Package.v2 has ten characters, so " on " at index 10 shows MiddleOfLogName begins with it
  // right after the stem.
  EXPECT_EQ(expectedName.find(L" on "), 10u);
}

// Two runs within the same second: each has a file of its own, and the older one is left as it was.
TEST(RunLog, OneFilePerRun) {
  test::TestFolder folder;
  LogInstaller first(folder, {});
  std::wstring stem = folder / (L"temp\\Package.v2" + first.MiddleOfLogName() + L"24.03.05 14.07.09)");
  // Both older names exist before InitLog, so the new run takes the next free number: the plain
  // name and " 2" are taken, which leaves " 3".
  WriteBytes(stem + L".log", "\xFF\xFE" + Utf16(L"older\r\n"));
  WriteBytes(stem + L" 2.log", "\xFF\xFE" + Utf16(L"old too\r\n"));
  first.InitLog();
  first.Log(L"newer");
  EXPECT_EQ(first.LogFileName(), stem + L" 3.log");
  EXPECT_EQ(ReadBytes(stem + L" 3.log"), "\xFF\xFE" + Utf16(L"14:07:09: newer\r\n"));
  EXPECT_EQ(ReadBytes(stem + L".log"), "\xFF\xFE" + Utf16(L"older\r\n"));
}

// A file the user names is continued by each run that names it, with one byte order mark at its start.
TEST(RunLog, NamedFileIsContinued) {
  test::TestFolder folder;
  std::wstring name = folder / L"logs\\setup.log";
  for (const wchar_t* line : {L"first", L"second"}) {
    // Each loop pass is a separate run; its installer is destroyed before the next one opens the
    // file.
    LogInstaller installer(folder, {L"-Log=" + name});
    installer.InitLog();
    EXPECT_EQ(installer.LogFileName(), name);
    installer.Log(line);
  }
  EXPECT_EQ(ReadBytes(name), "\xFF\xFE" + Utf16(L"14:07:09: first\r\n14:07:09: second\r\n"));
}

TEST(RunLog, FolderChoice) {
  // Without arguments the log goes to the temporary folder, and SkipLogging, with / or -, wins
  // over -Log. -Log alone or -Log=true means the program's folder. A relative value names a folder
  // below it, except one ending in run.LOG, whose folder logs is used.
  struct Case {
    std::vector<std::wstring> args;
    std::wstring folder;  // below the test folder; empty: no log
  } cases[] = {
      {{}, L"temp"},
      {{L"/SkipLogging"}, L""},
      {{L"-SkipLogging", L"-Log=anywhere"}, L""},
      {{L"-Log"}, L"program"},
      {{L"-Log=true"}, L"program"},
      {{L"-Log=relative\\name"}, L"program\\relative\\name"},
      {{L"-Log=logs"}, L"program\\logs"},
      {{L"-Log=logs\\run.LOG"}, L"program\\logs"},
  };
  for (const auto& c : cases) {
    test::TestFolder folder;
    LogInstaller installer(folder, c.args);
    installer.InitLog();
    installer.Log(L"line");
    std::wstring file = installer.LogFileName();
    if (c.folder.empty()) {
      // Every case of this branch has arguments, so c.args[0] exists.
      EXPECT_EQ(file, L"") << c.args[0];
      // Skipping writes nothing at all into the temporary folder.
      EXPECT_TRUE(fs::is_empty(fs::path(installer.temp))) << c.args[0];
    } else {
      // Only the parent folder is compared, since the run chooses the file name.
      EXPECT_EQ(fs::path(file).parent_path().wstring(), folder / c.folder) << (c.args.empty() ? L"" : c.args[0]);
      EXPECT_TRUE(fs::exists(fs::path(file)));
    }
  }
  // An absolute folder is used as it is, and made when missing.
  test::TestFolder folder;
  LogInstaller installer(folder, {L"-Log=" + (folder / L"given\\deep")});
  installer.InitLog();
  EXPECT_EQ(fs::path(installer.LogFileName()).parent_path().wstring(), folder / L"given\\deep");
}

TEST(RunLog, UnwritableFolder) {
  test::TestFolder folder;
  WriteBytes(folder / L"blocker", "a file where a folder should be");
  // A file named blocker stands where a folder should be, so blocker\logs cannot be created.
  std::wstring blocked = folder / L"blocker\\logs";

  // Given: the user is asked, and Yes falls back to the temporary folder.
  LogInstaller yes(folder, {L"-Log=" + blocked});
  yes.InitLog();
  ASSERT_EQ(yes.questions.size(), 1u);
  // rfind at position 0 tests that the text starts with this prefix; the exception's own text
  // follows it.
  EXPECT_EQ(yes.questions[0].rfind(L"Cannot create the installation log file.|An exception occurred. Do you want to "
                                   L"continue the installation?\r\n\r\n",
                                   0),
            0u);
  EXPECT_EQ(fs::path(yes.LogFileName()).parent_path().wstring(), yes.temp);

  // No cancels the run.
  LogInstaller no(folder, {L"-Log=" + blocked});
  no.answer = c_ResultNo;
  // The run keeps no log file name.
  EXPECT_THROW(no.InitLog(), CancelError);
  EXPECT_EQ(no.LogFileName(), L"");

  // Not given: the run simply has no log, and logging is harmless.
  LogInstaller quiet(folder, {});
  // Blocking the temporary folder itself leaves no place to fall back to.
  quiet.temp = blocked;
  quiet.InitLog();
  quiet.Log(L"nowhere");
  EXPECT_TRUE(quiet.questions.empty());
  EXPECT_EQ(quiet.LogFileName(), L"");
}

TEST(RunLog, SilentFallbackAsksNobody) {
  // The real question: in silent mode Dialog answers Yes without showing anything.
  class SilentInstaller : public LogInstaller {
   public:
    using LogInstaller::LogInstaller;

   protected:
    // Calls TInstaller's AskDialog again, undoing LogInstaller's recording, so InitLog gets the
    // real silent-mode answer.
    int AskDialog(TtlDialogType kind, const std::wstring& title, const std::wstring& text, bool yesNo) override {
      return TInstaller::AskDialog(kind, title, text, yesNo);
    }
  };
  test::TestFolder folder;
  WriteBytes(folder / L"blocker", "x");
  SilentInstaller installer(folder, {L"/SilentInstall", L"-Log=" + (folder / L"blocker\\logs")});
  installer.InitLog();
  EXPECT_EQ(fs::path(installer.LogFileName()).parent_path().wstring(), installer.temp);
}

TEST(RunLog, LinesFromManyThreadsStayWhole) {
  test::TestFolder folder;
  // The real clock is used; the pattern below accepts any time.
  LogInstaller installer(folder, {}, false);
  installer.InitLog();
  constexpr int threads = 6, lines = 150;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Each thread logs its lines numbered 0 to 149, concurrently with the five others.
      for (int i = 0; i < lines; ++i) installer.Log(L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(i));
    });
  for (auto& w : workers) w.join();

  std::string bytes = ReadBytes(installer.LogFileName());
  // Skips the two-byte byte order mark before decoding.
  std::wstring text = Utf16BytesToWide(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2);
  std::wregex line(LR"(\d\d:\d\d:\d\d: thread (\d) line (\d+))");
  std::map<int, int> next;  // each thread's lines arrive in its own order
  auto pieces = Split(text, L"\r\n");
  ASSERT_EQ(pieces.back(), L"");  // the last line is ended too
  pieces.pop_back();
  // Exactly 6 × 150 = 900 lines, so none was lost, merged or split.
  ASSERT_EQ(pieces.size(), size_t(threads * lines));
  for (const auto& piece : pieces) {
    std::wsmatch m;
    ASSERT_TRUE(std::regex_match(piece, m, line)) << ToUtf8(piece);
    int t = std::stoi(m[1].str()), i = std::stoi(m[2].str());
    // next[t] starts at 0 for a new key, so each thread's lines must appear as 0, 1, 2 and so on.
    // A torn line would already fail the pattern above.
    EXPECT_EQ(i, next[t]++);
  }
}

TEST(RunLog, SetupPasswordNeverReachesTheLog) {
  test::TestFolder folder;
  // The -SetupPassword value becomes a secret once the log starts, so every later line masks it.
  LogInstaller installer(folder, {L"/SilentInstall", L"-SetupPassword=Pa55-word"});
  installer.InitLog();
  installer.Log(L"Command line: -SetupPassword=Pa55-word");
  installer.LogError(L"The password Pa55-word is wrong");
  // HideInLog adds a secret at run time; lines after it mask that text too.
  installer.HideInLog(L"typed!");
  installer.Log(L"typed! later");
  EXPECT_EQ(installer.LogLines(), (std::vector<std::wstring>{L"Command line: -SetupPassword=********",
                                                             L"Error message: \"The password ******** is wrong\"",
                                                             L"******** later"}));
  std::string bytes = ReadBytes(installer.LogFileName());
  // The raw file is searched as well, so not even the part Pa55 of the password is written to
  // disk.
  EXPECT_EQ(bytes.find(Utf16(L"Pa55")), std::string::npos);
}

// What a masked log line shows for secrets of every length: never the secret, never a hint of its letters.
TEST(RunLog, MaskingHidesSecretsOfAnyLength) {
  const std::wstring forty = L"0123456789abcdefghijABCDEFGHIJ!@#$%^&*()";
  struct Case {
    std::vector<std::wstring> secrets;
    std::wstring text, shown;
  } cases[] = {
      // One character: masked where it stands as a value, never inside words (that would show which letter).
      {{L"a"}, L"-SetupPassword=a and a data path", L"-SetupPassword=******** and ******** data path"},
      {{L"x"}, L"extract \"x\" to box", L"extract \"********\" to box"},
      {{L"7"}, L"port 8070, pw 7", L"port 8070, pw ********"},
      // Two characters alike.
      {{L"ab"}, L"tab ab cab ab.", L"tab ******** cab ********."},
      // Long secrets are masked wherever they occur, inside words too.
      {{forty}, L"pw=" + forty + L"; again:" + forty + L"x", L"pw=********; again:********x"},
      {{L"Pa55-word"}, L"xPa55-wordy", L"x********y"},
      // Overlapping secrets: one mask over both, whichever comes first; no tail of either shows.
      {{L"abcdef", L"defghi"}, L"[abcdefghi]", L"[********]"},
      {{L"defghi", L"abcdef"}, L"[abcdefghi]", L"[********]"},
      // A secret inside another one.
      {{L"word", L"password"}, L"my password!", L"my ********!"},
      // A secret made of the mask's own character is hidden once, and the mask is not masked again.
      {{L"****"}, L"p=**** q", L"p=******** q"},
      // Repeated occurrences overlapping themselves.
      {{L"aaaa"}, L"baaaaaab", L"b********b"},
      // Nothing to hide.
      {{L"secret"}, L"nothing here", L"nothing here"},
      {{L""}, L"empty secrets hide nothing", L"empty secrets hide nothing"},
  };
  for (const auto& c : cases) {
    // Each hidden span, with overlapping secrets merged, becomes one run of eight stars: in
    // baaaaaab the overlapping aaaa matches join into b********b.
    std::wstring shown = MaskSecrets(c.text, c.secrets);
    EXPECT_EQ(shown, c.shown) << ToUtf8(c.text);
    // Short secrets may still occur inside words, as tab and cab show, so only secrets of at least
    // c_ShortSecret characters must vanish from the result.
    for (const auto& secret : c.secrets) {
      // (A secret of stars is the mask's own text.)
      if (secret.size() >= c_ShortSecret && secret.find_first_not_of(L'*') != std::wstring::npos) {
        EXPECT_EQ(shown.find(secret), std::wstring::npos) << ToUtf8(secret);
      }
    }
  }
}

TEST(UnInstallLog, ModesAndBackup) {
  test::TestFolder folder;
  LogInstaller installer(folder, {});
  std::wstring log = folder / L"Installer\\{P}\\UnInstall.log";
  // InstallLog names the uninstallation log for every mode.
  installer.Variables().SetValue(L"InstallLog", Variant(log));

  // Returns the error message, or "no error", so the checks compare text.
  auto message = [&](TUninstallLogMode mode, int64_t position) {
    try {
      installer.UnInstallLog(mode, position);
    } catch (const Error& e) {
      return e.Message();
    }
    return std::wstring(L"no error");
  };
  // Read and append both refuse a log that does not exist yet, and the backup needs a log to copy.
  EXPECT_EQ(message(TUninstallLogMode::umRead, 0), L"The uninstallation log does not exist.");
  EXPECT_EQ(message(TUninstallLogMode::umAppend, 0), L"The uninstallation log does not exist.");
  EXPECT_THROW(installer.BackupUnInstallLog(), Error);

  // Create makes the folder and the file; append continues it.
  installer.UnInstallLog(TUninstallLogMode::umCreate, 0)->WriteStr("first");
  ItlStreamPtr append = installer.UnInstallLog(TUninstallLogMode::umAppend, 0);
  // WriteStr stores a four-byte little-endian length before the bytes, so "first" takes 4 + 5 = 9
  // bytes and append starts there.
  EXPECT_EQ(append->GetPos(), 9);
  append->WriteStr("second");
  append.reset();
  EXPECT_EQ(ReadBytes(log), std::string("\5\0\0\0first\6\0\0\0second", 19));

  // Read gives a copy at the position, so the file itself stays free.
  ItlStreamPtr read = installer.UnInstallLog(TUninstallLogMode::umRead, 9);
  EXPECT_EQ(read->ReadStr(), "second");
  EXPECT_EQ(message(TUninstallLogMode::umRead, 20),
            L"The uninstallation log size (19) is less than the required start position (20).");
  EXPECT_EQ(installer.UnInstallLog(TUninstallLogMode::umRead, 19)->RemainSize(), 0);

  // The backup replaces an older one and serves when the log is gone or empty.
  WriteBytes(log + L".bak", "stale");
  // After this the backup holds both records, 19 bytes.
  installer.BackupUnInstallLog();
  EXPECT_EQ(ReadBytes(log + L".bak"), ReadBytes(log));
  // Create truncates the log to zero bytes; reading an empty log falls back to the backup, so
  // position 9 still gives "second".
  installer.UnInstallLog(TUninstallLogMode::umCreate, 0).reset();  // now empty
  EXPECT_EQ(installer.UnInstallLog(TUninstallLogMode::umRead, 9)->ReadStr(), "second");
  fs::remove(fs::path(log));
  EXPECT_EQ(installer.UnInstallLog(TUninstallLogMode::umRead, 0)->ReadStr(), "first");
  // With the log missing, append continues the backup instead of making a new log: 19 bytes plus 4
  // + 5 for "third" give 28.
  installer.UnInstallLog(TUninstallLogMode::umAppend, 0)->WriteStr("third");
  EXPECT_FALSE(fs::exists(fs::path(log)));
  EXPECT_EQ(ReadBytes(log + L".bak").size(), 28u);

  // No name at all is an error, never a nameless file.
  installer.Variables().SetValue(L"InstallLog", Variant(std::wstring()));
  EXPECT_EQ(message(TUninstallLogMode::umCreate, 0), L"The uninstallation log file name (InstallLog) is not set.");
}

// The log a fresh installation finds: records with no backup are those of a run that never finished.
TEST(UnInstallLog, UnfinishedWhenItHoldsRecordsWithoutBackup) {
  test::TestFolder folder;
  LogInstaller installer(folder, {});
  std::wstring log = folder / L"Installer\\{P}\\UnInstall.log";
  const struct {
    const char* what;
    const char* records;  // nullptr: no file
    const char* backup;
    bool unfinished;
  } cases[] = {
      {"no log", nullptr, nullptr, false},
      {"an empty log", "", nullptr, false},
      {"records without a backup", "records", nullptr, true},
      {"records of a finished installation", "records", "records", false},
      {"an empty log beside its backup", "", "records", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    installer.Variables().SetValue(L"InstallLog", Variant(log));
    // Both files are removed first, so each case sees only what it writes.
    fs::remove(fs::path(log));
    fs::remove(fs::path(log + L".bak"));
    if (c.records) WriteBytes(log, c.records);
    if (c.backup) WriteBytes(log + L".bak", c.backup);
    // Only records without a .bak count as unfinished; an empty log, no log, or records beside a
    // backup do not.
    EXPECT_EQ(installer.UnfinishedUnInstallLog(), c.unfinished);
  }
  installer.Variables().SetValue(L"InstallLog", Variant(std::wstring()));
  // Without a log name there is nothing to call unfinished.
  EXPECT_FALSE(installer.UnfinishedUnInstallLog());
}

namespace {

// The entries of a zip archive, read back through its central directory and inflated with zlib.
std::map<std::wstring, std::string> ReadZip(const std::wstring& path) {
  std::string zip = ReadBytes(path);
  // Little-endian readers over the archive bytes; at() throws on an offset past the end.
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(zip.at(at))) | uint32_t(uint8_t(zip.at(at + 1))) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The last end-of-central-directory signature; its offset 16 holds where the directory starts
  // and offset 10 the total number of entries.
  size_t end = zip.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos) throw std::runtime_error("no end of central directory");
  std::map<std::wstring, std::string> entries;
  size_t at = u32(end + 16);
  for (uint32_t n = u16(end + 10); n > 0; --n) {
    // Each central header gives flags at 8, method at 10, CRC at 16, packed size at 20, size at
    // 24, name length at 28 and the local header's offset at 42. The name starts at 46.
    if (u32(at) != 0x02014b50) throw std::runtime_error("bad central header");
    uint32_t flags = u16(at + 8), method = u16(at + 10), crc = u32(at + 16), packed = u32(at + 20),
             size = u32(at + 24), nameLength = u16(at + 28), local = u32(at + 42);
    std::string name = zip.substr(at + 46, nameLength);
    // Steps past the name, the extra field and the comment, whose lengths are at 28, 30 and 32.
    at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    // Flag 0x800 marks a UTF-8 name; only deflated entries with it are accepted, so PackLogs must
    // write both.
    if (method != Z_DEFLATED || !(flags & 0x800)) throw std::runtime_error("not deflated UTF-8: " + name);
    // The data follows the 30-byte local header and its own name and extra field, whose lengths at
    // 26 and 28 may differ from the central ones.
    size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    std::string out(size, '\0');
    z_stream z{};
    // Negative window bits make zlib read raw deflate data without a zlib header, as zip entries
    // store it.
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(zip.data() + data);
    z.avail_in = packed;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = size;
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // The entry must inflate to its end and match the CRC-32 from the central directory.
    if (rc != Z_STREAM_END || crc32(0, reinterpret_cast<const Bytef*>(out.data()), size) != crc)
      throw std::runtime_error("bad data: " + name);
    entries[FromUtf8(name)] = out;
  }
  return entries;
}

}  // namespace

TEST(PackLogs, ArchivesThisPackagesRunLogsOnly) {
  test::TestFolder folder;
  LogInstaller installer(folder, {});
  installer.InitLog();
  installer.Log(L"this run");
  std::wstring middle = installer.MiddleOfLogName();
  std::wstring own = fs::path(installer.LogFileName()).filename().wstring();
  std::string big(200000, 'x');
  // Both names must be archived: the match on the package stem ignores case, and the 200000-byte
  // entry shows real compression.
  std::map<std::wstring, std::string> expected = {
      {L"Package.v2" + middle + L"23.01.01 00.00.00).log", "older run"},
      {L"PACKAGE.V2" + middle + L"x).LOG", big},
  };
  for (const auto& [name, content] : expected) WriteBytes(installer.temp + L"\\" + name, content);
  // Other products' logs, and other computers' (a shared folder), are not this package's to hand out.
  WriteBytes(installer.temp + L"\\Other" + middle + L"23.01.01 00.00.00).log", "other product");
  WriteBytes(installer.temp + L"\\Ünïcode" + middle + L"x).log", "other product");
  WriteBytes(installer.temp + L"\\Package.v2 on OTHER-PC (23.01.01 00.00.00).log", "other computer");
  // Unrelated names, a .txt with the right stem, and a matching log in a subfolder are not taken
  // either.
  WriteBytes(installer.temp + L"\\unrelated.log", "no");
  WriteBytes(installer.temp + L"\\Package.v2" + middle + L"1).txt", "no");
  WriteBytes(installer.temp + L"\\sub\\Deep" + middle + L"1).log", "no");

  installer.PackLogs(folder / L"logs.zip");
  installer.Log(L"after packing");  // the log is released: nothing more is written

  auto entries = ReadZip(folder / L"logs.zip");
  // The run's own log joins the expected entries with its content as packed.
  expected[own] = ReadBytes(installer.temp + L"\\" + own);
  EXPECT_EQ(entries, expected);
  // Packing releases the run log, so it has no file name afterwards.
  EXPECT_EQ(installer.LogFileName(), L"");
  EXPECT_EQ(Utf16BytesToWide(reinterpret_cast<const uint8_t*>(expected[own].data()) + 2, expected[own].size() - 2),
            L"14:07:09: this run\r\n");
  EXPECT_LT(fs::file_size(folder / L"logs.zip"), 10000u);  // deflated

  // Errors are swallowed: an archive that cannot be created is simply not there.
  installer.PackLogs(folder / L"logs.zip\\inside.zip");
  EXPECT_FALSE(fs::exists(fs::path(folder / L"logs.zip\\inside.zip")));
}

namespace {

// A restart manager that reports one application holding the file until it is asked to close it.
class HolderApi : public platform::IRestartManagerApi {
 public:
  // An open handle on the held file; Shutdown releases it so the file can be deleted.
  std::unique_ptr<ItlFileHandle> holder;
  std::vector<std::wstring> registered;
  bool Available() const override { return true; }
  uint32_t StartSession(uint32_t& session, const std::wstring&) override {
    // Each session gets a new number.
    session = ++sessions;
    return 0;
  }
  uint32_t RegisterFile(uint32_t, const std::wstring& file) override {
    registered.push_back(file);
    return 0;
  }
  uint32_t GetList(uint32_t, size_t, std::vector<Application>& apps) override {
    apps.clear();
    if (holder) apps.push_back({42, L"holder"});
    return 0;
  }
  uint32_t Shutdown(uint32_t, uint32_t) override {
    holder.reset();
    return 0;
  }
  uint32_t Restart(uint32_t) override { return 0; }
  uint32_t EndSession(uint32_t) override { return 0; }
  uint32_t sessions = 0;
};

// Fixed details for the one process the fake reports.
class HolderInfo : public platform::ItlProcessInfo {
 public:
  uint32_t GetId() const override { return 42; }
  std::wstring GetName() const override { return L"holder"; }
  std::wstring GetPath() const override { return L"C:\\holder\\holder.exe"; }
  void* GetIcon() const override { return nullptr; }
  bool GetIsCritical() const override { return false; }
};

}  // namespace

TEST(SafeDelete, FoldersAndHeldFiles) {
  test::TestFolder folder;
  LogInstaller installer(folder, {});
  auto api = std::make_shared<HolderApi>();
  installer.SetRestartManager(std::make_shared<platform::TtlRestartManager>(
      api, [](uint32_t, const std::wstring&) { return std::make_shared<HolderInfo>(); }));

  std::wstring product = folder / L"product";
  WriteBytes(product + L"\\a.txt", "a");
  WriteBytes(product + L"\\bin\\b.dll", "b");
  WriteBytes(product + L"\\bin\\deep\\held.dat", "held");
  fs::create_directories(fs::path(product + L"\\empty"));
  // The handle keeps held.dat in use until the restart manager's Shutdown releases it.
  api->holder = FileSystem().Open(product + L"\\bin\\deep\\held.dat", TtlFileDisposition::fdOpenExisting,
                                   TtlFileAccess::faRead);

  installer.SafeDeleteDir(product);
  // The whole tree is gone, the empty folder and the held file included.
  EXPECT_FALSE(fs::exists(fs::path(product)));
  EXPECT_FALSE(api->holder);  // the holder was asked to close
  // The held file was registered with the restart manager, which is how its holder was found.
  EXPECT_NE(std::find(api->registered.begin(), api->registered.end(), product + L"\\bin\\deep\\held.dat"),
            api->registered.end());

  // Nothing there: nothing happens and nothing fails.
  installer.SafeDeleteDir(product);
  installer.SafeDeleteDir(L"");
  installer.SafeDeleteFile(product + L"\\gone.txt");
}

TEST(SafeDelete, LeftoverRemovalScript) {
  test::TestFolder folder;
  LogInstaller installer(folder, {});
  // SetupPath names the product's folder; a script beside it with that name and .bat is removed,
  // and the folder itself is kept.
  installer.Variables().SetValue(L"SetupPath", Variant(folder / L"{P}"));
  WriteBytes(folder / L"{P}.bat", "@echo off");
  WriteBytes(folder / L"{P}\\keep.txt", "kept");
  installer.CleanUpUselessTasks();
  EXPECT_FALSE(fs::exists(fs::path(folder / L"{P}.bat")));
  EXPECT_TRUE(fs::exists(fs::path(folder / L"{P}\\keep.txt")));
  installer.CleanUpUselessTasks();  // already gone

  // Without the product's folder nothing named ".bat" in the current folder is touched.
  installer.Variables().SetValue(L"SetupPath", Variant(std::wstring()));
  installer.CleanUpUselessTasks();
}

TEST(CleanUp, RemovesTheProductsLeftovers) {
  class InstalledProduct : public LogInstaller {
   public:
    using LogInstaller::LogInstaller;
    TSetupInfo installed;
    std::wstring regPath;

   protected:
    TSetupInfo InstalledInfo() override { return installed; }
    std::wstring RegPath() override { return regPath; }
  };
  test::TestFolder folder;
  InstalledProduct installer(folder, {L"/SilentInstall", L"/CleanUp"});
  // A new GUID per run keeps these registry names apart from any other run's.
  std::wstring productId = NewGuidText(), runOnce = L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  installer.installed.ID[0] = 1;
  installer.installed.Path = folder / L"Program Files\\Product";
  installer.regPath = L"HKEY_CURRENT_USER\\Software\\FerryTests\\" + productId;
  installer.Variables().SetValue(L"ProductID", Variant(productId));
  installer.Variables().SetValue(L"SetupPath", Variant(folder / (L"Installer\\" + productId)));
  WriteBytes(installer.installed.Path + L"\\bin\\app.exe", "app");
  WriteBytes(folder / (L"Installer\\" + productId + L"\\UnInstall.log"), "log");
  // The RunOnce value named after the product ID goes; one whose name only starts with it stays.
  platform::WriteRegistry(runOnce, productId, L"setup.exe -Continue=1");
  platform::WriteRegistry(runOnce, productId + L"-other", L"kept");
  // A subkey under regPath shows the product's key is removed with everything below it.
  platform::WriteRegistry(installer.regPath + L"\\Sub", L"Value", 1);

  installer.CleanUp();
  // CleanUp sets Finished to a true value when it is done.
  EXPECT_TRUE(ToBoolean(installer.Variables().GetText(L"Finished")));
  EXPECT_FALSE(fs::exists(fs::path(installer.installed.Path)));
  EXPECT_FALSE(fs::exists(fs::path(folder / (L"Installer\\" + productId))));
  EXPECT_FALSE(platform::RegistryExists(runOnce, productId));
  EXPECT_TRUE(platform::RegistryExists(runOnce, productId + L"-other"));
  EXPECT_FALSE(platform::RegistryExists(installer.regPath, L""));
  platform::RemoveRegistry(runOnce, productId + L"-other");
  platform::RemoveRegistry(L"HKEY_CURRENT_USER\\Software\\FerryTests", L"");

  // Without a product ID the RunOnce key itself is left alone; nothing there is no failure.
  platform::WriteRegistry(runOnce, productId, L"x");
  installer.Variables().SetValue(L"ProductID", Variant(std::wstring()));
  // An empty installed record leaves no product folder to remove.
  installer.installed = {};
  installer.CleanUp();
  EXPECT_TRUE(platform::RegistryExists(runOnce, productId));
  platform::RemoveRegistry(runOnce, productId);
}

TEST(SafeDelete, NeverRemovesAWholeDrive) {
  struct Case {
    std::wstring folder;
    bool root;
  } cases[] = {
      {L"C:\\", true},          {L"C:", true},         {L"d:/", true},
      {L"\\\\server\\share", true}, {L"\\\\server\\share\\", true}, {L"\\\\?\\C:\\", true},
      {L"", true},              {L"C:\\Product", false}, {L"\\\\server\\share\\Product", false},
  };
  // Drive roots in either slash form, bare drives, share roots with or without the backslash, an
  // extended-length drive root and empty text count as roots; folders below them do not.
  for (const auto& c : cases) EXPECT_EQ(IsRootFolder(c.folder), c.root) << ToUtf8(c.folder);
}
