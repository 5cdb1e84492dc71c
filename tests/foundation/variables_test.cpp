/*
 * Tests the variable store's text expansion, its caseless and trimmed names, the order in which a
 * lookup tries stored values, an attached source and defaults, and its generated special names. It
 * also covers loading command-line arguments into variables, the debug listing that masks
 * passwords, and console messages filtered by the process switches. Several tests install a
 * capturing console sink or set the process arguments, which are global state, so each test sets
 * them itself before use.
 */
#include <gtest/gtest.h>

#include <regex>

#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/variables.h"

using namespace ferry;

namespace {

// Takes the store by non-const reference because Expand is called on it directly.
std::wstring Expand(TtlVariables& v, const wchar_t* text) { return v.Expand(text); }

// Records every name it is asked for and supplies a value only for "fromsource", so a test can see
// which names fall through to the source and in what form.
class Source : public ItlVariableSource {
 public:
  bool GetValue(ItlVariables&, const std::wstring& name, Variant& value) override {
    asked.push_back(name);
    if (name != L"fromsource") return false;
    value = Variant(std::wstring(L"S"));
    return true;
  }
  std::vector<std::wstring> asked;
};

}  // namespace

// Each case runs through Expand on the same store, and the case text is printed when it fails.
TEST(Variables, ExpansionTable) {
  TtlVariables v;
  v.SetValue(L"Name", Variant(L"World"));
  v.SetValue(L"v", Variant(L"10"));
  v.SetValue(L"CommonProgramFiles(x86)", Variant(L"C:\\CPF86"));
  v.SetValue(L"ptr", Variant(L"Name"));
  v.SetValue(L"x64", Variant(L"True"));
  v.SetValue(L"nested", Variant(L"Hello $(Name)"));
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"abc", L"abc"},
      {L"", L""},
      {L"$(Name)|$(name)|$( NAME )", L"World|World|World"},
      {L"a$b", L"a$b"},
      {L"100$", L"100$"},
      {L"$$(Name) costs 5$$", L"$(Name) costs 5$"},
      {L"$(CommonProgramFiles(x86))\\x", L"C:\\CPF86\\x"},
      {L"$($(ptr))", L"World"},
      {L"SOFTWARE$($(x64),\\WOW6432Node,)\\Microsoft", L"SOFTWARE\\WOW6432Node\\Microsoft"},
      {L"$($(v)<9,a,b)", L"b"},
      {L"$($(v)<9x,a,b)", L"a"},
      {L"$($(v)<=10,a,b)", L"a"},
      {L"$($(v)!=10,a,b)", L"b"},
      {L"$(ABC~=abc,y,n)", L"y"},
      {L"$(ABC=abc,y,n)", L"n"},
      {L"$(en*en;de,y,n)", L"y"},
      {L"$(fr*en;de,y,n)", L"n"},
      {L"$(fr!*en;de,y,n)", L"y"},
      {L"$(a=a,1,2)$(x>x,3,4)", L"14"},
      {L"$(Yes,on,off) $(no,on,off)", L"on off"},
      {L"$($(v)=$(v),same $(Name),diff)", L"same World"},
      {L"$(nested)!", L"Hello World!"},
      {L"$(True)", L"True"},
      {L"keep $(Name", L"keep "},
  };
  // Examples: "$$" gives one literal "$"; "$($(v)<9,a,b)" compares 10 with 9 as numbers, which is
  // false, so "b", while "<9x" compares "10" with "9x" as text, and "1" sorts before "9", so "a";
  // "~=" ignores case where "=" does not; "*" tests membership in a list split at ";" and "!*"
  // negates it; an unclosed reference drops the rest of the text.
  for (const auto& c : cases) EXPECT_EQ(Expand(v, c.text), c.expected) << c.text;

  // With "0" the condition is false, so the empty third part is chosen and the key loses its
  // middle segment.
  v.SetValue(L"x64", Variant(L"0"));
  EXPECT_EQ(Expand(v, L"SOFTWARE$($(x64),\\WOW6432Node,)\\Microsoft"), L"SOFTWARE\\Microsoft");
}

TEST(Variables, NamesTrimmedAndCaseless) {
  TtlVariables v;
  v.SetValue(L" Path ", Variant(L"x"));
  EXPECT_EQ(v.GetValue(L"path").ToString(), L"x");
  EXPECT_TRUE(v.Exists(L"PATH"));
  EXPECT_FALSE(v.Exists(L" path"));
  // Non-text values are turned into text on read: 5 becomes "5" and true becomes "True".
  v.SetValue(L"n", Variant(int32_t(5)));
  EXPECT_EQ(v.GetValue(L"N").ToString(), L"5");
  v.SetValue(L"b", Variant(true));
  EXPECT_EQ(v.GetValue(L"b").ToString(), L"True");
}

TEST(Variables, LookupOrderDefaultsAndSource) {
  Source source;
  TtlVariables v(&source);
  // Values are stored raw; GetValue expands "$(fromsource)" through the source, while GetValueDef
  // with false as its third argument returns the raw text.
  v.SetValue(L"raw", Variant(L"$(fromsource)"));
  EXPECT_EQ(v.GetValue(L"raw").ToString(), L"S");
  EXPECT_EQ(v.GetValueDef(L"raw", Variant::Null(), false).ToString(), L"$(fromsource)");
  // A default is expanded like a stored value, so "d$(raw)" becomes "dS".
  EXPECT_EQ(v.GetValueDef(L"missing", Variant(L"d$(raw)")).ToString(), L"dS");
  EXPECT_EQ(v.GetValueDef(L"missing", Variant()).ToString(), L"");  // an empty default is not absent: no error
  try {
    v.GetValue(L" Unknown ");
    FAIL();
  } catch (const Error& e) {
    // The message quotes the name exactly as passed, spaces included.
    EXPECT_EQ(e.Message(), L"\" Unknown \" not defined.");
  }
  // The source, by contrast, is asked for the trimmed, lower-cased name.
  EXPECT_EQ(source.asked.back(), L"unknown");
  EXPECT_THROW(v.Expand(L"x $(nothing) y"), Error);
}

TEST(Variables, SpecialNames) {
  TtlVariables v;
  v.SetValue(L"guid", Variant(L"stored"));
  // A stored "guid" is ignored: every lookup produces a fresh braced, upper-case value in the
  // version 4 layout, so two lookups differ.
  std::wstring g1 = v.GetValue(L"guid").ToString(), g2 = v.Expand(L"$(GUID)");
  std::wregex guid(L"\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  EXPECT_TRUE(std::regex_match(g1, guid)) << g1;
  EXPECT_NE(g1, g2);
  EXPECT_TRUE(std::regex_match(v.Expand(L"$(year)"), std::wregex(L"20[0-9]{2}")));
  EXPECT_TRUE(std::regex_match(v.Expand(L"$(time)"), std::wregex(L"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
  EXPECT_TRUE(std::regex_match(v.Expand(L"$(filetime)"),
                               std::wregex(L"\\([0-9]{2}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\)")));
  EXPECT_EQ(v.GetValue(L"NULL").ToString(), L"NULL");
  // AppName is the file name of the first process argument without its extension; the dot in the
  // directory name does not count.
  SetProcessArguments({L"C:\\dir.x\\Setup.exe"});
  EXPECT_EQ(v.Expand(L"$(AppName)"), L"Setup");
}

TEST(Variables, SelfReferenceIsAnError) {
  TtlVariables v;
  v.SetValue(L"a", Variant(L"<$(b)>"));
  v.SetValue(L"b", Variant(L"$(a)"));
  // a expands b, which expands a again, so the cycle is reported instead of recursing.
  try {
    v.Expand(L"$(a)");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.Message().find(L"refers to itself"), std::wstring::npos);
  }
  v.SetValue(L"b", Variant(L"fine"));  // the store stays usable afterwards
  EXPECT_EQ(v.Expand(L"$(a)"), L"<fine>");
}

// Found by fuzzing: references written inside references, nested in the text and again in the values they
// name, exhausted the stack.
TEST(Variables, DeepNestingIsAnError) {
  TtlVariables v;
  std::wstring deep;
  // The unclosed openings nest 100000 levels deep; the expected result is an Error, not a stack
  // overflow.
  for (int i = 0; i < 100000; ++i) deep += L"$(x=";
  EXPECT_THROW(v.Expand(deep), Error);
  std::wstring nested;
  // Each value nests 200 levels and then refers to the other value, so the depth grows with every
  // step between a and b.
  for (int i = 0; i < 200; ++i) nested += L"$(x=";
  v.SetValue(L"a", Variant(nested + L"$(b)"));
  v.SetValue(L"b", Variant(nested + L"$(a)"));
  EXPECT_THROW(v.Expand(L"$(a)"), Error);
  v.SetValue(L"x", Variant(L"1"));
  EXPECT_EQ(v.Expand(L"<$(x)>"), L"<1>");  // the store stays usable
}

TEST(Variables, CommandLine) {
  TtlVariables v;
  // A bare switch becomes "True", "/" works like "-", plain arguments are numbered from 1, and
  // after the first "=" a second "=" is stored as ":".
  v.LoadFromArguments({L"-s", L"/Log=C:\\a.txt", L"x", L"y", L"-Key=a=b", L"--Empty=", L"--x"});
  EXPECT_EQ(v.GetValue(L"s").ToString(), L"True");
  EXPECT_EQ(v.GetValue(L"Log").ToString(), L"C:\\a.txt");
  EXPECT_EQ(v.GetValue(L"1").ToString(), L"x");
  EXPECT_EQ(v.GetValue(L"2").ToString(), L"y");
  EXPECT_EQ(v.GetValue(L"key").ToString(), L"a:b");
  EXPECT_EQ(v.GetValue(L"empty").ToString(), L"");
  // Only one leading dash is removed, so "--x" is stored under the name "-x".
  EXPECT_EQ(v.GetValue(L"-x").ToString(), L"True");

  TtlVariables dup;
  try {
    // Names match without regard to case, so "-A" repeats "-a"; the message quotes the second
    // spelling.
    dup.LoadFromArguments({L"-a=1", L"-A=2"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"The \"A\" command-line parameter is specified more than once.");
  }
  EXPECT_EQ(dup.GetValue(L"a").ToString(), L"2");  // the second value is stored before the error
}

namespace {
// Collects written text and every attribute change so a test can compare exact console output.
class CaptureSink : public IConsoleSink {
 public:
  bool Available() override { return true; }
  void SetAttribute(int a) override { attributes.push_back(a); }
  void Write(std::wstring_view t) override { text += t; }
  std::wstring text;
  std::vector<int> attributes;
};
}  // namespace

TEST(Variables, DebugListingMasksPasswords) {
  auto sink = std::make_shared<CaptureSink>();
  auto old = GetConsoleSink();
  SetConsoleSink(sink);
  // "-d" makes LoadFromCommandLine list the loaded variables on the console.
  SetProcessArguments({L"setup.exe", L"-d", L"-SetupPassword=hunter2", L"-Path=C:\\x"});
  TtlVariables v;
  v.LoadFromCommandLine();
  // The old sink is restored before the checks, so a failing expectation leaves no test sink
  // installed.
  SetConsoleSink(old);
  EXPECT_NE(sink->text.find(L"    path = C:\\x"), std::wstring::npos);
  EXPECT_NE(sink->text.find(L"setuppassword = ********"), std::wstring::npos);
  EXPECT_EQ(sink->text.find(L"hunter2"), std::wstring::npos);
  EXPECT_EQ(v.GetValue(L"SetupPassword").ToString(), L"hunter2");
}

TEST(Console, SwitchesSelectMessages) {
  auto sink = std::make_shared<CaptureSink>();
  auto old = GetConsoleSink();
  SetConsoleSink(sink);
  // With "/S", normal and detail messages are suppressed and only the error is written, with a
  // line break.
  SetProcessArguments({L"setup.exe", L"/S"});
  Msg(L"plain", TMessageType::mtNormal);
  Msg(L"bad", TMessageType::mtError);
  Msg(L"detail", TMessageType::mtInfoEx);
  EXPECT_EQ(sink->text, L"bad\r\n");
  // The error's attribute is set before its text and the value 7 is set after it.
  EXPECT_EQ(sink->attributes, (std::vector<int>{4, 7}));
  sink->text.clear();
  SetProcessArguments({L"setup.exe"});
  // The third argument false writes "ok" without a line break, and without a switch the detail
  // message stays hidden.
  Msg(L"ok", TMessageType::mtOk, false);
  Msg(L"detail", TMessageType::mtInfoEx);
  EXPECT_EQ(sink->text, L"ok");
  SetConsoleSink(old);
}
