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

namespace ferry::test {
namespace {

const std::wstring c_Key = L"HKEY_CURRENT_USER\\Software\\FerryPackTest";

std::string ContentOf(const ItlStreamPtr& s) {
  s->SetPos(0);
  return s->ReadStrBuf(s->Get_Size());
}

using ferry::test::MessageOf;

// What the setup reads from a setup file: both variable sets, the resources, the scenario streams and
// the main script.
struct TLoaded {
  ItlStreamPtr HeaderVars, ProjectVars;
  TResources Resources;
  TProjectStreams Streams;
  ItlStreamPtr Script;
};

TLoaded Load(const std::wstring& file, const std::wstring& password) {
  TLoaded loaded;
  ItlStreamPtr self = TtlStream::Create(file, ssLoader);
  FindPackage(*self);
  self->ReadInt64();
  ItlStreamPtr a = TtlStream::Create();
  UnPackBlock(*self, *a, L"");
  TtlVariables header;
  header.Load(*a);
  loaded.HeaderVars = TtlStream::Create();
  header.Save(*loaded.HeaderVars);
  ReadResources(*a, loaded.Resources);
  EXPECT_EQ(self->ReadBln(), !password.empty());
  self->ReadInt64();
  ItlStreamPtr b = TtlStream::Create();
  UnPackBlock(*self, *b, password);
  TtlVariables project;
  project.Load(*b);
  loaded.ProjectVars = TtlStream::Create();
  project.Save(*loaded.ProjectVars);
  loaded.Streams = ReadProjectStreams(*b);
  int64_t total = self->ReadInt64();
  loaded.Script = TtlStream::Create();
  while (loaded.Script->Get_Size() < total) UnPackBlock(*self, *loaded.Script, password);
  loaded.Script->SetPos(0);
  return loaded;
}

// Record names and child counts of the records at one level of a scenario stream, children listed
// after their parent with an indent.
void Outline(ItlStream& s, int64_t end, const std::wstring& indent, std::vector<std::wstring>& out, int count = -1) {
  for (int i = 0; s.GetPos() < end && (count < 0 || i < count); ++i) {
    int64_t recordEnd = RecordEnd(static_cast<uint64_t>(s.ReadInt64()));
    s.ReadWideStr();
    std::wstring name = RecordKindName(s.ReadWideStr());
    s.SetPos(recordEnd - c_RecordTailSize);
    int children = s.ReadInt();
    s.ReadInt64();
    out.push_back(indent + name + L" " + std::to_wstring(children));
    if (children > 0) Outline(s, end, indent + L"  ", out, children);
  }
}

std::vector<std::wstring> Outline(const ItlStreamPtr& s) {
  std::vector<std::wstring> out;
  s->SetPos(0);
  Outline(*s, s->Get_Size(), L"", out);
  s->SetPos(0);
  return out;
}

class Pack : public FileOperationTest {
 protected:
  // Writes the project file and compiles it.
  pack::TCompiledProject Compile(const std::wstring& text, pack::TCompileOptions options = {}) {
    WriteFile(project / L"setup.ferry", ToUtf8(text));
    return pack::CompileProject(project / L"setup.ferry", options);
  }
  std::wstring Build(const std::wstring& text, const std::wstring& password = L"") {
    pack::TCompiledProject compiled = Compile(text);
    std::wstring output = project / L"out\\Setup.exe";
    // A program image, as the reader expects one in front of the package.
    pack::WritePackage(compiled, ferry::test::ImageOf(1000), output, password);
    return output;
  }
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
  WriteFile(project / L"files\\docs\\deep\\\u00dcberblick.txt", Bytes(70000, 3));
  WriteFile(project / L"files\\bin\\tool.cmd", "@echo off");
  std::wstring file = Build(L"Project : { Variables : { Product : \"P\" Dest : " + Q(target.Path()) +
                            L" Key : " + Q(c_Key) + L" } }\n"
                            L"Script : {\n"
                            L"  File : { Source : \"files\\*.*\" Target : \"$(Dest)\\app\" }\n"
                            L"  Registry : { Path : \"$(Key)\" Name : \"Where\" Value : \"$(Dest)\" }\n"
                            L"}\n");
  TLoaded loaded = Load(file, L"");
  EXPECT_EQ(Outline(loaded.Script),
            (std::vector<std::wstring>{L"File 0", L"File 0", L"File 0", L"Registry 0"}));

  // The controller's order: block A's variables, then block B's on top.
  loaded.HeaderVars->SetPos(0);
  root->Load(*loaded.HeaderVars);
  loaded.ProjectVars->SetPos(0);
  root->Load(*loaded.ProjectVars);
  ItlStreamPtr undo = TtlStream::Create();
  ASSERT_EQ(Play(loaded.Script, undo), sWork) << ToUtf8(Errors().empty() ? L"" : Errors()[0]);
  TSnapshot installed = Snapshot(target.Path());
  EXPECT_EQ(installed[L"app\\readme.txt"], "read me");
  EXPECT_EQ(installed[L"app\\docs\\deep\\\u00dcberblick.txt"], Bytes(70000, 3));
  EXPECT_EQ(installed[L"app\\bin\\tool.cmd"], "@echo off");
  EXPECT_EQ(platform::ReadRegistry(c_Key, L"Where", L""), target.Path());

  undo->SetPos(0);
  ASSERT_EQ(PlayBackwards(undo), sWork);
  EXPECT_TRUE(Snapshot(target.Path()).empty());
  EXPECT_FALSE(platform::RegistryExists(c_Key, L""));
}

TEST_F(Pack, EverySectionChildOperationsAndVariables) {
  WriteFile(project / L"art\\top.png", "\x89PNG top");
  WriteFile(project / L"help.txt", "\xEF\xBB\xBFHelp \xC3\xBC");
  WriteFile(project / L"src\\a.txt", "a");
  WriteFile(project / L"src\\sub\\b.txt", "b");
  std::wstring text =
      L"Project : { Output : \"out\\x.exe\"\n"
      L"  Variables : { ProductID : \"{1}\" Title : \"T\" Build : \"0\" Dest : \"C:\\d\" Feature1 : \"x\" }\n"
      L"  Resources : { TopBanner : \"art\\top.png\" } Help : \"help.txt\" }\n";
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
  options.Defines = {{L"Build", L"42"}, {L"CI", L"yes"}};
  WriteFile(project / L"setup.ferry", ToUtf8(text));
  pack::TCompiledProject compiled = pack::CompileProject(project / L"setup.ferry", options);
  EXPECT_EQ(compiled.Output, project / L"out\\x.exe");
  EXPECT_EQ(compiled.Files, 2);
  pack::WritePackage(compiled, "image", compiled.Output, L"");
  TLoaded loaded = Load(compiled.Output, L"");

  TtlVariables a, b;
  loaded.HeaderVars->SetPos(0);
  a.Load(*loaded.HeaderVars);
  loaded.ProjectVars->SetPos(0);
  b.Load(*loaded.ProjectVars);
  EXPECT_EQ(a.GetValueDef(L"ProductID", Variant(L"")).ToString(), L"{1}");
  EXPECT_EQ(a.GetValueDef(L"Build", Variant(L"")).ToString(), L"42");  // -D overrides
  EXPECT_EQ(b.GetValueDef(L"CI", Variant(L"")).ToString(), L"yes");    // -D adds
  EXPECT_EQ(b.GetValueDef(L"Dest", Variant(L"-")).ToString(), L"C:\\d");
  EXPECT_EQ(b.GetValueDef(L"ProductID", Variant(L"-")).ToString(), L"-");
  EXPECT_EQ(b.GetValueDef(L"SuiteSource", Variant(L"-")).ToString(), L"-");  // a build-time value only
  EXPECT_EQ(ContentOf(FindResource(loaded.Resources, L"topbanner")), "\x89PNG top");
  EXPECT_EQ(loaded.Streams.Help, L"Help \u00fc");

  ItlStreamPtr streams[] = {loaded.Streams.StartUp,        loaded.Streams.Stages,    loaded.Streams.GlobalConfig,
                            loaded.Streams.Configuration,  loaded.Streams.UnInstallStages,
                            loaded.Streams.UnInstall,      loaded.Streams.PostUnInstall};
  for (auto& s : streams) EXPECT_EQ(Outline(s), std::vector<std::wstring>{L"Registry 0"});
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
  WriteFile(project / L"files\\sub\\a.dll.bak", "not a module");
  WriteFile(target.Path() + L"\\a.dll", "old a");
  WriteFile(target.Path() + L"\\B.DLL", "old b");
  WriteFile(target.Path() + L"\\c.txt", "old c");
  pack::TCompiledProject compiled =
      Compile(L"Project : { Variables : { Product : \"P\" PatchMode : \"True\" Suffix : \" SP1\"\n"
              L"  PatchModules : \"a.dll;b.dll\" Dest : " + Q(target.Path()) + L" } }\n"
              L"Script : { Install : {\n"
              L"  File : { Source : \"files\\*.*\" Target : \"$(Dest)\" }\n"
              L"  File : { Source : \"files\\c.txt\" Target : \"$(Dest)\" }\n"
              L"  Registry : { Path : \"" + c_Key + L"\" Name : \"n\" Value : \"v\" } } }\n");
  EXPECT_EQ(compiled.Files, 2);
  EXPECT_EQ(Outline(compiled.Script), (std::vector<std::wstring>{L"File 0", L"File 0"}));

  for (const auto& [name, value] : compiled.ProjectVariables) root->SetValue(name, Variant(value));
  ItlStreamPtr undo = TtlStream::Create();
  ASSERT_EQ(Play(compiled.Script, undo), sWork) << ToUtf8(Errors().empty() ? L"" : Errors()[0]);
  EXPECT_EQ(Snapshot(target.Path()),
            (TSnapshot{{L"a.dll", "new a"}, {L"B.DLL", "new b"}, {L"c.txt", "old c"}}));
  EXPECT_FALSE(platform::RegistryExists(c_Key, L""));

  undo->SetPos(0);
  ASSERT_EQ(PlayBackwards(undo), sWork);
  EXPECT_EQ(Snapshot(target.Path()),
            (TSnapshot{{L"a.dll", "old a"}, {L"B.DLL", "old b"}, {L"c.txt", "old c"}}));
}

TEST_F(Pack, PasswordProtectedPackage) {
  WriteFile(project / L"a.txt", "secret content secret content");
  std::wstring file = Build(L"Project : { Variables : { Product : \"P\" } }\n"
                            L"Script : { File : { Source : \"a.txt\" Target : \"C:\\x\" } }\n",
                            L"Pa55 w\u00f6rd");
  std::string bytes = ReadFile(file);
  EXPECT_EQ(bytes.find("Pa55"), std::string::npos);
  EXPECT_EQ(bytes.find(ToUtf8(L"Pa55 w\u00f6rd")), std::string::npos);
  TLoaded loaded = Load(file, L"Pa55 w\u00f6rd");
  EXPECT_EQ(Outline(loaded.Script), std::vector<std::wstring>{L"File 0"});

  ItlStreamPtr self = TtlStream::Create(file, ssLoader);
  FindPackage(*self);
  self->ReadInt64();
  ItlStreamPtr a = TtlStream::Create();
  UnPackBlock(*self, *a, L"");
  EXPECT_TRUE(self->ReadBln());
  self->ReadInt64();
  ItlStreamPtr b = TtlStream::Create();
  EXPECT_EQ(MessageOf([&] { UnPackBlock(*self, *b, L"wrong"); }), c_MsgFailedToUnpack);
}

TEST_F(Pack, ErrorsNameFileAndLine) {
  WriteFile(project / L"a.txt", "a");
  struct Case {
    const wchar_t* text;
    int line;
    std::wstring message;
  } cases[] = {
      {L"Project : {}\nScript : {\n  Fly : { }\n}", 3, L"Unknown operation \"Fly\"."},
      {L"Project : {}\nScript : {\n  Registry : { Path : \"HKEY_CURRENT_USER\\x\"\n  Action : \"Jump\" } }", 4,
       L"Invalid enum value \"Jump\" of property \"Action\"."},
      {L"Project : {}\nScript : {\n\n  File : { Target : \"C:\\x\" } }", 4, L"\"Source\" not defined."},
      {L"Project : {}\nScript : {\n  File : { Source : \"missing.txt\" Target : \"C:\\x\" } }", 3,
       L"missing.txt\" does not exist."},
      {L"Project : { Resources : {\n TopBanner : \"art\\none.png\" } }", 2, L"none.png\" does not exist."},
      {L"Project : { Help : \"nohelp.txt\" }", 1, L"nohelp.txt\" does not exist."},
      {L"Project : {}\nScript : {\n  File : { Source : \"a.txt\n  } }", 3,
       L"Malformed project text: The quoted text that starts on line 3 is not closed."},
      {L"Project : {}\nScripts : { }", 2, L"Unknown section \"Scripts\"."},
      {L"Script : { }", 1, L"The section \"Project : { ... }\" is missing."},
      {L"Project : {}\nScript : { File : { Source : \"a.txt\" Target : \"C:\\x\"\n Registry : {} } }", 3,
       L"The operation \"File\" cannot hold child operations."},
      {L"Project : {}\nScript : {\n  Target : \"C:\\x\" }", 3, L"\"Target\" is not an operation"},
      {L"Project : {}\nStages : { Stage : {\n  Input : { ID : \"a\" Type : \"Colour\" } } }", 3,
       L"Invalid enum value \"Colour\" of property \"Type\"."},
      {L"Project : {}\nScript : {\n  Throw : { Action : \"Warning\" } }", 3, L"\"Caption\" not defined."},
      {L"Project : {}\nScript : {\n  List : { Divider : \",\" } }", 3, L"\"Source\" not defined."},
      {L"Project : {}\nScript : {\n\n  Retry : { Count : \"often\" } }", 4, L"'often' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    std::wstring message = CompileError(c.text);
    std::wstring prefix = project / L"setup.ferry" + L":" + std::to_wstring(c.line) + L": ";
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << ToUtf8(message);
    EXPECT_NE(message.find(c.message), std::wstring::npos) << ToUtf8(message);
  }
}

// The inputs of a project add their switches to the help text after the project's own.
TEST_F(Pack, InputsExtendTheHelpText) {
  WriteFile(project / L"help.txt", "Own text");
  pack::TCompiledProject compiled =
      Compile(L"Project : { Help : \"help.txt\" }\n"
              L"Stages : { Stage : { Input : { ID : \"Port\" HelpDesc : \"The port.\" }\n"
              L"  Input : { ID : \"Docs\" Type : \"Feature\" Description : \"Documentation.\" } } }\n");
  EXPECT_EQ(compiled.Streams.Help, L"Own text\r\n\r\n  -Port\r\n      The port.\r\n\r\n  -Docs\r\n"
                                   L"      Enabling or disabling feature \"Documentation\"");
}

}  // namespace
}  // namespace ferry::test
