/*
 * Drives TInstaller::RunSequence through a subclass whose package steps are scripted, and checks
 * the exit code, the console text, the run log and the order of the steps each run reaches.
 * RunWith sends the console to a capturing sink and sets the given arguments behind a fixed
 * program path. It gives the controller a temporary folder of its own and lets the test replace
 * the log, loading and dispatch hooks before the run, then restores the previous sink. The cases
 * cover error severities, cancellation, the -RebootExitCode value, switch forms, setup titles, the
 * machine variables of the project store, password masking, and the signature check that comes
 * before the package is opened.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "platform/paths.h"
#include "test_folder.h"

using namespace ferry;

namespace {

// Collects every console write into text so a test can compare the output whole; SetAttribute does
// nothing, so only the characters written end up in the capture.
class CaptureSink : public IConsoleSink {
 public:
  bool Available() override { return true; }
  void SetAttribute(int) override {}
  void Write(std::wstring_view t) override { text += t; }
  std::wstring text;
};

// A controller whose package steps are scripted by the test.
class TestInstaller : public TInstaller {
 public:
  // By default the real run log, in a temporary folder of the test's own.
  std::function<void(TestInstaller&)> initLog = [](TestInstaller& self) { self.TInstaller::InitLog(); };
  // Runs after the "load" step is recorded; a test replaces it to throw or to set an exit code, as
  // if loading the package data had gone wrong.
  std::function<void(TestInstaller&)> initData = [](TestInstaller&) {};
  // Replaces the work of the chosen mode; it is empty by default, so a run with no setup goes from
  // loading straight to whatever RunSequence does after DispatchMode.
  std::function<void(TestInstaller&)> dispatch = [](TestInstaller&) {};
  // Returned by GetBlockApp whatever its flag; with a name in it, a major error leaves the exit
  // code unchanged (see OnErrorSeverities).
  std::vector<std::wstring> blocking;
  // Writes FExitCode directly, so a hook can give the run an earlier result such as an invalid
  // password or a log that could not be created.
  void SetExitCode(int code) { FExitCode = code; }
  std::wstring temp;
  platform::TSignatureCheck signature;  // the trust check's answer for the program itself (none)
  bool signatureRequired = false;
  std::vector<std::wstring> steps;      // the package steps reached, in order

 protected:
  // RunWith points this at a TestFolder, so the real run log lands in a folder that only this run
  // uses.
  std::wstring TempFolder() override { return temp; }
  void InitLog() override { initLog(*this); }
  // The step is recorded before the scripted answer is returned, so steps shows that the check ran
  // even when the run stops right there.
  platform::TSignatureCheck CheckOwnSignature() override {
    steps.push_back(L"signature");
    return signature;
  }
  bool SignatureRequired() override { return signatureRequired; }
  void OpenPackage() override { steps.push_back(L"open"); }
  void AcceptExternalData() override { steps.push_back(L"external"); }
  void InitData() override {
    steps.push_back(L"load");
    initData(*this);
  }
  // Always passes, so a run reaches DispatchMode unless an earlier step ends it.
  bool PreChecks() override { return true; }
  void DispatchMode() override { dispatch(*this); }
  std::vector<std::wstring> GetBlockApp(bool) override { return blocking; }
};

// Everything a test inspects after a run: the exit code, the captured console, the log lines and
// the package steps reached.
struct RunResult {
  int code;
  std::wstring console;
  std::vector<std::wstring> log;
  std::vector<std::wstring> steps;
};

// The program path is put first because SetProcessArguments takes the whole command line with the
// executable in front. setup runs after temp is set and before RunSequence, so it can replace any
// hook or field. The TestFolder outlives RunSequence, so LogLines can still read the run's log.
RunResult RunWith(std::vector<std::wstring> args, const std::function<void(TestInstaller&)>& setup = {}) {
  auto sink = std::make_shared<CaptureSink>();
  auto old = GetConsoleSink();
  SetConsoleSink(sink);
  args.insert(args.begin(), L"C:\\setup.exe");
  SetProcessArguments(args);
  test::TestFolder temp;
  TestInstaller installer;
  installer.temp = temp.Path();
  if (setup) setup(installer);
  int code = installer.RunSequence();
  SetConsoleSink(old);
  // The installer is still alive here, so its log lines and steps are read after the run has
  // ended.
  return {code, sink->text, installer.LogLines(), installer.steps};
}

// Looks for an exact, whole-line match, so a longer line that contains the text does not count.
bool Logged(const RunResult& r, const std::wstring& line) {
  return std::find(r.log.begin(), r.log.end(), line) != r.log.end();
}

}  // namespace

TEST(RunSequence, ExitCodes) {
  RunResult ok = RunWith({L"/SilentInstall"});
  EXPECT_EQ(ok.code, 0);
  EXPECT_TRUE(Logged(ok, L"Start"));
  EXPECT_TRUE(Logged(ok, L"Finish"));
  EXPECT_EQ(ok.log.back(), L"Exit with code: 0");

  // A dash prefix and lower case still name the switch; /simulatebug raises the sample error,
  // which is fatal, so the run stops before Finish is logged.
  RunResult bug = RunWith({L"-silentinstall", L"/simulatebug"});
  EXPECT_EQ(bug.code, c_ExitCodeFatalError);
  EXPECT_EQ(bug.console, L"<<This sample error. NO BUG!>>\r\n");
  EXPECT_FALSE(Logged(bug, L"Finish"));

  // -x and -X name the same switch, so giving both is refused as a duplicate even though the
  // values differ.
  RunResult dup = RunWith({L"/SilentInstall", L"-x=1", L"-X=2"});
  EXPECT_EQ(dup.code, c_ExitCodeFatalError);
  EXPECT_NE(dup.console.find(L"specified more than once"), std::wstring::npos);

  // An Error thrown during loading is reported as corrupted data; its own message is not what the
  // console shows.
  RunResult corrupt = RunWith({L"/SilentInstall"}, [](TestInstaller& i) {
    i.initData = [](TestInstaller&) { throw Error(L"bad block"); };
  });
  EXPECT_EQ(corrupt.code, c_ExitCodeFatalError);
  EXPECT_EQ(corrupt.console, L"The data is corrupted.\r\n");

  // An Error with an empty message ends the run without a word and with exit code 0, unlike the
  // corrupted-data case above.
  RunResult cancelled = RunWith({L"/SilentInstall"}, [](TestInstaller& i) {
    i.initData = [](TestInstaller&) { throw Error(L""); };
  });
  EXPECT_EQ(cancelled.code, 0);
  EXPECT_EQ(cancelled.console, L"");

  // An exit code set during loading is kept to the end, and the run stops before Finish.
  RunResult password = RunWith({L"/SilentInstall"}, [](TestInstaller& i) {
    i.initData = [](TestInstaller& self) { self.SetExitCode(c_ExitCodeError_InvalidPassword); };
  });
  EXPECT_EQ(password.code, c_ExitCodeError_InvalidPassword);
  EXPECT_FALSE(Logged(password, L"Finish"));

  RunResult noLog = RunWith({L"/SilentInstall"}, [](TestInstaller& i) {
    i.initLog = [](TestInstaller&) { throw Error(L"The log file cannot be created."); };
  });
  EXPECT_EQ(noLog.code, c_ExitCodeErrorLogInit);  // never overwritten by the fatal error that follows
}

// Every error is written to the console with a CRLF, whatever its severity; minor gives
// c_ExitCodeError, fatal gives c_ExitCodeFatalError unless the log could not be created.
TEST(RunSequence, OnErrorSeverities) {
  SetProcessArguments({L"C:\\setup.exe", L"/SilentInstall"});
  auto sink = std::make_shared<CaptureSink>();
  auto old = GetConsoleSink();
  SetConsoleSink(sink);

  TestInstaller minor;
  minor.OnError(L"minor", TInstallErrorType::etMinor);
  EXPECT_EQ(minor.ExitCode(), c_ExitCodeError);

  TestInstaller blocked;
  blocked.blocking = {L"notepad.exe"};
  blocked.OnError(L"major", TInstallErrorType::etMajor);
  EXPECT_EQ(blocked.ExitCode(), 0);  // applications lock files: left unchanged
  blocked.OnError(L"fatal", TInstallErrorType::etFatal);
  EXPECT_EQ(blocked.ExitCode(), c_ExitCodeFatalError);

  TestInstaller logless;
  logless.SetExitCode(c_ExitCodeErrorLogInit);
  logless.OnError(L"fatal", TInstallErrorType::etFatal);
  EXPECT_EQ(logless.ExitCode(), c_ExitCodeErrorLogInit);

  SetConsoleSink(old);
  EXPECT_EQ(sink->text, L"minor\r\nmajor\r\nfatal\r\nfatal\r\n");
}

// With no arguments at all, UserCancelled gives c_ExitCodeUserCancelled, whose value the final log
// line shows as 1602.
TEST(RunSequence, CancelledByTheUserEndsWith1602UnlessSomethingFailed) {
  RunResult cancelled =
      RunWith({}, [](TestInstaller& i) { i.dispatch = [](TestInstaller& self) { self.UserCancelled(); }; });
  EXPECT_EQ(cancelled.code, c_ExitCodeUserCancelled);
  EXPECT_EQ(cancelled.log.back(), L"Exit with code: 1602");

  // An error reported before the cancel wins: the run ends with c_ExitCodeError, not the cancel
  // code.
  RunResult failed = RunWith({L"/SilentInstall"}, [](TestInstaller& i) {
    i.dispatch = [](TestInstaller& self) {
      self.OnError(L"the rollback failed", TInstallErrorType::etMinor);
      self.UserCancelled();
    };
  });
  EXPECT_EQ(failed.code, c_ExitCodeError);
}

// The switch alone gives 3010; with a value, only plain decimal digits from 0 to 2147483647 are
// taken. For example, 2147483648 is one more than the largest int and is refused, as are a sign,
// hex, a space or nothing after the equals sign, all before DispatchMode runs.
TEST(RunSequence, RebootExitCodeValues) {
  const struct {
    const wchar_t* Arg;
    std::optional<int> Code;  // none: refused
  } cases[] = {{L"-RebootExitCode", 3010},         {L"/rebootexitcode=3010", 3010}, {L"-RebootExitCode=1641", 1641},
               {L"-RebootExitCode=0", 0},          {L"-RebootExitCode=2147483647", 2147483647},
               {L"-RebootExitCode=soon", {}},      {L"-RebootExitCode=", {}},       {L"-RebootExitCode=-5", {}},
               {L"-RebootExitCode=2147483648", {}}, {L"-RebootExitCode=30 10", {}}, {L"-RebootExitCode=0x10", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arg);
    std::optional<int> code;
    bool dispatched = false;
    RunResult r = RunWith({L"/SilentInstall", c.Arg}, [&](TestInstaller& i) {
      i.dispatch = [&](TestInstaller& self) {
        dispatched = true;
        code = self.RebootExitCode();
      };
    });
    if (c.Code) {
      EXPECT_EQ(r.code, 0);  // nothing asked for a reboot
      EXPECT_EQ(code, c.Code);
    } else {
      EXPECT_EQ(r.code, c_ExitCodeFatalError);
      EXPECT_FALSE(dispatched) << "refused before anything is done";
      EXPECT_NE(r.console.find(L"The value of -RebootExitCode is not an exit code"), std::wstring::npos) << r.console;
    }
  }
  // Without the switch at all the run is still accepted and ends with 0.
  EXPECT_EQ(RunWith({L"/SilentInstall"}).code, 0);
}

// A switch takes / or - in any case; a word with no prefix, or one with a value after "=", is not
// the switch.
TEST(RunModes, SwitchesInAnyForm) {
  struct Case {
    std::vector<std::wstring> args;
    bool silent, uninstall, help;
  } cases[] = {
      {{L"/SilentInstall"}, true, false, false},  {{L"-SILENTINSTALL"}, true, false, false},
      {{L"/silentuninstall"}, true, true, false}, {{L"-UnInstall"}, false, true, false},
      {{L"/?"}, false, false, true},              {{L"SilentInstall"}, false, false, false},
      {{L"-SilentInstall=1"}, false, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> args = c.args;
    args.insert(args.begin(), L"setup.exe");
    SetProcessArguments(args);
    EXPECT_EQ(IsSilent(), c.silent) << c.args[0];
    EXPECT_EQ(IsUnInstall(), c.uninstall) << c.args[0];
    EXPECT_EQ(IsHelp(), c.help) << c.args[0];
  }
}

// Setting one element of ID makes the info invalid until the fields below are filled in; Title
// keeps only the major version (2), while MidTitle gives major.minor.build (2.1.7).
TEST(SetupInfo, TitlesAndValidity) {
  TSetupInfo info;
  EXPECT_TRUE(info.IsValid());  // no ID: nothing to check
  info.ID[3] = 1;
  EXPECT_FALSE(info.IsValid());
  info.FileDesc.Product = L"Demo";
  info.FileDesc.Major = 2;
  info.FileDesc.Minor = 1;
  info.FileDesc.Build = 7;
  info.Path = L"C:\\Demo";
  EXPECT_TRUE(info.IsValid());
  EXPECT_EQ(info.Title(), L"Demo 2");
  EXPECT_EQ(info.MidTitle(), L"Demo 2.1.7");
}

// Read inside the loading hook, so the values are those the project store holds before the mode
// runs; WowRedirectionDisabled is still true after the run has ended.
TEST(RunSequence, MachineFactsAndFoldersReachTheProjectStore) {
  std::wstring system32, x64;
  RunWith({L"-SilentInstall"}, [&](TestInstaller& installer) {
    installer.initData = [&](TestInstaller& self) {
      system32 = self.Variables().Expand(L"$(System32)");
      x64 = self.Variables().GetText(L"X64");
    };
  });
  EXPECT_TRUE(HasSuffix(LowerCase(system32), L"\\syswow64")) << ToUtf8(system32);
  EXPECT_EQ(x64, L"True");
  EXPECT_TRUE(platform::WowRedirectionDisabled());
}

// The -SetupPassword value is replaced by eight asterisks in the console and in each log line,
// including messages reported through OnError and the text of an Error thrown during loading.
TEST(RunSequence, SetupPasswordShownNowhere) {
  RunResult r = RunWith({L"/SilentInstall", L"-SetupPassword=Hunter2!"}, [](TestInstaller& i) {
    i.initData = [](TestInstaller& self) {
      self.OnError(L"The password Hunter2! was refused", TInstallErrorType::etMajor);
      throw Error(L"bad block for Hunter2!");
    };
  });
  EXPECT_EQ(r.console, L"The password ******** was refused\r\nThe data is corrupted.\r\n");
  EXPECT_TRUE(Logged(r, L"Error message: \"The password ******** was refused\""));
  EXPECT_TRUE(Logged(r, L"Error message: \"bad block for ********\""));
  // Each log line is checked, not just the two error lines, so a copy of the value anywhere else
  // in the log would also fail.
  for (const auto& line : r.log) EXPECT_EQ(line.find(L"Hunter2"), std::wstring::npos) << ToUtf8(line);
}

// The program's signature is judged before the package is opened: a refused one ends the run with
// nothing of the package read (its start-up scenario included), a missing one only when required.
TEST(RunSequence, SignatureBeforeThePackage) {
  using platform::TSignatureStatus;
  // The order expected when nothing refuses: signature, then opening the package, external data,
  // loading.
  const std::vector<std::wstring> all = {L"signature", L"open", L"external", L"load"};
  const std::vector<std::wstring> refused = {L"signature"};
  struct Case {
    const char* name;
    TSignatureStatus status;
    bool required;
    int code;
    std::vector<std::wstring> steps;
    std::wstring reason;  // second line of the message; empty: no message
  } cases[] = {
      {"valid", TSignatureStatus::sgValid, false, 0, all, L""},
      {"valid, required", TSignatureStatus::sgValid, true, 0, all, L""},
      {"unsigned", TSignatureStatus::sgMissing, false, 0, all, L""},
      {"unsigned, required", TSignatureStatus::sgMissing, true, c_ExitCodeFatalError, refused,
       L"This setup program was built to run only when signed, and it carries no digital signature."},
      {"changed after signing", TSignatureStatus::sgInvalid, false, c_ExitCodeFatalError, refused,
       L"The file was changed after it was signed."},
      {"changed, required", TSignatureStatus::sgInvalid, true, c_ExitCodeFatalError, refused,
       L"The file was changed after it was signed."},
  };
  for (const Case& c : cases) {
    RunResult r = RunWith({L"/SilentInstall"}, [&](TestInstaller& i) {
      i.signature.Status = c.status;
      // Only an invalid signature carries a reason; the message's second line comes from it, while
      // a missing one that is required has its own fixed text.
      if (c.status == TSignatureStatus::sgInvalid) i.signature.Reason = L"The file was changed after it was signed.";
      i.signatureRequired = c.required;
    });
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.steps, c.steps) << c.name;
    if (c.reason.empty()) {
      EXPECT_EQ(r.console, L"") << c.name;
    } else {
      EXPECT_EQ(r.console, L"The digital signature of the installation package is not valid.\r\n" + c.reason + L"\r\n")
          << c.name;
    }
  }
}
