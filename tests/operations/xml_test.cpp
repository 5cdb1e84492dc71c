// The XML operation on real files: attributes and elements written, created, read and removed without
// reformatting the rest of the file, the undo log that gives back the file byte for byte, and the
// clear failures of malformed files and paths that can't be resolved.
#include "file_test_support.h"

namespace ferry::test {
namespace {

// A configuration file as a user keeps it: declaration, comments, namespaces, both quote styles,
// empty-element tags with and without a space, references, non-ASCII text and CRLF line ends.
const std::string c_Config =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<!-- Settings of the product -->\r\n"
    "<configuration xmlns=\"urn:product\" xmlns:x='urn:x'>\r\n"
    "  <appSettings>\r\n"
    "    <add key=\"Port\" value=\"80\" />\r\n"
    "    <add key='Name' value=\"a &amp; b\"/>\r\n"
    "    <x:item x:a=\"1\"></x:item>\r\n"
    "  </appSettings>\r\n"
    "  <text>caf\xC3\xA9 &#233;</text>\r\n"
    "</configuration>\r\n";

// Binary reads keep CRLF pairs, byte order marks and encoded bytes exactly as on disk, which the
// byte-for-byte comparisons need.
std::string ReadBytes(const std::wstring& file) {
  std::ifstream in(fs::path(file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates so a shorter content fully replaces a longer one written by an earlier loop step.
void WriteBytes(const std::wstring& file, const std::string& bytes) {
  std::ofstream out(fs::path(file), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every test starts from c_Config in app.config; all runs write into one shared undo log unless a
// test replaces it, and Undo plays that log backwards.
class XmlOp : public FileOperationTest {
 protected:
  void SetUp() override {
    FileOperationTest::SetUp();
    WriteBytes(config, c_Config);
  }
  // Errors are cleared first so the result holds only this run's; all operations of the list are
  // built into one script and played in order.
  std::vector<std::wstring> Run(const std::vector<std::wstring>& operations) {
    controller.Errors.clear();
    Play(Build(operations), undo);
    return Errors();
  }
  // All five properties are always written, empty ones as "", and an empty file means the
  // fixture's config.
  std::wstring Op(const wchar_t* action, const std::wstring& path, const std::wstring& name = L"",
                  const std::wstring& value = L"", const std::wstring& file = L"") {
    return std::wstring(L"XML : { Action : \"") + action + L"\" Target : " + Q(file.empty() ? config : file) +
           L" Path : " + Q(path) + L" Name : " + Q(name) + L" Value : " + Q(value) + L" }";
  }
  // Playing backwards must itself raise no error; the log is not replaced here, so tests that run
  // again after an Undo make a new one when they need it.
  void Undo() {
    controller.Errors.clear();
    PlayBackwards(undo);
    EXPECT_TRUE(Errors().empty());
  }

  TTestFolder folder{L"xml"};
  std::wstring config = folder / L"app.config";
  // Created with the fixture; tests that must not replay an earlier log assign a fresh stream.
  ItlStreamPtr undo = TtlStream::Create();
};

TEST_F(XmlOp, EditsOnlyWhatTheyChangeAndUninstallGivesBackTheFileByteForByte) {
  // The path is backslash-separated; a last segment name=value picks the element with that
  // attribute, matched without regard to case, so the second operation adds secure to the same
  // Port element.
  EXPECT_TRUE(Run({
                      Op(L"Install", L"configuration\\appSettings\\add\\key=Port", L"value", L"8080"),
                      Op(L"Install", L"Configuration\\APPSETTINGS\\add\\KEY=port", L"secure", L"yes & \"no\""),
                      Op(L"Install", L"configuration\\appSettings\\add\\key=Timeout", L"value", L"30"),
                      Op(L"Install", L"configuration\\logging\\level", L"", L"debug <all>"),
                      Op(L"Install", L"configuration\\text", L"", L"new"),
                      Op(L"Read", L"configuration\\appSettings\\add\\key=Name", L"value", L"NameValue"),
                      Op(L"Read", L"configuration\\logging\\level", L"", L"Level"),
                      Op(L"Read", L"configuration\\appSettings\\x:item", L"X:A", L"ItemA"),
                  })
                  .empty());
  // Only the changed spots differ: the existing quote styles and empty-element forms stay, new
  // values are double-quoted with & and " escaped, and new elements follow the file's CRLF and
  // indentation.
  EXPECT_EQ(ReadBytes(config),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<!-- Settings of the product -->\r\n"
            "<configuration xmlns=\"urn:product\" xmlns:x='urn:x'>\r\n"
            "  <appSettings>\r\n"
            "    <add key=\"Port\" value=\"8080\" secure=\"yes &amp; &quot;no&quot;\" />\r\n"
            "    <add key='Name' value=\"a &amp; b\"/>\r\n"
            "    <x:item x:a=\"1\"></x:item>\r\n"
            "    <add key=\"Timeout\" value=\"30\"/>\r\n"
            "  </appSettings>\r\n"
            "  <text>new</text>\r\n"
            "  <logging>\r\n"
            "    <level>debug &lt;all&gt;</level>\r\n"
            "  </logging>\r\n"
            "</configuration>\r\n");
  // Read stores the value unescaped, so &amp; comes back as a single &.
  EXPECT_EQ(Var(L"NameValue"), L"a & b");
  EXPECT_EQ(Var(L"Level"), L"debug <all>");
  EXPECT_EQ(Var(L"ItemA"), L"1");

  Undo();
  // The shared undo log gives back the original bytes, not just an equal document.
  EXPECT_EQ(ReadBytes(config), c_Config);
}

// Each operation here aims at something absent or only reads; the run has no error and the final
// comparison shows nothing was created or saved.
TEST_F(XmlOp, ReadingAndCheckingNeitherCreateNorSave) {
  EXPECT_TRUE(Run({
                      Op(L"CheckExists", L"configuration\\missing\\deeper", L"", L"Missing"),
                      Op(L"CheckExists", L"configuration\\appSettings\\add\\key=name", L"", L"Present"),
                      Op(L"Read", L"configuration\\missing", L"", L"Nothing"),
                      Op(L"Read", L"configuration\\text", L"", L"Text"),
                      Op(L"Read", L"configuration\\appSettings\\add", L"nope", L"NoAttribute"),
                      Op(L"UnInstall", L"configuration\\appSettings\\add\\key=Other"),
                      Op(L"UnInstallValue", L"configuration\\appSettings\\add", L"nope"),
                      Op(L"Append", L"configuration\\new"),
                      Op(L"Remove", L"configuration\\new"),
                      Op(L"UnMerge", L"configuration\\new"),
                  })
                  .empty());
  // CheckExists writes the text False or True into the variable named by Value.
  EXPECT_EQ(Var(L"Missing"), L"False");
  EXPECT_EQ(Var(L"Present"), L"True");
  // Reading a missing node or attribute yields an empty value, not an error.
  EXPECT_EQ(Var(L"Nothing"), L"");
  // The raw UTF-8 bytes and the numeric character reference in the text read back as the same
  // character.
  EXPECT_EQ(Var(L"Text"), L"caf\u00E9 \u00E9");
  EXPECT_EQ(Var(L"NoAttribute"), L"");
  EXPECT_EQ(ReadBytes(config), c_Config);
}

TEST_F(XmlOp, RemovingNodesAndAttributesIsUndoneToTheSameBytes) {
  EXPECT_TRUE(Run({
                      Op(L"UnInstallValue", L"configuration\\appSettings\\add\\key=Name", L"value"),
                      Op(L"Install", L"configuration\\appSettings\\x:item", L"", L"inner"),
                  })
                  .empty());
  EXPECT_NE(ReadBytes(config).find("<add key='Name'/>"), std::string::npos);
  EXPECT_NE(ReadBytes(config).find("<x:item x:a=\"1\">inner</x:item>"), std::string::npos);
  Undo();
  EXPECT_EQ(ReadBytes(config), c_Config);

  // Removing a node has no undo of its own: it is how what a setup added goes again.
  EXPECT_TRUE(Run({Op(L"UnInstall", L"configuration\\appSettings\\x:item")}).empty());
  EXPECT_EQ(ReadBytes(config).find("x:item"), std::string::npos);
  // The element goes together with its line: the preceding add is now directly followed by the
  // CRLF, indentation and closing tag of appSettings.
  EXPECT_NE(ReadBytes(config).find("\"a &amp; b\"/>\r\n  </appSettings>"), std::string::npos);
}

TEST_F(XmlOp, MergeReplacesTheNodeWithTheOtherFilesAndUndoPutsItBack) {
  const std::wstring other = folder / L"other.xml";
  WriteBytes(other, "<configuration><appSettings><add key=\"Merged\"/></appSettings></configuration>");
  // The Value names the other file; the node at the path is replaced by the node at the same path
  // there, written as that file has it without reindenting.
  EXPECT_TRUE(Run({Op(L"Merge", L"configuration\\appSettings", L"", other)}).empty());
  EXPECT_NE(ReadBytes(config).find("<appSettings><add key=\"Merged\"/></appSettings>\r\n  <text>"), std::string::npos);
  Undo();
  EXPECT_EQ(ReadBytes(config), c_Config);

  // A fresh log, so the rollback of the failed merge cannot replay the first merge's undo, which
  // has already been played.
  undo = TtlStream::Create();
  auto errors = Run({Op(L"Merge", L"configuration\\text", L"", other)});
  ASSERT_EQ(errors.size(), 1u);
  // The other file has no configuration\text, so the merge fails and config stays as it was.
  EXPECT_NE(errors[0].find(L"Node \"configuration\\text\" not found"), std::wstring::npos) << errors[0];
  EXPECT_EQ(ReadBytes(config), c_Config);
}

TEST_F(XmlOp, OtherEncodingsAndEmptyElementsKeepTheirForm) {
  const std::wstring wide = folder / L"wide.xml";
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character is followed by a zero byte, giving little-endian UTF-16 after the FF FE
  // mark.
  for (char c : std::string("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<root>\n\t<item/>\n</root>\n"))
    utf16 += std::string{c, '\0'};
  WriteBytes(wide, utf16);
  const std::wstring latin = folder / L"latin.xml";
  const std::string latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?><root a='\xE9'/>";
  WriteBytes(latin, latin1);

  EXPECT_TRUE(Run({
                      Op(L"Install", L"root\\item\\sub", L"n", L"\u00FC", wide),
                      Op(L"Install", L"root", L"b", L"\u00FC\u2713", latin),
                      Op(L"Install", L"root\\child", L"", L"x", latin),
                  })
                  .empty());
  std::string expected = "\xFF\xFE";
  for (char c : std::string("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<root>\n\t<item>\n\t\t<sub n=\"\xFC\"/>\n\t</item>\n</root>\n"))
    expected += std::string{c, '\0'};
  EXPECT_EQ(ReadBytes(wide), expected);
  EXPECT_EQ(ReadBytes(latin), "<?xml version='1.0' encoding='ISO-8859-1'?><root a='\xE9' b=\"\xFC&#10003;\"><child>x</child></root>");
  Undo();
  EXPECT_EQ(ReadBytes(wide), utf16);
  EXPECT_EQ(ReadBytes(latin), latin1);
}

// Each run first changes the good config and then meets the bad file, so the failure must report
// the file and roll back the earlier change.
TEST_F(XmlOp, MalformedFilesAndUnresolvablePathsFailClearlyAndRollBack) {
  const std::wstring bad = folder / L"bad.xml";
  const struct {
    const char* content;
    const wchar_t* message;
  } files[] = {
      {"<a><b></a>", L"line 1, column 7: the end tag </a> does not match the start tag <b>"},
      {"<a>\r\n<b>\r\n</b>", L"line 1, column 1: the element <a> is not closed"},
      {"<a/><b/>", L"a second root element <b>"},
      {"<a x=1/>", L"the value of the attribute x is not quoted"},
      {"<a>fish & chips</a>", L"a '&' that starts no reference"},
      {"<a x=\"1\" x=\"2\"/>", L"the attribute x is repeated"},
      {"<!-- only a comment -->", L"there is no root element"},
      {"<a>\xC3(</a>", L"is not valid UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><a/>", L"encoding \"koi8-r\""},
      {"<a><1b/></a>", L"is not well formed: "},  // a rule the system's parser knows
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.content);
    WriteBytes(bad, f.content);
    // A fresh log per file, so each Undo rolls back only this step's change to config.
    undo = TtlStream::Create();
    auto errors = Run({Op(L"Install", L"configuration\\text", L"", L"changed"), Op(L"Install", L"a", L"x", L"1", bad)});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"\"" + bad + L"\""), std::wstring::npos) << errors[0];
    EXPECT_NE(errors[0].find(f.message), std::wstring::npos) << errors[0];
    // The malformed file itself is never rewritten.
    EXPECT_EQ(ReadBytes(bad), f.content);
    Undo();
    EXPECT_EQ(ReadBytes(config), c_Config);
  }

  undo = TtlStream::Create();
  // config's root is configuration; a path starting with another root would need a second root
  // element.
  auto errors = Run({Op(L"Install", L"settings\\value", L"", L"x")});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(L"has a root element already; <settings> can't be added"), std::wstring::npos) << errors[0];
  EXPECT_EQ(ReadBytes(config), c_Config);
}

TEST_F(XmlOp, DuringUninstallAFileThatIsGoneIsSkipped) {
  // While the UnInstalling variable is true, a target file that does not exist is skipped without
  // error; the same operation fails once it is false.
  root->SetValue(L"UnInstalling", Variant(true));
  EXPECT_TRUE(Run({Op(L"UnInstall", L"configuration\\text", L"", L"", folder / L"gone.xml")}).empty());
  root->SetValue(L"UnInstalling", Variant(false));
  auto errors = Run({Op(L"UnInstall", L"configuration\\text", L"", L"", folder / L"gone.xml")});
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(XmlOp, TargetAndPathAreRequiredWhenBuilding) {
  // Target or Path missing is refused when the script is built, before anything runs.
  EXPECT_THROW(Build({L"XML : { Path : \"a\" }"}), Error);
  EXPECT_THROW(Build({L"XML : { Target : " + Q(config) + L" }"}), Error);
}

}  // namespace
}  // namespace ferry::test
