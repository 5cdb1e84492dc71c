// Commands, documents, waits and shell links against the real system: the arguments a started program
// receives, how its exit code and output count, and links read back through the shell.
#include "file_test_support.h"
#include "operations/product_services.h"
#include "operations/program_services.h"
#include "operations_test_support.h"
#include "platform/shell_link.h"
#include "platform/system.h"
#include "support/message_of.h"

namespace ferry::test {
namespace {

// Folder of the running test binary, cut at its last backslash or slash; with neither in the path,
// find_last_of gives npos and the whole path comes back.
std::wstring HelperFolder() {
  std::wstring self = platform::ModulePath();
  return self.substr(0, self.find_last_of(L"\\/"));
}
// The echo helper is expected beside the test binary; the fixture hands this path to scenarios as
// $(Echo).
std::wstring Echo() { return HelperFolder() + L"\\args_echo.exe"; }

// The run log as the operations write it.
class TLogLines : public IimProductServices {
 public:
  // Each append takes the lock so that concurrent Log calls cannot corrupt the vector; the tests
  // read Lines directly, and only after Run has returned.
  void Log(const std::wstring& text) override {
    std::lock_guard guard(FLock);
    Lines.push_back(text);
  }
  // Every logged text in arrival order; tests search it for exact lines rather than positions.
  std::vector<std::wstring> Lines;

 private:
  std::mutex FLock;
};

// Each test gets freshly registered kinds, a recording log, a root holding Echo and Out, and a
// folder of its own.
class ProgramOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kinds are registered before anything is compiled, and the log is installed as product
    // services, so the operations' log calls land in Lines.
    RegisterRealKinds();
    log = std::make_shared<TLogLines>();
    SetProductServices(log);
    root = NewRoot();
    // Echo names the helper and Out the file it writes its arguments into; scenarios refer to them
    // as $(Echo) and $(Out).
    root->SetValue(L"Echo", Variant(Echo()));
    root->SetValue(L"Out", Variant(folder / L"args.txt"));
  }
  void TearDown() override {
    // Clears the services installed in SetUp before the operations are released.
    SetProductServices(nullptr);
    ReleaseOperations();
  }
  std::vector<std::wstring> Run(const std::wstring& text, bool silent = true) {
    // Each call compiles the text against root and plays it forward into a new undo log with a new
    // fake controller; the result is the list of errors, empty when every operation succeeded.
    undo = TtlStream::Create();
    controller = std::make_unique<TFakeController>();
    controller->Silent = silent;
    return Play(root, Compile(text, root), undo, true, controller.get());
  }
  // Plays the undo log of the last Run backward, with no further undo log and no controller.
  std::vector<std::wstring> Undo() { return Play(root, undo, nullptr, false); }
  // One line per received argument; in the expectations, the first two parameters (the output file
  // and the exit code) never appear among them.
  std::vector<std::wstring> Received() { return Split(FromUtf8(ReadFile(folder / L"args.txt")), L"\n"); }

  // The folder that holds args.txt and the link folders of the shortcut test.
  TTestFolder folder{L"programs"};
  std::shared_ptr<TLogLines> log;
  std::shared_ptr<TOperationInfo> root;
  ItlStreamPtr undo;
  std::unique_ptr<TFakeController> controller;
};

// No shell sees the parameters: what the author quotes is one argument, and &, %, ^ and | stay text.
TEST_F(ProgramOps, TheProgramReceivesExactlyTheArgumentsWritten) {
  // Parameters are single-quoted so their double quotes reach the operation; "C:\trail\\" ends in
  // a doubled backslash before its closing quote, which the program receives as one backslash.
  ASSERT_EQ(Run(L"Cmd : {Target : \"$(Echo)\" Wait : \"True\" "
                L"Parameters : '\"$(Out)\" 0 \"a b\" \"say \\\"hi\\\"\" & %PATH% ^| \"C:\\trail\\\\\" \u00E9t\u00E9'}"),
            std::vector<std::wstring>{});
  // The quoted "a b" stays one argument, \"hi\" arrives as plain quotes, and &, %PATH% and ^|
  // arrive unchanged, caret included, so no shell expanded them.
  EXPECT_EQ(Received(), (std::vector<std::wstring>{L"a b", L"say \"hi\"", L"&", L"%PATH%", L"^|", L"C:\\trail\\",
                                                  L"\u00E9t\u00E9"}));
  // A hidden program's output goes to the run log.
  EXPECT_NE(std::find(log->Lines.begin(), log->Lines.end(), L"  > to the output"), log->Lines.end());
  // Both streams are checked, so error output must reach the log as well as standard output.
  EXPECT_NE(std::find(log->Lines.begin(), log->Lines.end(), L"  > to the error output"), log->Lines.end());
}

// Reading the table: a waited run fails on a nonzero code unless Name takes the code into a
// variable; Wait False never fails; no Wait still fails later as a background task; Name alone
// stores the code; a visible run does not fail.
TEST_F(ProgramOps, ExitCodesFailOnlyWhereNobodyAsksForThem) {
  struct Case {
    std::wstring props;
    std::vector<std::wstring> errors;
    std::wstring variable;  // its value afterwards, where the case names one
  } cases[] = {
      {L"Wait : \"True\" Parameters : '\"$(Out)\" 3'", {L"Failed to execute with code 3."}, L""},
      {L"Wait : \"True\" Name : \"Code\" Parameters : '\"$(Out)\" 3'", {}, L"3"},
      {L"Wait : \"False\" Parameters : '\"$(Out)\" 3'", {}, L""},
      {L"Parameters : '\"$(Out)\" 5'", {L"Failed to execute with code 5."}, L""},  // lazy: a background task
      {L"Name : \"Code\" Parameters : '\"$(Out)\" 7'", {}, L"7"},
      {L"Wait : \"True\" Hidden : \"False\" Parameters : '\"$(Out)\" 3'", {}, L""},  // visible: not run silently
  };
  for (const auto& c : cases) {
    // Code is reset before every case so that a value left by an earlier case cannot pass the
    // check.
    root->SetValue(L"Code", Variant(L"none"));
    auto errors = Run(L"Cmd : {Target : \"$(Echo)\" " + c.props + L"}");
    // Each expected error is matched as a substring and in order, so text such as the path around
    // the message does not matter.
    ASSERT_EQ(errors.size(), c.errors.size()) << ToUtf8(c.props);
    for (size_t i = 0; i < errors.size(); ++i)
      EXPECT_NE(errors[i].find(c.errors[i]), std::wstring::npos) << ToUtf8(errors[i]);
    // Cases with an empty variable skip the check, so Code may hold anything afterwards there.
    if (!c.variable.empty()) {
      EXPECT_EQ(root->GetValue(L"Code").ToString(), c.variable) << ToUtf8(c.props);
    }
  }
}

TEST_F(ProgramOps, ABareProgramNameRunsFromTheSetupFolder) {
  // With SetupPath set to the helper folder, a target with no folder part is found there.
  root->SetValue(L"SetupPath", Variant(HelperFolder()));
  ASSERT_EQ(Run(L"Cmd : {Target : \"args_echo.exe\" Wait : \"True\" Parameters : '\"$(Out)\" 0 here'}"),
            std::vector<std::wstring>{});
  // Out and 0 are taken as the output file and exit code, so "here" is the first received line.
  EXPECT_EQ(Received().front(), L"here");
}

TEST_F(ProgramOps, ProgramsThatCannotRunFailClearly) {
  // A missing program gives one error quoting its full path and carrying the system error number.
  auto missing = Run(L"Cmd : {Target : \"" + folder / L"missing.exe" + L"\" Wait : \"True\"}");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find(L"Unable to execute \"" + folder / L"missing.exe" + L"\""), std::wstring::npos);
  EXPECT_NE(missing[0].find(L"Error : 2."), std::wstring::npos) << ToUtf8(missing[0]);

  // 40000 characters exceed the 32766 named in the message, so the run fails with exactly one
  // error.
  root->SetValue(L"Long", Variant(std::wstring(40000, L'x')));
  auto tooLong = Run(L"Cmd : {Target : \"$(Echo)\" Wait : \"True\" Parameters : \"$(Long)\"}");
  ASSERT_EQ(tooLong.size(), 1u);
  // On failure only the first 200 characters are printed, to keep the 40000-character text out of
  // the output.
  EXPECT_NE(tooLong[0].find(L"characters long; Windows takes at most 32766."), std::wstring::npos)
      << ToUtf8(tooLong[0].substr(0, 200));
}

TEST_F(ProgramOps, WaitsForProgramsAndTheirTimeOut) {
  root->SetValue(L"SetupPath", Variant(HelperFolder()));
  // The helper sleeps in the background; CheckExists stores True in Running while it runs,
  // CloseProgramm waits up to 30 for it to end, and the second CheckExists stores False in After.
  ASSERT_EQ(Run(L"Cmd : {Target : \"$(Echo)\" Wait : \"False\" Parameters : \"sleep 1500\"}"
                L"WaitFor : {Action : \"CheckExists\" Target : \"args_echo.exe\" Caption : \"Look\" Value : \"Running\"}"
                L"WaitFor : {Action : \"CloseProgramm\" Target : \"args_echo.exe\" Caption : \"Wait\" TimeOut : \"30\"}"
                L"WaitFor : {Action : \"CheckExists\" Target : \"args_echo.exe\" Caption : \"Look\" Value : \"After\"}"),
            std::vector<std::wstring>{});
  EXPECT_EQ(root->GetValue(L"Running").ToString(), L"True");
  EXPECT_EQ(root->GetValue(L"After").ToString(), L"False");

  // A one-second time-out against a 5000 sleep must fail with the stop-timeout error; the helper
  // is still running afterwards.
  auto late = Run(L"Cmd : {Target : \"$(Echo)\" Wait : \"False\" Name : \"Pid\" Parameters : \"sleep 5000\"}"
                  L"WaitFor : {Action : \"CloseProgramm\" Target : \"args_echo.exe\" Caption : \"Wait\" TimeOut : \"1\"}");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_NE(late[0].find(L"stop timeout expired"), std::wstring::npos) << ToUtf8(late[0]);
  // Pid, set by the Cmd of the previous Run, is the target here; waiting for that process leaves
  // no helper running, which the next line checks.
  EXPECT_EQ(Run(L"WaitFor : {Action : \"CloseProcess\" Target : \"Pid\" Caption : \"Wait\" TimeOut : \"30\"}"),
            std::vector<std::wstring>{});
  EXPECT_FALSE(ProgramServices()->IsRunning(L"args_echo.exe"));

  // A time-out that is not a number is refused while compiling, before anything plays.
  EXPECT_EQ(MessageOf([&] { Compile(L"WaitFor : {Target : \"a.exe\" Caption : \"c\" TimeOut : \"soon\"}", root); }),
            L"The time-out \"soon\" is not a number of seconds.");
}

TEST_F(ProgramOps, UrlOpensNothingInASilentRun) {
  // nothing.html is never created, and a silent run still reports no error.
  ASSERT_EQ(Run(L"URL : {Target : \"" + folder / L"nothing.html" + L"\"}"), std::vector<std::wstring>{});
}

// A link in a folder of its own: read back through the shell, removed with its folder by the undo log;
// a link of the same name that was there before comes back as it was.
TEST_F(ProgramOps, ShortcutsAreWrittenReadBackAndUndone) {
  // Both link folders live inside the test folder, so the user's real Start Menu and desktop are
  // not touched.
  const std::wstring menu = folder / L"Start Menu\\Programs\\Ferry Test";
  const std::wstring desktop = folder / L"Desktop";
  fs::create_directories(Long(desktop));
  // A link named Tool is made on the desktop before the run, and its bytes are kept to check that
  // the undo restores it byte for byte.
  platform::TShellLink old;
  old.Target = L"C:\\windows\\notepad.exe";
  const std::wstring oldLink = platform::CreateShortcut(desktop, L"Tool", old);
  const std::string oldBytes = ReadFile(oldLink);

  root->SetValue(L"Menu", Variant(menu));
  root->SetValue(L"Desk", Variant(desktop));
  // The first link has no Caption and is read back as args_echo.lnk, named after its target; the
  // second takes Tool from Caption and overwrites the old link.
  ASSERT_EQ(Run(L"ShortCut : {Target : \"$(Echo)\" Location : \"$(Menu)\" Parameters : '--open \"a b\"' "
                L"Icon : \"C:\\windows\\notepad.exe\" IconIndex : \"2\" HotKey : \"Ctrl+Alt+F\" Description : \"Tip\"}"
                L"ShortCut : {Target : \"$(Echo)\" Caption : \"Tool\" Location : \"$(Desk)\" WorkingFolder : \"C:\\windows\"}"),
            std::vector<std::wstring>{});
  platform::TShellLink link = platform::ReadShortcut(menu + L"\\args_echo.lnk");
  EXPECT_TRUE(SameText(link.Target, Echo())) << ToUtf8(link.Target);
  EXPECT_EQ(link.Arguments, L"--open \"a b\"");
  // The first link gives no WorkingFolder, so it gets the target's folder with a trailing
  // backslash.
  EXPECT_TRUE(SameText(link.WorkingFolder, HelperFolder() + L"\\")) << ToUtf8(link.WorkingFolder);
  EXPECT_EQ(link.IconLocation, L"C:\\windows\\notepad.exe");
  EXPECT_EQ(link.IconIndex, 2);
  // The stored hot key is compared with the parsed code rather than a literal, so both sides share
  // one parser.
  EXPECT_EQ(link.HotKey, platform::ParseHotKey(L"Ctrl+Alt+F"));
  EXPECT_EQ(link.Description, L"Tip");
  EXPECT_TRUE(SameText(platform::ReadShortcut(desktop + L"\\Tool.lnk").Target, Echo()));

  // The undo removes the whole Start Menu tree the run created and rewrites the Tool link as it
  // was.
  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_FALSE(Exists(folder / L"Start Menu"));
  EXPECT_EQ(ReadFile(oldLink), oldBytes);
}

TEST_F(ProgramOps, ShortcutInputThatCannotWork) {
  struct Case {
    std::wstring props, error;
  } cases[] = {
      {L"Caption : \"a:b\"", L"The link name \"a:b\" cannot be a file name."},
      {L"HotKey : \"Hyper+Q\"", L"The hot key \"Hyper+Q\" is not valid"},
      {L"Show : \"Hidden\"", L"Invalid enum value \"Hidden\" of property \"Show\""},
  };
  for (const auto& c : cases) {
    // Every case is refused while compiling; rfind(c.error, 0) == 0 requires the message to begin
    // with the expected text, so text may follow it.
    std::wstring message = MessageOf([&] { Compile(L"ShortCut : {Target : \"x.exe\" Location : \"C:\\\\x\" " + c.props + L"}", root); });
    EXPECT_EQ(message.rfind(c.error, 0), 0u) << ToUtf8(message);
  }
  // Location is required; without it compiling fails with that exact message.
  EXPECT_EQ(MessageOf([&] { Compile(L"ShortCut : {Target : \"x.exe\"}", root); }), L"\"Location\" not defined.");
}

TEST(HotKeys, TextToTheLinkCode) {
  // Empty text gives 0, and "shift + f12" shows that case and spaces around the plus do not
  // matter.
  EXPECT_EQ(platform::ParseHotKey(L""), 0);
  EXPECT_EQ(platform::ParseHotKey(L"Ctrl+Alt+F"), 0x0646);
  EXPECT_EQ(platform::ParseHotKey(L"shift + f12"), 0x017B);
  EXPECT_EQ(platform::ParseHotKey(L"7"), 0x0037);
  // Both calls must give a message other than c_NoError: F25 is refused, and so is a modifier with
  // no key after it.
  EXPECT_NE(MessageOf([] { platform::ParseHotKey(L"Ctrl+F25"); }), c_NoError);
  EXPECT_NE(MessageOf([] { platform::ParseHotKey(L"Ctrl+"); }), c_NoError);
}

}  // namespace
}  // namespace ferry::test
