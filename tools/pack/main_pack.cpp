// ferry-pack: builds a setup program from a project file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "engine/registry.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "package/external_data.h"
#include "package/image_options.h"
#include "tools/pack/code_signing.h"
#include "tools/pack/pack_builder.h"
#include "tools/pack/project.h"
#include "tools/pack/winget_manifest.h"
#ifdef _WIN32
#include "installer/engine_services.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/system.h"
#else
#include "operations/operations.h"
#endif

using namespace ferry;
using ferry::pack::WingetManifestSet;

namespace {

#ifdef _WIN32
constexpr wchar_t c_PathSeparator[] = L"\\";
#else
constexpr wchar_t c_PathSeparator[] = L"/";
#endif

constexpr char c_Usage[] =
    "Usage: ferry-pack PROJECT [-o OUTPUT] [-D Name=Value]... [--password-file FILE] [--strict] [--quiet]\n"
    "                  [--winget-manifest DIR] [--setup FILE] [--external-data FILE]...\n"
    "                  [--sign PFX [--sign-password-file FILE] [--timestamp URL] [--sign-description TEXT]]\n"
    "\n"
    "Builds a setup program from the project file PROJECT.\n"
    "  -o OUTPUT             the setup file to write (default: the project's Output)\n"
    "  -D Name=Value         sets a project variable, overriding the project file\n"
    "  --password-file FILE  protects the package with the password in the first line of FILE;\n"
    "                        without it the environment variable FERRY_PASSWORD is used when set\n"
    "  --strict              warnings are errors\n"
    "  --setup FILE          the setup program to append the package to (default: setup.exe beside\n"
    "                        ferry-pack)\n"
    "  --quiet               no progress output\n"
    "  --winget-manifest DIR also writes the winget manifests of the setup (version, default locale,\n"
    "                        installer) into DIR; the download address comes from the variable\n"
    "                        InstallerUrl, the others are described in docs/command-line.md\n"
    "  --external-data FILE  lets the setup accept FILE as -ExternalData=FILE (its SHA-256 hash is\n"
    "                        recorded in the setup); may be given more than once\n"
    "  --sign PFX            signs the setup (Authenticode, SHA-256) with the certificate and key in\n"
    "                        the PKCS #12 file PFX, through osslsigncode, and verifies the signature\n"
    "  --sign-password-file FILE  the key's password, in the first line of FILE; without it the\n"
    "                        environment variable FERRY_SIGN_PASSWORD is used when set\n"
    "  --timestamp URL       has the signature time-stamped by the RFC 3161 server at URL\n"
    "  --sign-description TEXT  the name Windows shows for the signed program\n"
    "  --help                this text\n";

void Print(FILE* to, const std::wstring& text) {
  std::string bytes = ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), to);
  std::fflush(to);
}

// The operation kinds talk to the console while compiling; only their warnings matter here.
class TPackConsole : public IConsoleSink {
 public:
  bool Available() override { return true; }
  void SetAttribute(int attribute) override { FAttribute = attribute; }
  void Write(std::wstring_view text) override {
    if (FAttribute == ConsoleAttribute(TMessageType::mtWarning) ||
        FAttribute == ConsoleAttribute(TMessageType::mtError))
      Print(stderr, std::wstring(text));
  }

 private:
  int FAttribute = 0;
};

std::optional<std::wstring> EnvironmentPassword(const char* name = "FERRY_PASSWORD") {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(FromUtf8(name).c_str());
  if (value) return std::wstring(value);
#else
  const char* value = std::getenv(name);
  if (value) return FromUtf8(value);
#endif
  return std::nullopt;
}

bool IsTerminal(FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

// One line, rewritten in place every half second, while the setup file grows.
class TProgressLine {
 public:
  ~TProgressLine() { Stop(); }
  void Start(const std::wstring& file) {
    FFile = file;
    FStart = std::chrono::steady_clock::now();
    FThread = std::thread([this] { Run(); });
  }
  void Stop() {
    if (!FThread.joinable()) return;
    {
      std::lock_guard guard(FLock);
      FDone = true;
    }
    FWake.notify_all();
    FThread.join();
    Print(stdout, L"\r" + std::wstring(FWidth, L' ') + L"\r");
  }

 private:
  void Run() {
    std::unique_lock guard(FLock);
    while (!FWake.wait_for(guard, std::chrono::milliseconds(500), [this] { return FDone; })) {
      std::error_code ec;
#ifdef _WIN32
      auto size = std::filesystem::file_size(std::filesystem::path(FFile), ec);
#else
      auto size = std::filesystem::file_size(std::filesystem::path(ToUtf8(FFile)), ec);
#endif
      if (ec) continue;
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
      wchar_t line[96];
      std::swprintf(line, 96, L"\rCompressing: %.1f MB written, %.1f MB/s, %.0f s ",
                    static_cast<double>(size) / 1048576.0, seconds > 0 ? size / 1048576.0 / seconds : 0.0, seconds);
      FWidth = std::max(FWidth, std::wcslen(line));
      Print(stdout, line);
    }
  }

  std::wstring FFile;
  std::chrono::steady_clock::time_point FStart;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FDone = false;
  size_t FWidth = 0;
};

// The first line of the file; the password itself is never repeated in a message.
std::wstring PasswordFromFile(const std::wstring& given) {
  std::wstring path = FileSystem().FullPath(given);
  if (!FileSystem().FileExists(path)) throw Error(Format(L"The password file \"%s\" does not exist.", {path}));
  std::string bytes = pack::ReadBytes(path);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  size_t end = bytes.find_first_of("\r\n");
  if (end != std::string::npos) bytes.resize(end);
  if (bytes.empty()) throw Error(Format(L"The password file \"%s\" holds no password in its first line.", {path}));
  return FromUtf8(bytes);
}

std::wstring SetupProgramPath() {
#ifdef _WIN32
  std::wstring self = platform::ModulePath();
#else
  std::wstring self = ProgramPath();
#endif
  size_t slash = self.find_last_of(L"\\/");
  std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : self.substr(0, slash);
#ifdef _WIN32
  return folder + L"\\setup.exe";
#else
  return folder + L"/setup.exe";
#endif
}

std::wstring Megabytes(int64_t bytes) {
  wchar_t buffer[32];
  if (bytes < 1024 * 1024) std::swprintf(buffer, 32, L"%.1f KB", static_cast<double>(bytes) / 1024.0);
  else std::swprintf(buffer, 32, L"%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buffer;
}

struct TArguments {
  std::wstring Project, Output, PasswordFile, WingetFolder, Setup;
  std::wstring Sign, SignPasswordFile, Timestamp, SignDescription;
  std::vector<std::wstring> ExternalData;
  std::vector<uint8_t> Seed;
  std::vector<std::pair<std::wstring, std::wstring>> Defines;
  bool Quiet = false;
  bool Strict = false;
  bool Help = false;
};

TArguments ParseArguments(const std::vector<std::wstring>& args) {
  TArguments result;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    auto value = [&](const wchar_t* option) -> std::wstring {
      if (i + 1 >= args.size()) throw Error(Format(L"The option %s needs a value.", {option}));
      return args[++i];
    };
    if (a == L"--help" || a == L"-h" || a == L"/?") {
      result.Help = true;
    } else if (a == L"--quiet" || a == L"-q") {
      result.Quiet = true;
    } else if (a == L"--strict") {
      result.Strict = true;
    } else if (a == L"-o" || a == L"--output") {
      result.Output = value(L"-o");
    } else if (a == L"--winget-manifest") {
      result.WingetFolder = value(L"--winget-manifest");
    } else if (a == L"--password-file") {
      result.PasswordFile = value(L"--password-file");
    } else if (a == L"--setup") {
      result.Setup = value(L"--setup");
    } else if (a == L"--sign") {
      result.Sign = value(L"--sign");
    } else if (a == L"--sign-password-file") {
      result.SignPasswordFile = value(L"--sign-password-file");
    } else if (a == L"--timestamp") {
      result.Timestamp = value(L"--timestamp");
    } else if (a == L"--sign-description") {
      result.SignDescription = value(L"--sign-description");
    } else if (a == L"--external-data") {
      result.ExternalData.push_back(value(L"--external-data"));
    } else if (a == L"--sign-password" || a.rfind(L"--sign-password=", 0) == 0) {
      throw Error(L"A key password is never given on the command line; use --sign-password-file FILE or the "
                  L"environment variable FERRY_SIGN_PASSWORD.");
    } else if (a == L"--test-seed") {
      // Not in the usage: a protected package made with it has a predictable salt. The tests use it
      // to show that two builders write the same bytes.
      std::wstring hex = value(L"--test-seed");
      if (hex.size() != 64 || hex.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos)
        throw Error(L"The option --test-seed needs 64 hexadecimal digits.");
      for (size_t k = 0; k < hex.size(); k += 2)
        result.Seed.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    } else if (a == L"--password" || a.rfind(L"--password=", 0) == 0) {
      // Said without echoing what followed: that would be the password.
      throw Error(L"A password is never given on the command line; use --password-file FILE or the environment "
                  L"variable FERRY_PASSWORD.");
    } else if (a.rfind(L"-D", 0) == 0) {
      std::wstring definition = a.size() > 2 ? a.substr(2) : value(L"-D");
      size_t eq = definition.find(L'=');
      if (eq == std::wstring::npos || eq == 0)
        throw Error(Format(L"The option -D needs Name=Value, not \"%s\".", {definition}));
      result.Defines.emplace_back(definition.substr(0, eq), definition.substr(eq + 1));
    } else if (!a.empty() && a[0] == L'-') {
      throw Error(Format(L"Unknown option \"%s\".", {a}));
    } else if (result.Project.empty()) {
      result.Project = a;
    } else {
      throw Error(Format(L"Only one project can be built at a time; \"%s\" is one too many.", {a}));
    }
  }
  if (result.Sign.empty() && !(result.SignPasswordFile.empty() && result.Timestamp.empty() && result.SignDescription.empty()))
    throw Error(L"--sign-password-file, --timestamp and --sign-description belong to --sign PFX, which is missing.");
  return result;
}

int Run(const std::vector<std::wstring>& args) {
  TArguments arguments = ParseArguments(args);
  if (arguments.Help) {
    std::fputs(c_Usage, stdout);
    return 0;
  }
  // Like every other fault of the command line: exit code 1.
  if (arguments.Project.empty()) {
    std::fputs(c_Usage, stderr);
    return 1;
  }
  std::vector<std::wstring> warnings;
  std::wstring password;
  if (!arguments.PasswordFile.empty()) {
    password = PasswordFromFile(arguments.PasswordFile);
  } else if (std::optional<std::wstring> fromEnvironment = EnvironmentPassword()) {
    password = *fromEnvironment;
    if (password.empty())
      warnings.push_back(L"ferry-pack: warning: FERRY_PASSWORD is set but empty; the package is not protected.");
  }

  // Signing: what can fail before a build fails before it.
  std::wstring signingTool;
  pack::TSignOptions signing;
  if (!arguments.Sign.empty()) {
    signing.Certificate = FileSystem().FullPath(arguments.Sign);
    if (!FileSystem().FileExists(signing.Certificate))
      throw Error(Format(L"The certificate file \"%s\" given with --sign does not exist.", {signing.Certificate}));
    if (!arguments.SignPasswordFile.empty()) signing.Password = PasswordFromFile(arguments.SignPasswordFile);
    else if (std::optional<std::wstring> fromEnvironment = EnvironmentPassword("FERRY_SIGN_PASSWORD"))
      signing.Password = *fromEnvironment;
    signing.TimestampUrl = arguments.Timestamp;
    signing.Description = arguments.SignDescription;
    signingTool = pack::SigningTool();
  }

  bool showProgress = !arguments.Quiet && IsTerminal(stdout);
  pack::TCompileOptions options;
  options.Defines = arguments.Defines;
  auto lastShown = std::chrono::steady_clock::now();
  if (showProgress)
    options.FileGathered = [&](int files) {
      auto now = std::chrono::steady_clock::now();
      if (now - lastShown < std::chrono::milliseconds(200)) return;
      lastShown = now;
      Print(stdout, Format(L"\rGathering files: %d ", {files}));
    };
  pack::TCompiledProject project = pack::CompileProject(arguments.Project, options);
  if (showProgress) Print(stdout, L"\r                              \r");
  warnings.insert(warnings.end(), project.Warnings.begin(), project.Warnings.end());

  // Outside package files the setup will accept: their hashes go into the header, which the setup's
  // signature covers and which it reads without a password.
  if (!arguments.ExternalData.empty()) {
    std::vector<std::wstring> hashes;
    auto existing = std::find_if(project.HeaderVariables.begin(), project.HeaderVariables.end(),
                                 [](const auto& v) { return SameText(v.first, c_ExternalDataHashVariable); });
    if (existing != project.HeaderVariables.end()) hashes = ParseHashList(existing->second);
    for (const std::wstring& given : arguments.ExternalData) {
      std::wstring path = FileSystem().FullPath(given);
      if (!FileSystem().FileExists(path))
        throw Error(Format(L"The package file \"%s\" given with --external-data does not exist.", {path}));
      ItlStreamPtr file = TtlStream::Create(path, ssLoader, c_ToggleSize);
      hashes.push_back(Sha256OfStream(*file));
    }
    if (existing != project.HeaderVariables.end()) existing->second = JoinHashList(hashes);
    else project.HeaderVariables.emplace_back(c_ExternalDataHashVariable, JoinHashList(hashes));
  }


  TVariableList allVariables = project.HeaderVariables;
  allVariables.insert(allVariables.end(), project.ProjectVariables.begin(), project.ProjectVariables.end());
  TImageOptions imageOptions;
  for (const auto& [name, text] : allVariables)
    if (SameText(name, L"RequireSignature")) imageOptions.RequireSignature = ToBoolean(text);
  if (imageOptions.RequireSignature && arguments.Sign.empty())
    warnings.push_back(L"ferry-pack: warning: RequireSignature is set but --sign is not given: the setup refuses to "
                       L"run until it is signed.");
  std::wstring manifestFolder;
  if (!arguments.WingetFolder.empty()) {
    // Checked before packing: a manifest that can't be written should not cost a build.
    WingetManifestSet(allVariables, "");
    manifestFolder = FileSystem().FullPath(arguments.WingetFolder);
  }

  std::wstring output = arguments.Output.empty() ? project.Output : FileSystem().FullPath(arguments.Output);
  if (output.empty()) throw Error(L"No output file: give -o OUTPUT or Output in the project.");

  std::wstring setupPath = arguments.Setup.empty() ? SetupProgramPath() : FileSystem().FullPath(arguments.Setup);
  if (!FileSystem().FileExists(setupPath))
    throw Error(arguments.Setup.empty()
                    ? Format(L"The setup program \"%s\" is missing; it belongs beside ferry-pack.", {setupPath})
                    : Format(L"The setup program \"%s\" given with --setup does not exist.", {setupPath}));
  std::string image = pack::ReadBytes(setupPath);
  WriteImageOptions(image, imageOptions);

  for (const std::wstring& w : warnings) Print(stderr, w + L"\n");
  if (arguments.Strict && !warnings.empty())
    throw Error(Format(L"%d warnings, which --strict makes errors; no setup was written.", {static_cast<int>(warnings.size())}));

  if (!arguments.Quiet)
    Print(stdout, Format(L"Packing %d files, %d operations, %s of script%s ...\n",
                         {project.Files, project.Records, Megabytes(project.Script->Get_Size()),
                          password.empty() ? std::wstring() : std::wstring(L", password-protected")}));
  if (!arguments.Quiet)
    for (const auto& [name, value] : project.DesignTimeVariables)
      Print(stdout, Format(L"Set at build time: %s = \"%s\"\n", {name, value}));
  TProgressLine progress;
  std::vector<std::wstring> signingNotes;
  pack::TBuildResult result = pack::WritePackage(
      project, image, output, password,
      [&](const std::wstring& file) {
        if (showProgress) progress.Start(file);
      },
      [&](const std::wstring& file) {
        progress.Stop();
        if (signingTool.empty()) return;
        if (!arguments.Quiet) Print(stdout, Format(L"Signing with %s ...\n", {signing.Certificate}));
        signingNotes = pack::SignSetupFile(signingTool, file, signing);
      },
      arguments.Seed);
  progress.Stop();
  if (!signingTool.empty()) {
    if (signing.TimestampUrl.empty())
      signingNotes.push_back(L"ferry-pack: note: signed without a time stamp (no --timestamp URL): Windows stops "
                             L"accepting the signature when the certificate expires.");
    for (const std::wstring& note : signingNotes) Print(stderr, note + L"\n");
  }
  if (!manifestFolder.empty()) {
    FileSystem().ForceDirectories(manifestFolder);
    for (const pack::TManifestFile& manifest : WingetManifestSet(allVariables, pack::ReadBytes(output))) {
      std::wstring manifestFile = manifestFolder + c_PathSeparator + manifest.Name;
      ItlStreamPtr file = TtlStream::Create(manifestFile, ssPersistent);
      file->Set_Size(0);
      file->WriteStrBuf(manifest.Text);
      if (!arguments.Quiet) Print(stdout, Format(L"Wrote the winget manifest %s.\n", {manifestFile}));
    }
  }
  if (!arguments.Quiet) {
    int ratio = result.Unpacked > 0 ? static_cast<int>(result.Stored * 100 / result.Unpacked) : 100;
    Print(stdout, Format(L"Wrote %s: %s packed into %s (%d%%), setup file %s.\n",
                         {output, Megabytes(result.Unpacked), Megabytes(result.Stored), ratio,
                          Megabytes(result.FileSize)}));
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv, argv + argc);
  platform::InstallFileSystem();
  platform::InstallCodePage();
#else
int main(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(FromUtf8(argv[i]));
#endif
  SetProcessArguments(args);
  SetConsoleSink(std::make_shared<TPackConsole>());
  try {
#ifdef _WIN32
    StartEngine();
#else
    RegisterAllOperations();
#endif
    return Run(args);
  } catch (const Error& e) {
    Print(stderr, L"ferry-pack: " + e.Message() + L"\n");
  } catch (const std::exception& e) {
    Print(stderr, L"ferry-pack: " + FromUtf8(e.what()) + L"\n");
  }
  return 1;
}
