// The builder end to end: projects compiled with the operation kinds, written behind a program image,
// read back with the setup's own package reader and played by the scenario player.
#include <gtest/gtest.h>

#include "support/message_of.h"

#include <functional>

#include "../operations/file_test_support.h"
#include "../package/package_fixture.h"
#include "engine/record.h"
#include "package/package_reader.h"
#include "platform/registry.h"
#include "tools/pack/pack_builder.h"
#include "tools/pack/project.h"
#include "tools/pack/winget_manifest.h"

namespace ferry::test {
namespace {

// The key the test scripts write and read; RoundTripInstallsAndUndoes checks it is gone after the
// undo.
const std::wstring c_Key = L"HKEY_CURRENT_USER\\Software\\FerryPackTest";
// The variables every project needs to build.
const std::wstring c_Identity = L"ProductID : \"{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}\" Product : \"P\" "
                                L"Major : \"1\" Minor : \"0\" Build : \"0\" DisplayName : \"P 1.0\" ";
// The smallest project that builds: the identity variables and no section other than Project;
// c_Identity ends with a blank so callers can append more variables.
const std::wstring c_Project = L"Project : { Variables : { " + c_Identity + L"} }";

// Rewinds and reads the whole stream as bytes, leaving the position at its end.
std::string ContentOf(const ItlStreamPtr& s) {
  s->SetPos(0);
  return s->ReadStrBuf(s->Get_Size());
}

using ferry::test::MessageOf;

// What the setup reads from a setup file: both variable sets, the resources, the scenario streams and
// the main script.
struct TLoaded {
  // Re-saved into plain streams so a test can Load them into a variable set or into the root as
  // often as it needs.
  ItlStreamPtr HeaderVars, ProjectVars;
  TResources Resources;
  TProjectStreams Streams;
  ItlStreamPtr Script;
};

// Walks the package in the order it is written; each read continues where the last ended, so no
// step can be skipped or reordered.
TLoaded Load(const std::wstring& file, const std::wstring& password) {
  TLoaded loaded;
  ItlStreamPtr self = TtlStream::Create(file, ssLoader);
  FindPackage(*self);
  // A 64-bit value precedes each block; it is read and not used here.
  self->ReadInt64();
  ItlStreamPtr a = TtlStream::Create();
  // Block A is unpacked without a key: header variables, then resources.
  UnPackBlock(*self, *a, nullptr);
  TtlVariables header;
  header.Load(*a);
  loaded.HeaderVars = TtlStream::Create();
  header.Save(*loaded.HeaderVars);
  ReadResources(*a, loaded.Resources);
  TPackageProtection protection = ReadProtection(*self);
  // A package is sealed exactly when it was built with a password; the key is opened only when the
  // protection says so, and a wrong password throws.
  EXPECT_EQ(protection.Sealed(), !password.empty());
  auto key = protection.Protected() ? TPackageKey::Open(protection, password) : nullptr;
  self->ReadInt64();
  ItlStreamPtr b = TtlStream::Create();
  // Block B needs the key when there is one: project variables, then the scenario streams.
  UnPackBlock(*self, *b, key.get());
  TtlVariables project;
  project.Load(*b);
  loaded.ProjectVars = TtlStream::Create();
  project.Save(*loaded.ProjectVars);
  loaded.Streams = ReadProjectStreams(*b);
  // The script's total length; the script may span several blocks, each appended until that length
  // is reached.
  int64_t total = self->ReadInt64();
  loaded.Script = TtlStream::Create();
  while (loaded.Script->Get_Size() < total) UnPackBlock(*self, *loaded.Script, key.get());
  // Rewound so Outline and Play start at its first record.
  loaded.Script->SetPos(0);
  return loaded;
}

// Record names and child counts of the records at one level of a scenario stream, children listed
// after their parent with an indent.
void Outline(ItlStream& s, int64_t end, const std::wstring& indent, std::vector<std::wstring>& out, int count = -1) {
  // A negative count means the whole level up to end; a child level stops after its parent's
  // count. For "Registry 3" the inner call reads three records, and a grandchild is read by a
  // deeper call, not counted in the three.
  for (int i = 0; s.GetPos() < end && (count < 0 || i < count); ++i) {
    int64_t recordEnd = RecordEnd(static_cast<uint64_t>(s.ReadInt64()));
    s.ReadWideStr();
    std::wstring name = RecordKindName(s.ReadWideStr());
    // Jumps over the record's body straight to its tail, whose reading leaves the position at the
    // record's end, where its first child starts.
    s.SetPos(recordEnd - c_RecordTailSize);
    int children = s.ReadInt();
    s.ReadInt64();
    out.push_back(indent + name + L" " + std::to_wstring(children));
    if (children > 0) Outline(s, end, indent + L"  ", out, children);
  }
}

// Rewinds before and after, so the stream can be outlined or played again.
std::vector<std::wstring> Outline(const ItlStreamPtr& s) {
  std::vector<std::wstring> out;
  s->SetPos(0);
  Outline(*s, s->Get_Size(), L"", out);
  s->SetPos(0);
  return out;
}

// project holds setup.ferry and the files it packs; target is where the played scripts install.
class Pack : public FileOperationTest {
 protected:
  // Writes the project file and compiles it.
  pack::TCompiledProject Compile(const std::wstring& text, pack::TCompileOptions options = {}) {
    WriteFile(project / L"setup.ferry", ToUtf8(text));
    return pack::CompileProject(project / L"setup.ferry", options);
  }
  // Compiles and writes out\Setup.exe behind a program image; an empty password builds an unsealed
  // package.
  std::wstring Build(const std::wstring& text, const std::wstring& password = L"") {
    pack::TCompiledProject compiled = Compile(text);
    std::wstring output = project / L"out\\Setup.exe";
    // A program image, as the reader expects one in front of the package.
    pack::WritePackage(compiled, ferry::test::ImageOf(1000), output, password);
    return output;
  }
  // A compile that succeeds returns "(no error)", which then fails the caller's prefix check;
  // exceptions other than ProjectError pass through.
  std::wstring CompileError(const std::wstring& text) {
    try {
      Compile(text);
    } catch (const pack::ProjectError& e) {
      return e.Message();
    }
    return L"(no error)";
  }

  TTestFolder project{L"project"};
  TTestFolder target{L"target"};
};

TEST_F(Pack, RoundTripInstallsAndUndoes) {
  WriteFile(project / L"files\\readme.txt", "read me");
  // A file deep in subfolders with a non-ASCII name and 70000 bytes of content.
  WriteFile(project / L"files\\docs\\deep\\\u00dcberblick.txt", Bytes(70000, 3));
  WriteFile(project / L"files\\bin\\tool.cmd", "@echo off");
  std::wstring file = Build(L"Project : { Variables : { " + c_Identity + L"Dest : " + Q(target.Path()) +
                            L" Key : " + Q(c_Key) + L" } }\n"
                            L"Script : {\n"
                            L"  File : { Source : \"files\\*.*\" Target : \"$(Dest)\\app\" }\n"
                            L"  Registry : { Path : \"$(Key)\" Name : \"Where\" Value : \"$(Dest)\" }\n"
                            L"}\n");
  TLoaded loaded = Load(file, L"");
  // The File operation with *.* makes one record per file, three in all, including those in
  // subfolders.
  EXPECT_EQ(Outline(loaded.Script),
            (std::vector<std::wstring>{L"File 0", L"File 0", L"File 0", L"Registry 0"}));

  // The controller's order: block A's variables, then block B's on top.
  loaded.HeaderVars->SetPos(0);
  root->Load(*loaded.HeaderVars);
  loaded.ProjectVars->SetPos(0);
  root->Load(*loaded.ProjectVars);
  ItlStreamPtr undo = TtlStream::Create();
  // On failure the first error is shown, or nothing when there is none.
  ASSERT_EQ(Play(loaded.Script, undo), sWork) << ToUtf8(Errors().empty() ? L"" : Errors()[0]);
  TSnapshot installed = Snapshot(target.Path());
  EXPECT_EQ(installed[L"app\\readme.txt"], "read me");
  EXPECT_EQ(installed[L"app\\docs\\deep\\\u00dcberblick.txt"], Bytes(70000, 3));
  EXPECT_EQ(installed[L"app\\bin\\tool.cmd"], "@echo off");
  EXPECT_EQ(platform::ReadRegistry(c_Key, L"Where", L""), target.Path());

  undo->SetPos(0);
  ASSERT_EQ(PlayBackwards(undo), sWork);
  // The undo removed every installed file, and the registry key below.
  EXPECT_TRUE(Snapshot(target.Path()).empty());
  EXPECT_FALSE(platform::RegistryExists(c_Key, L""));
}

TEST_F(Pack, EverySectionChildOperationsAndVariables) {
  WriteFile(project / L"art\\top.png", "\x89PNG top");
  WriteFile(project / L"help.txt", "\xEF\xBB\xBFHelp \xC3\xBC");
  WriteFile(project / L"terms.rtf", "{\\rtf1 Terms \xC3\xBC}");
  WriteFile(project / L"src\\a.txt", "a");
  WriteFile(project / L"src\\sub\\b.txt", "b");
  std::wstring text =
      L"Project : { Output : \"out\\x.exe\"\n"
      L"  Variables : { " + c_Identity + L"Title : \"T\" Dest : \"C:\\d\" Feature1 : \"x\" }\n"
      L"  Resources : { TopBanner : \"art\\top.png\" } Help : \"help.txt\" License : \"terms.rtf\" }\n";
  // Each section gets one Read operation so each of its streams can be checked for a single
  // record.
  const wchar_t* sections[] = {L"StartUp", L"Stages", L"GlobalConfig", L"Configuration",
                               L"UnInstallStages", L"UnInstall", L"PostUnInstall"};
  for (const wchar_t* s : sections)
    text += std::wstring(s) + L" : { Registry : { Action : \"Read\" Path : \"" + c_Key + L"\" Name : \"" + s +
            L"\" Value : \"V\" } }\n";
  // Children inherit the enclosing operation's properties (Path); a file child makes one record per file;
  // a record counts its own children, not theirs.
  text += L"Script : { Registry : { Path : \"" + c_Key + L"\" Name : \"n\" Value : \"v\"\n"
          L"  File : { Source : \"src\\*.txt\" Target : \"$(Dest)\" }\n"
          L"  Registry : { Name : \"m\" Value : \"w\" Registry : { Name : \"o\" Value : \"z\" } } } }\n";
  pack::TCompileOptions options;
  // Defines stand for build-time switches: Build overrides a header variable, CI adds a new one.
  options.Defines = {{L"Build", L"42"}, {L"CI", L"yes"}};
  WriteFile(project / L"setup.ferry", ToUtf8(text));
  pack::TCompiledProject compiled = pack::CompileProject(project / L"setup.ferry", options);
  EXPECT_EQ(compiled.Output, project / L"out\\x.exe");
  // Two files are packed, the src pair; banner, help and license are not counted.
  EXPECT_EQ(compiled.Files, 2);
  // Any bytes serve as the program image.
  pack::WritePackage(compiled, "image", compiled.Output, L"");
  TLoaded loaded = Load(compiled.Output, L"");

  TtlVariables a, b;
  loaded.HeaderVars->SetPos(0);
  a.Load(*loaded.HeaderVars);
  loaded.ProjectVars->SetPos(0);
  b.Load(*loaded.ProjectVars);
  EXPECT_EQ(a.GetValueDef(L"ProductID", Variant(L"")).ToString(), L"{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}");
  EXPECT_EQ(a.GetValueDef(L"Build", Variant(L"")).ToString(), L"42");  // -D overrides
  EXPECT_EQ(b.GetValueDef(L"CI", Variant(L"")).ToString(), L"yes");    // -D adds
  EXPECT_EQ(b.GetValueDef(L"Dest", Variant(L"-")).ToString(), L"C:\\d");
  // The license file's text becomes the project variable LicenseText.
  EXPECT_EQ(b.GetValueDef(L"LicenseText", Variant(L"-")).ToString(), L"{\\rtf1 Terms \u00fc}");
  // ProductID lives in the header variables only, not in the project's.
  EXPECT_EQ(b.GetValueDef(L"ProductID", Variant(L"-")).ToString(), L"-");
  EXPECT_EQ(b.GetValueDef(L"SuiteSource", Variant(L"-")).ToString(), L"-");  // a build-time value only
  // The resource declared TopBanner is found by its lowercase name.
  EXPECT_EQ(ContentOf(FindResource(loaded.Resources, L"topbanner")), "\x89PNG top");
  // The help text's byte order mark is gone and its UTF-8 decoded.
  EXPECT_EQ(loaded.Streams.Help, L"Help \u00fc");

  ItlStreamPtr streams[] = {loaded.Streams.StartUp,        loaded.Streams.Stages,    loaded.Streams.GlobalConfig,
                            loaded.Streams.Configuration,  loaded.Streams.UnInstallStages,
                            loaded.Streams.UnInstall,      loaded.Streams.PostUnInstall};
  for (auto& s : streams) EXPECT_EQ(Outline(s), std::vector<std::wstring>{L"Registry 0"});
  // The top Registry counts three direct children: a File per matched file (a.txt and sub\b.txt)
  // and a Registry that has one child of its own.
  EXPECT_EQ(Outline(loaded.Script), (std::vector<std::wstring>{L"Registry 3", L"  File 0", L"  File 0",
                                                               L"  Registry 1", L"    Registry 0"}));

}

// A patch is the product's project with the patch variables: only the listed modules are compiled, also
// from inside operations that the patch drops (the product's Install), and what it replaces is recorded
// so that a failed run can put it back.
TEST_F(Pack, PatchKeepsOnlyListedModules) {
  WriteFile(project / L"files\\a.dll", "new a");
  WriteFile(project / L"files\\B.DLL", "new b");
  WriteFile(project / L"files\\c.txt", "new c");
  // Named a.dll.bak, this file is not the a.dll listed, so it is not packed.
  WriteFile(project / L"files\\sub\\a.dll.bak", "not a module");
  WriteFile(target.Path() + L"\\a.dll", "old a");
  WriteFile(target.Path() + L"\\B.DLL", "old b");
  WriteFile(target.Path() + L"\\c.txt", "old c");
  pack::TCompiledProject compiled =
      Compile(L"Project : { Variables : { " + c_Identity + L" PatchMode : \"True\" Suffix : \" SP1\"\n"
              L"  PatchModules : \"a.dll;b.dll\" Dest : " + Q(target.Path()) + L" } }\n"
              L"Script : { Install : {\n"
              L"  File : { Source : \"files\\*.*\" Target : \"$(Dest)\" }\n"
              L"  File : { Source : \"files\\c.txt\" Target : \"$(Dest)\" }\n"
              L"  Registry : { Path : \"" + c_Key + L"\" Name : \"n\" Value : \"v\" } } }\n");
  // The list matches a.dll and B.DLL without regard to case; c.txt, given twice, the Registry and
  // the Install around them are all dropped.
  EXPECT_EQ(compiled.Files, 2);
  EXPECT_EQ(Outline(compiled.Script), (std::vector<std::wstring>{L"File 0", L"File 0"}));

  // The compiled project is played without a package, so its variables are set on the root
  // directly.
  for (const auto& [name, value] : compiled.ProjectVariables) root->SetValue(name, Variant(value));
  ItlStreamPtr undo = TtlStream::Create();
  ASSERT_EQ(Play(compiled.Script, undo), sWork) << ToUtf8(Errors().empty() ? L"" : Errors()[0]);
  // c.txt is still the old one: the patch left it alone.
  EXPECT_EQ(Snapshot(target.Path()),
            (TSnapshot{{L"a.dll", "new a"}, {L"B.DLL", "new b"}, {L"c.txt", "old c"}}));
  EXPECT_FALSE(platform::RegistryExists(c_Key, L""));

  undo->SetPos(0);
  ASSERT_EQ(PlayBackwards(undo), sWork);
  // The undo log recorded the two modules the patch replaced and puts them back.
  EXPECT_EQ(Snapshot(target.Path()),
            (TSnapshot{{L"a.dll", "old a"}, {L"B.DLL", "old b"}, {L"c.txt", "old c"}}));
}

// The module list works at any level: given on the File operation alone, the product's Install and the
// operations outside it are still left out, and the File operations it does not reach add nothing.
TEST_F(Pack, PatchModulesOnTheFileOperation) {
  WriteFile(project / L"files\\a.dll", "new a");
  WriteFile(project / L"files\\b.dll", "new b");
  WriteFile(project / L"more\\b.dll", "other b");
  pack::TCompiledProject compiled =
      Compile(L"Project : { Variables : { " + c_Identity + L" PatchMode : \"True\" There : " + Q(target.Path()) +
              L" } }\n"
              L"Script : {\n"
              L"  Registry : { Path : \"" + c_Key + L"\" Name : \"top\" Value : \"v\" }\n"
              L"  Install : { File : { Source : \"files\\*.*\" Target : \"$(There)\" PatchModules : \" A.dll ; \" }\n"
              L"    File : { Source : \"more\\*.*\" Target : \"$(There)\\more\" }\n"
              L"    Registry : { Path : \"" + c_Key + L"\" Name : \"n\" Value : \"v\" } } }\n");
  EXPECT_EQ(compiled.Files, 1);
  EXPECT_EQ(Outline(compiled.Script), std::vector<std::wstring>{L"File 0"});
  EXPECT_EQ(compiled.Warnings, std::vector<std::wstring>{});
  for (const auto& [name, value] : compiled.ProjectVariables) root->SetValue(name, Variant(value));
  // The undo log is thrown away; only the forward result matters here.
  ASSERT_EQ(Play(compiled.Script, TtlStream::Create()), sWork);
  EXPECT_EQ(Snapshot(target.Path()), (TSnapshot{{L"a.dll", "new a"}}));
  EXPECT_FALSE(platform::RegistryExists(c_Key, L""));

  // A listed name no file has is most likely misspelt.
  compiled = Compile(L"Project : { Variables : { " + c_Identity +
                     L" PatchMode : \"True\"\n PatchModules : \"a.dll;c.dll\" } }\n"
                     L"Script : { File : { Source : \"files\\*.*\" Target : " + Q(target / L"w") + L" } }\n");
  ASSERT_EQ(compiled.Warnings.size(), 1u);
  EXPECT_NE(compiled.Warnings[0].find(L":2:2: warning: PatchModules names \"c.dll\", but no File operation"),
            std::wstring::npos)
      << ToUtf8(compiled.Warnings[0]);
}

TEST_F(Pack, PasswordProtectedPackage) {
  WriteFile(project / L"a.txt", "secret content secret content");
  std::wstring file = Build(c_Project + L"\n"
                            L"Script : { File : { Source : \"a.txt\" Target : \"C:\\x\" } }\n",
                            L"Pa55 w\u00f6rd");
  std::string bytes = ReadFile(file);
  // Neither the password's leading part nor its whole UTF-8 text may appear anywhere in the file.
  EXPECT_EQ(bytes.find("Pa55"), std::string::npos);
  EXPECT_EQ(bytes.find(ToUtf8(L"Pa55 w\u00f6rd")), std::string::npos);
  TLoaded loaded = Load(file, L"Pa55 w\u00f6rd");
  EXPECT_EQ(Outline(loaded.Script), std::vector<std::wstring>{L"File 0"});

  // Repeats the first steps of Load, since Load does not return the protection it reads.
  ItlStreamPtr self = TtlStream::Create(file, ssLoader);
  FindPackage(*self);
  self->ReadInt64();
  ItlStreamPtr a = TtlStream::Create();
  UnPackBlock(*self, *a, nullptr);
  TPackageProtection protection = ReadProtection(*self);
  EXPECT_TRUE(protection.Sealed());
  // The builder writes the full cost of a guess into the package.
  EXPECT_EQ(protection.Cost().OpsLimit, c_SealOpsLimit);
  EXPECT_EQ(protection.Cost().MemLimitKiB, c_SealMemLimitKiB);
  // Any other password is refused when the key is opened.
  EXPECT_THROW(TPackageKey::Open(protection, L"wrong"), PasswordError);
}

// Each fault is named by file, line and column: the column is where `at` first occurs on that line.
TEST_F(Pack, FaultsNameFileLineAndColumn) {
  WriteFile(project / L"a.txt", "a");
  const std::wstring reg = L"Registry : { Path : \"" + c_Key + L"\" ";
  const std::wstring patch = L"Project : { Variables : { " + c_Identity + L" PatchMode : \"True\"";
  const std::wstring patchScript = L"Script : { Install : { File : { Source : \"a.txt\" Target : \"C:\\x\" } } }";
  const std::wstring userOnly = L"Project : { Scope : \"User\" Variables : { " + c_Identity + L"} }";
  const std::wstring both = L"Project : { Scope : \"Both\" Variables : { " + c_Identity + L"} }";
  WriteFile(project / L"tree\\a.txt", "top");
  WriteFile(project / L"tree\\sub\\a.txt", "deep");
  // The line, and the text `at` whose first occurrence on that line gives the column the message
  // must name.
  struct Case {
    std::wstring text;
    int line;
    std::wstring at;
    std::wstring message;
  } cases[] = {
      // Kinds, properties and sections.
      {c_Project + L"\nScript : {\n  Fly : { }\n}", 3, L"Fly", L"Unknown operation \"Fly\"."},
      {c_Project + L"\nScript : {\n  Fille : { }\n}", 3, L"Fille", L"Did you mean \"File\"?"},
      {c_Project + L"\nScript : {\n  " + reg + L"\n  Action : \"Jump\" } }", 4, L"Action",
       L"Invalid enum value \"Jump\" of property \"Action\"."},
      {c_Project + L"\nScript : {\n\n  File : { Target : \"C:\\x\" } }", 4, L"File", L"\"Source\" not defined."},
      {c_Project + L"\nScript : {\n  File : { Target : \"C:\\x\"\n    Sorce : \"a.txt\" } }", 3, L"File",
       L"(Is \"Sorce\" on line 4, column 5, meant to be \"Source\"?)"},
      {c_Project + L"\nScript : {\n  File : { Source : \"missing.txt\" Target : \"C:\\x\" } }", 3, L"File",
       L"missing.txt\" does not exist."},
      {c_Project + L"\nScript : {\n  File : { Source : \"*.none\" Target : \"C:\\x\" } }", 3, L"Source",
       L"No file matches"},
      {c_Project + L"\nScript : {\n  Install : {\n    Fille : { Source : \"a.txt\" Target : \"C:\\x\" } } }", 4,
       L"Fille", L"\"Fille\" is neither an operation nor a property of Install. Did you mean \"File\"?"},
      {c_Project + L"\nScript : { " + reg + L"Name : \"a\"\n Name : \"b\" Value : \"v\" } }", 3, L"Name",
       L"\"Name\" is given twice in Registry."},
      {L"Project : { Variables : { " + c_Identity + L"} Resources : {\n TopBanner : \"art\\none.png\" } }", 2,
       L"TopBanner", L"none.png\" does not exist."},
      {L"Project : { Variables : { " + c_Identity + L"} Help : \"nohelp.txt\" }", 1, L"Help",
       L"nohelp.txt\" does not exist."},
      {L"Project : { Variables : { " + c_Identity + L"}\n License : \"terms.rtf\" }", 2, L"License",
       L"terms.rtf\" does not exist."},
      {L"Project : { Variables : { " + c_Identity + L"LicenseText : \"t\" }\n License : \"help.txt\" }", 2,
       L"License", L"The terms are given twice: by \"License\" and by the variable \"LicenseText\"."},
      {c_Project + L"\nScripts : { }", 2, L"Scripts", L"Unknown section \"Scripts\". Did you mean \"Script\"?"},
      {c_Project + L"\nScript : { }\nScript : { }", 3, L"Script", L"The section \"Script\" is given twice."},
      {L"Script : { }", 1, L"Script", L"The section \"Project : { ... }\" is missing."},
      {c_Project + L"\nScript : { File : { Source : \"a.txt\" Target : \"C:\\x\"\n Registry : {} } }", 3,
       L"Registry", L"The operation \"File\" cannot hold child operations."},
      {c_Project + L"\nScript : {\n  Target : \"C:\\x\" }", 3, L"Target", L"\"Target\" is not an operation"},
      // Text that is not well-formed.
      {c_Project + L"\nScript : {\n  File : { Source : \"a.txt\n  } }", 3, L"\"a.txt",
       L"The quoted text that starts here is not closed on its line."},
      {c_Project + L"\nScript : {\n  Install : {\n    File : { Source : \"a.txt\" Target : \"C:\\x\"\n  }\n}", 2,
       L"{", L"The { opened here is not closed with }."},
      {c_Project + L"\nScript : { }\n}", 3, L"}", L"Unexpected }"},
      {c_Project + L"\nScript : {\n  File : { Source : \"a.txt\" Target : \"C:\\x\" }\n  xyz!!\n  " + reg +
           L"Name : \"n\" Value : \"v\" } }",
       4, L"!!", L"Expected \":\" after \"xyz\", found \"!\"."},
      {c_Project + L"\nScript : {\n  " + reg + L"Name \"X\" Value : \"v\" } }", 3, L"\"X\"",
       L"Expected \":\" after \"Name\", found \"\"\"."},
      {c_Project + L"\nScript : {\n  " + reg + L"Name : X Value : \"v\" } }", 3, L"X ",
       L"The value of \"Name\" must be a quoted text or { ... }, not \"X\"."},
      {c_Project + L"\nScript : {\n  File : { Source : \"a.txt\"\"x Target : \"C:\\x\" } }", 3, L"C:",
       L"Expected a blank, a comma or } after the quoted text, found \"C\"."},
      {c_Project + L"\n/* a comment\nScript : { }", 2, L"/*", L"The comment that starts here is not closed with */."},
      {c_Project + L"\nScript : { File : [ ] }", 2, L"[", L"must be a quoted text or { ... }"},
      {c_Project + L"\nScript : {,, }", 2, L",", L"Expected a name, found \",\"."},
      // The product's identity.
      {L"Project : { Variables : { Product : \"P\" } }", 1, L"Project", L"The variable \"ProductID\" is missing"},
      {L"Project : { Variables : { " + c_Identity + L"\n  ProductID : \"{1}\" } }", 2, L"ProductID",
       L"\"ProductID\" is given twice"},
      {L"Project : {\nVariables : { ProductID : \"{1}\" Product : \"P\" Major : \"1\" Minor : \"0\" Build : \"0\" } }", 2,
       L"ProductID", L"The variable \"ProductID\" must be a GUID in braces, not \"{1}\"."},
      {L"Project : {\nVariables : { ProductID : \"{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}\" Product : \"P\" "
       L"Major : \"1\" Minor : \"x\" Build : \"0\" } }",
       2, L"Minor", L"The variable \"Minor\" must be a whole number, not \"x\"."},
      {L"Project : {\nVariables : { ProductID : \"{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}\" Product : \"P\" "
       L"Major : \"1\" Minor : \"0\" } }",
       1, L"Project", L"The variable \"Build\" is missing"},
      {L"Project : {\nVariables : { ProductID : \"{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}\" Product : \" \" "
       L"Major : \"1\" Minor : \"0\" Build : \"0\" } }",
       2, L"Product ", L"The variable \"Product\" must name the product."},
      // The flow-control kinds' own checks.
      {c_Project + L"\nStages : { Stage : {\n  Input : { ID : \"a\" Type : \"Colour\" } } }", 3, L"Type",
       L"Invalid enum value \"Colour\" of property \"Type\"."},
      {c_Project + L"\nScript : {\n  Throw : { Action : \"Warning\" } }", 3, L"Throw", L"\"Caption\" not defined."},
      {c_Project + L"\nScript : {\n  List : { Divider : \",\" } }", 3, L"List", L"\"Source\" not defined."},
      {c_Project + L"\nScript : {\n\n  Retry : { Count : \"often\" } }", 4, L"Retry", L"'often' is not a valid integer value"},
      // Patches: the module list names files, each once, and the patch must replace something.
      {patch + L"\n  PatchModules : \"a.txt;b.dll;A.TXT\" } }\n" + patchScript, 2, L"PatchModules",
       L"PatchModules names \"A.TXT\" twice."},
      {patch + L"\n  PatchModules : \"a.txt;..\\..\\Windows\\b.dll\" } }\n" + patchScript, 2, L"PatchModules",
       L"PatchModules: \"..\\..\\Windows\\b.dll\" is a path"},
      {patch + L"} }\nScript : { File : { Source : \"a.txt\" Target : \"C:\\x\"\n  PatchModules : \"*.dll\" } }", 3,
       L"PatchModules", L"PatchModules: \"*.dll\" is a mask"},
      {patch + L"\n  PatchModules : \"b.dll\" } }\n" + patchScript, 2, L"PatchModules",
       L"The patch replaces no module: no File operation of the script installs a file named in PatchModules "
       L"(\"b.dll\")."},
      {L"Project : { Variables : { " + c_Identity + L"\n  PatchMode : \"True\" } }\n" + patchScript, 2, L"PatchMode",
       L"The patch replaces no module: PatchModules is given nowhere"},
      {c_Project + L"\nScript : { File : { Source : \"a.txt\" Target : \"C:\\x\"\n  PatchModules : \"a.txt\" } }", 3,
       L"PatchModules", L"PatchModules makes a patch, but the variable PatchMode is not \"True\"."},
      // Scopes: a project for the current user only holds nothing that changes the whole machine.
      {L"Project : { Scope : \"Everyone\"\n Variables : { " + c_Identity + L"} }", 1, L"Scope : ",
       L"The scope \"Everyone\" is none of \"Machine\", \"User\" and \"Both\"."},
      {L"Project : { Scope : \"User\"\n DefaultScope : \"User\" Variables : { " + c_Identity + L"} }", 2,
       L"DefaultScope", L"DefaultScope chooses between the two scopes of Scope : \"Both\"; this project has one."},
      {userOnly + L"\nScript : {\n  Install : {\n    Service : { Name : \"svc\" Target : \"C:\\s.exe\" } } }", 4,
       L"Service", L"The operation \"Service\" changes the whole machine: a project that installs for the current user "
                   L"only (Scope : \"User\") cannot hold it."},
      {userOnly + L"\nScript : {\n  Registry : { Name : \"n\" Value : \"v\"\n    Path : \"HKEY_LOCAL_MACHINE\\Software\\X\" } }",
       4, L"Path", L"The operation \"Registry\" writes \"HKEY_LOCAL_MACHINE\\Software\\X\", a key of the whole machine: "
                   L"a project that installs for the current user only (Scope : \"User\") cannot hold it."},
      {L"Project : { Scope : \"User\" Variables : { " + c_Identity + L" K : \"HKEY_CLASSES_ROOT\\.x\" } }\n"
       L"Script : {\n  Registry : { Name : \"n\" Value : \"v\" Path : \"$(K)\" } }",
       3, L"Path", L"writes \"HKEY_CLASSES_ROOT\\.x\", a key of the whole machine"},
      {userOnly + L"\nScript : {\n  Environment : { Target : \"T\" Source : \"v\"\n  Scope : \"Machine\" } }", 4, L"Scope",
       L"The operation \"Environment\" with Scope : \"Machine\" changes the machine's environment"},
      {both + L"\nScript : {\n  Registry : { Path : \"" + c_Key + L"\" Name : \"n\" Value : \"v\"\n  Scope : \"Mine\" } }", 4,
       L"Scope", L"The scope \"Mine\" is neither \"Machine\" nor \"User\"."},
      // Flattened, two files of one name would be one.
      {c_Project + L"\nScript : {\n  File : { Source : \"tree\\*.txt\" Target : \"C:\\x\" Recursive : \"Flat\" } }", 3,
       L"Recursive", L"and two files have one name: \"" + project / L"tree\\a.txt\" and \"" + project /
                          L"tree\\sub\\a.txt\" would both be \"C:\\x\\a.txt\"."},
  };
  // Every case must fail to compile and name setup.ferry, its line and its column.
  for (const Case& c : cases) {
    std::wstring message = CompileError(c.text);
    size_t lineStart = 0;
    for (int l = 1; l < c.line; ++l) lineStart = c.text.find(L'\n', lineStart) + 1;
    // Fly stands after two blanks on its line, so the column is 2 - 0 + 1 = 3 and the prefix is
    // setup.ferry:3:3.
    size_t column = c.text.find(c.at, lineStart) - lineStart + 1;
    std::wstring prefix = project / L"setup.ferry" + L":" + std::to_wstring(c.line) + L":" + std::to_wstring(column) + L": ";
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << ToUtf8(c.text);
    EXPECT_NE(message.find(c.message), std::wstring::npos) << ToUtf8(message);
  }
}

// Record heads at the top level of a stream: "<kind> [<features>]".
std::vector<std::wstring> Heads(const ItlStreamPtr& s) {
  std::vector<std::wstring> out;
  s->SetPos(0);
  while (s->GetPos() < s->Get_Size()) {
    int64_t end = RecordEnd(static_cast<uint64_t>(s->ReadInt64()));
    std::wstring features = s->ReadWideStr();
    out.push_back(RecordKindName(s->ReadWideStr()) + L" [" + features + L"]");
    s->SetPos(end);
  }
  s->SetPos(0);
  return out;
}

// "(none)" tells a variable that is absent from one set to an empty value.
std::wstring HeaderValue(const TLoaded& loaded, const std::wstring& name) {
  TtlVariables header;
  loaded.HeaderVars->SetPos(0);
  header.Load(*loaded.HeaderVars);
  return header.Exists(name) ? header.GetText(name) : L"(none)";
}

// The package's scopes travel in its header, where the setup reads them before any password; in a package
// for both, an operation's own Scope limits it to runs of that scope, alongside its Feature.
TEST_F(Pack, ScopesOfThePackage) {
  const std::wstring script = L"\nScript : {\n"
                              L"  Registry : { Path : \"" + c_Key + L"\" Name : \"a\" Value : \"1\" Scope : \"Machine\" }\n"
                              L"  Registry : { Path : \"" + c_Key + L"\" Name : \"b\" Value : \"1\" Scope : \"User\" Feature : \"A|B\" }\n"
                              L"  Registry : { Path : \"" + c_Key + L"\" Name : \"c\" Value : \"1\" }\n"
                              L"  Environment : { Target : \"T\" Source : \"v\" Scope : \"Machine\" }\n}\n";
  pack::TCompiledProject compiled = Compile(L"Project : { Scope : \"Both\" DefaultScope : \"User\" Variables : { " +
                                            c_Identity + L"} }" + script);
  EXPECT_TRUE(compiled.Warnings.empty()) << ToUtf8(compiled.Warnings.empty() ? L"" : compiled.Warnings[0]);
  // Scope Machine becomes the feature AllUsers, Scope User joins the Feature as CurrentUser, and
  // Environment's own Scope does not limit the run.
  EXPECT_EQ(Heads(compiled.Script), (std::vector<std::wstring>{L"Registry [AllUsers]", L"Registry [A|B;CurrentUser]",
                                                               L"Registry []", L"Environment []"}));
  TLoaded loaded = Load(Build(L"Project : { Scope : \"Both\" DefaultScope : \"User\" Variables : { " + c_Identity +
                              L"} }" + script),
                        L"");
  // Both variables are in the header, readable before any password.
  EXPECT_EQ(HeaderValue(loaded, L"InstallScopes"), L"Both");
  EXPECT_EQ(HeaderValue(loaded, L"DefaultScope"), L"User");

  loaded = Load(Build(L"Project : { Scope : \"User\" Variables : { " + c_Identity + L"} }"), L"");
  EXPECT_EQ(HeaderValue(loaded, L"InstallScopes"), L"User");
  // A package for all users only is the package it always was.
  loaded = Load(Build(c_Project), L"");
  // A machine-only package writes neither variable.
  EXPECT_EQ(HeaderValue(loaded, L"InstallScopes"), L"(none)");
  EXPECT_EQ(HeaderValue(loaded, L"DefaultScope"), L"(none)");
}

// The inputs of a project add their switches to the help text after the project's own.
TEST_F(Pack, InputsExtendTheHelpText) {
  WriteFile(project / L"help.txt", "Own text");
  pack::TCompiledProject compiled =
      Compile(L"Project : { Variables : { " + c_Identity + L"} Help : \"help.txt\" }\n"
              L"Stages : { Stage : { Input : { ID : \"Port\" HelpDesc : \"The port.\" }\n"
              L"  Input : { ID : \"Docs\" Type : \"Feature\" Description : \"Documentation.\" } } }\n");
  // Each input adds a blank line, "  -ID" and its text indented by six blanks; a feature input
  // gets text made from its Description.
  EXPECT_EQ(compiled.Streams.Help, L"Own text\r\n\r\n  -Port\r\n      The port.\r\n\r\n  -Docs\r\n"
                                   L"      Enabling or disabling feature \"Documentation\"");
}

// The inputs of one stage share a page and its accelerators: a letter already held there (by an input before,
// or by the Back, Next or Cancel button) and an empty caption are warnings where they stand; a caption left
// out (the identifier names the input) and a feature without caption (a description alone) are not.
TEST_F(Pack, InputCaptionsWithoutTheirOwnAccelerator) {
  pack::TCompiledProject compiled =
      Compile(L"Project : { Variables : { " + c_Identity + L"} }\n"
              L"Stages : { Stage : { Input : { ID : \"A\" Caption : \"&Port\" }\n"
              L"  Input : { ID : \"B\" Caption : \"&path\" }\n"
              L"  Input : { ID : \"C\" Caption : \"&Name\" }\n"
              L"  Input : { ID : \"D\" Caption : \" \" }\n"
              L"  Input : { ID : \"E\" }\n"
              L"  Input : { ID : \"G\" Type : \"Feature\" Caption : \"\" Description : \"Always.\" }\n"
              L"  Input : { ID : \"H\" Caption : \"Rock && &Roll\" } }\n"
              L"  Stage : { Input : { ID : \"I\" Caption : \"&Port\" } } }\n");
  std::wstring file = project / L"setup.ferry";
  std::vector<std::wstring> found;
  for (const std::wstring& w : compiled.Warnings)
    if (w.find(L"accelerator") != std::wstring::npos || w.find(L"caption") != std::wstring::npos) found.push_back(w);
  EXPECT_EQ(found, (std::vector<std::wstring>{
                       file + L":3:22: warning: The accelerator Alt+P of \"&path\" is \"&Port\"'s on the same page; "
                              L"the input gets the next free letter.",
                       file + L":4:22: warning: The accelerator Alt+N of \"&Name\" is the Next button's on the same "
                              L"page; the input gets the next free letter.",
                       file + L":5:22: warning: The input's caption is empty: nothing names it on the page, for the "
                              L"keyboard or a screen reader."}));
}

// A value an Eval sets while the setup is built is the project variable the setup reads: stored over the
// project's own value (Build, a header variable) or added (EvDesign), and listed for the build log.
TEST_F(Pack, DesignTimeValuesAreStoredProjectVariables) {
  pack::TCompiledProject compiled =
      Compile(L"Project : { Variables : { " + c_Identity + L" Stamp : \"old\" } }\n"
              L"Script : { Eval : { Action : \"SetOnDesignTime\" Source : \"built $(Major)\" Value : \"EvDesign\" }\n"
              L"  Eval : { Action : \"SetOnDesignTime\" Source : \"first\" Value : \"Stamp\" }\n"
              L"  Eval : { Action : \"SetOnDesignTime\" Source : \"new\" Value : \"Stamp\" }\n"
              L"  Eval : { Action : \"SetOnDesignTime\" Source : \"77\" Value : \"Build\" } }\n");
  // Finds a variable by name without regard to case, or nothing.
  auto value = [](const TVariableList& list, const wchar_t* name) -> std::optional<std::wstring> {
    for (const auto& [n, v] : list)
      if (SameText(n, name)) return v;
    return std::nullopt;
  };
  // $(Major) is expanded while the setup is built.
  EXPECT_EQ(value(compiled.ProjectVariables, L"EvDesign"), L"built 1");
  // When Stamp is set twice, the last value wins.
  EXPECT_EQ(value(compiled.ProjectVariables, L"Stamp"), L"new");
  // Build, a header variable, gets the value in the header set and is not added to the project's.
  EXPECT_EQ(value(compiled.HeaderVariables, L"Build"), L"77");
  EXPECT_FALSE(value(compiled.ProjectVariables, L"Build"));
  // Each variable appears once, in the order it was first set, with its last value.
  EXPECT_EQ(compiled.DesignTimeVariables,
            (TVariableList{{L"EvDesign", L"built 1"}, {L"Stamp", L"new"}, {L"Build", L"77"}}));
}

// Members no kind reads are warnings, not errors: properties also serve as variables of the children.
TEST_F(Pack, UnreadPropertiesAreWarnings) {
  WriteFile(project / L"a.txt", "a");
  pack::TCompiledProject compiled =
      Compile(c_Project + L"\nScript : {\n  Registry : { Path : \"" + c_Key + L"\" Name : \"n\" Value : \"v\"\n"
              L"    Registry : { Name : \"o\" Value : \"z\" } }\n"
              L"  File : { Source : \"a.txt\" Target : \"C:\\x\" Recursiv : \"1\" }\n"
              L"  File : { Source : \"*.none\" Target : \"C:\\x\" Optional : \"1\" }\n"
              L"  File : { Source : \"nowhere\\*.*\" Target : \"C:\\x\" Optional : \"1\" } }");
  std::wstring file = project / L"setup.ferry";
  // The only warning: the child Registry reads the Path it inherits and Optional is read, but
  // Recursiv is not; column 45 is where it follows the quoted target.
  EXPECT_EQ(compiled.Warnings,
            std::vector<std::wstring>{file + L":5:45: warning: File does not use the property \"Recursiv\". Did you "
                                             L"mean \"Recursive\"?"});
  compiled = Compile(L"Project : { Variables : { ProductID : \"{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}\" "
                     L"Product : \"P\" Major : \"1\" Minor : \"0\" Build : \"0\" } }");
  ASSERT_EQ(compiled.Warnings.size(), 1u);
  // A project without DisplayName builds, with one warning.
  EXPECT_NE(compiled.Warnings[0].find(L"\"DisplayName\" is empty"), std::wstring::npos);
}

// UTF-8 with or without its mark, UTF-16 either way round with one; anything else is named by line.
TEST_F(Pack, ProjectTextEncodings) {
  std::wstring text = c_Project + L"\nScript : { Registry : { Path : \"" + c_Key +
                      L"\" Name : \"n\" Value : \"Gr\u00fc\u00dfe \u6771\u4eac\" } }";
  std::string utf8 = ToUtf8(text);
  auto utf16 = [&](bool big) {
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t c : text) {
      // Each 16-bit character is split into its high and low byte; the text has no character
      // outside 16 bits.
      char hi = static_cast<char>((c >> 8) & 0xFF), lo = static_cast<char>(c & 0xFF);
      bytes += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, utf16(false), utf16(true)}) {
    WriteFile(project / L"setup.ferry", bytes);
    pack::TCompiledProject compiled = pack::CompileProject(project / L"setup.ferry", {});
    compiled.Script->SetPos(0);
    std::string script = compiled.Script->ReadStrBuf(compiled.Script->Get_Size());
    // The script stores the value as 16-bit characters, so its raw bytes are searched, two per
    // character.
    std::wstring value = L"Gr\u00fc\u00dfe \u6771\u4eac";
    EXPECT_NE(script.find(std::string(reinterpret_cast<const char*>(value.data()), value.size() * 2)),
              std::string::npos);
  }
  // The literal is split so that e is not read as another hex digit of \xDF.
  WriteFile(project / L"setup.ferry", ToUtf8(c_Project) + "\nScript : {\n Registry : { Name : \"Gr\xFC\xDF" "e\" } }");
  std::wstring message = MessageOf([&] { pack::CompileProject(project / L"setup.ferry", {}); });
  EXPECT_NE(message.find(L"setup.ferry:3:25: The text is not valid UTF-8 (byte 0xFC)"), std::wstring::npos)
      << ToUtf8(message);
  // The length 3 keeps the zero byte in the string; such text is refused with a message about the
  // byte order mark.
  WriteFile(project / L"setup.ferry", std::string("P\0r", 3));
  EXPECT_NE(MessageOf([&] { pack::CompileProject(project / L"setup.ferry", {}); }).find(L"byte order mark"),
            std::wstring::npos);
}

// A failed build leaves the previous setup file as it was and no partial file beside it.
TEST_F(Pack, FailedWriteKeepsTheOldOutput) {
  pack::TCompiledProject compiled = Compile(c_Project);
  std::wstring output = project / L"Setup.exe";
  WriteFile(output, "old setup");
  {
    // A setup file in use can't be replaced: the new one is complete by then and must go again.
    auto inUse = FileSystem().Open(output, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
    std::wstring message = MessageOf([&] { pack::WritePackage(compiled, "image", output, L""); });
    EXPECT_NE(message.find(output), std::wstring::npos) << ToUtf8(message);
  }
  EXPECT_EQ(ReadFile(output), "old setup");
  // Only setup.ferry and the old Setup.exe: nothing of the new package was left beside them.
  EXPECT_EQ(Snapshot(project.Path()).size(), 2u);  // the project and the old setup
  pack::WritePackage(compiled, "image", output, L"");
  // With the handle closed, the write succeeds and the file starts with the image bytes.
  EXPECT_EQ(ReadFile(output).substr(0, 5), "image") << "the new setup replaces the old one";
}

// Digests come back as upper-case hex; the empty text has one too, and the million bytes span many
// blocks.
TEST(WingetManifest, Sha256OfKnownTexts) {
  EXPECT_EQ(pack::Sha256Hex(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(pack::Sha256Hex("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // 56 bytes: the length no longer fits the last block.
  EXPECT_EQ(pack::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1");
  EXPECT_EQ(pack::Sha256Hex(std::string(1000000, 'a')),
            "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
}

// The fields the repository's schema requires, the silent switches, the product code and the exit codes.
TEST(WingetManifest, RequiredFields) {
  TVariableList vars = {{L"ProductID", L"{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}"},
                              {L"Company", L"Example Ltd"}, {L"Product", L"Ferry's Demo"},
                              {L"Major", L"1"}, {L"Minor", L"2"}, {L"Build", L"3"}, {L"Bits", L"x64"},
                              {L"InstallerUrl", L"https://example.invalid/Setup.exe"}};
  // The second argument is the installer's bytes: the InstallerSha256 line equals Sha256Hex of
  // "abc".
  std::string manifest = pack::WingetInstallerManifest(vars, "abc");
  // The identifier joins company and product without blanks, with the single quote doubled inside
  // the quoted value; the version is Major.Minor.Build.
  for (const char* line : {"PackageIdentifier: 'ExampleLtd.Ferry''sDemo'\n", "PackageVersion: '1.2.3'\n",
                           "InstallerType: exe\n", "Scope: machine\n", "  Silent: /SilentInstall -RebootExitCode\n",
                           "- InstallerReturnCode: 4\n", "ProductCode: '{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}'\n",
                           "- Architecture: x64\n", "  InstallerUrl: 'https://example.invalid/Setup.exe'\n",
                           "  InstallerSha256: BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n",
                           "ManifestType: installer\n", "ManifestVersion: 1.6.0\n"})
    EXPECT_NE(manifest.find(line), std::string::npos) << line << manifest;
  // Drops InstallerUrl, the last entry, and the error must name it.
  vars.pop_back();
  EXPECT_NE(MessageOf([&] { pack::WingetInstallerManifest(vars, "abc"); }).find(L"\"InstallerUrl\""),
            std::wstring::npos);
}

}  // namespace
}  // namespace ferry::test
