/*
 * Tests TtlJSON, the relaxed JSON-like notation that operation texts are written in. FromText
 * reads a text into an unnamed root whose children are object, array and value nodes with names
 * and line numbers. Data()->WriteToAnsiStr writes a tree back as strict text. Nodes can be built,
 * cloned, merged and inserted. Error messages name the line of each enclosing level, and deep
 * nesting and random input must end in an Error. The two helpers turn a tree into text and read
 * one member's value.
 */
#include <gtest/gtest.h>

#include <random>

#include "foundation/code_page.h"
#include "foundation/json.h"

using namespace ferry;

namespace {

// Converts the written ANSI text back to a wide string so it can be compared with literals.
std::wstring Built(const ItlJSONPtr& node) { return FromAnsi(node->Data()->WriteToAnsiStr(-1)); }

std::wstring ValueOf(const ItlJSONPtr& node, const wchar_t* name) {
  auto child = node->GetChild(name);
  // `<absent>` keeps a missing member apart from a member whose value is empty, which the table
  // tests.
  return child ? child->Value().ToString() : L"<absent>";
}

}  // namespace

TEST(JSON, ReadsTheOperationTextForm) {
  auto root = TtlJSON::FromText(L"File: {Action : \"UnInstall\" Target: \"C:\\x\"}");
  // The root is unnamed; each top-level kind is one of its children.
  ASSERT_EQ(root->Count(), 1);
  auto file = root->GetChildByIndex(0);
  EXPECT_EQ(file->GetType(), ltjtObject);
  EXPECT_EQ(file->Name(), L"File");
  EXPECT_EQ(file->Line(), 1);
  // NameEx joins the name and the line as `Name : line`.
  EXPECT_EQ(file->NameEx(), L"File : 1");
  ASSERT_EQ(file->Count(), 2);
  EXPECT_EQ(ValueOf(file, L"Action"), L"UnInstall");
  EXPECT_EQ(ValueOf(file, L"Target"), L"C:\\x");
  EXPECT_EQ(file->GetChild(L"Action")->GetType(), ltjtValue);
  EXPECT_EQ(file->GetChild(L"Action")->Line(), 1);
  // The [] operator ignores case and surrounding spaces in the name.
  EXPECT_EQ((*file)[L" action "]->Name(), L"Action");
  EXPECT_EQ(file->GetChild(L"missing"), nullptr);
  // An index past the end throws, whereas a missing name in GetChild gives null.
  EXPECT_THROW(file->GetChildByIndex(2), Error);
}

TEST(JSON, RelaxedNotationTable) {
  struct Case {
    const wchar_t* text;
    const wchar_t* member;
    const wchar_t* expected;
  } cases[] = {
      {L"Certificate : { Action = \"UnInstall\" Name = \"x\" }", L"Action", L"UnInstall"},
      {L"Certificate : { Action = \"UnInstall\" Name = \"x\" }", L"Name", L"x"},
      {L"A : {B : \"say \"\"hi\"\"\"}", L"B", L"say \"hi\""},
      {L"A : {B : 'it''s'}", L"B", L"it's"},
      {L"A : {B : 'say \"hi\"'}", L"B", L"say \"hi\""},
      {L"A : {B : x y, C : z}", L"B", L"x y"},
      {L"A : {B : x y, C : z}", L"C", L"z"},
      {L"A : {B : x  y, C : z}", L"B", L"x y"},
      {L"/* note */ A : {B : \"1\"}", L"B", L"1"},
      {L"A : {B : \"/* not a comment */\"}", L"B", L"/* not a comment */"},
      {L"A : {B : \"1\", C : \"2\"}", L"C", L"2"},
      {L"A : {B : \"multi\r\nline\"}", L"B", L"multi\r\nline"},
      {L"A : {B : C:/x/y}", L"B", L"C"},
      // Line ends end unquoted values, so the next member keeps its name.
      {L"A : {B : one\r\n C : two}", L"B", L"one"},
      {L"A : {B : one\r\n C : two}", L"C", L"two"},
      {L"A {B : \"1\"}", L"B", L"1"},
      {L"A : {\"Quoted name\" : \"1\"}", L"Quoted name", L"1"},
      {L"A : {B : \"\"}", L"B", L""},
  };
  for (auto& c : cases) {
    auto root = TtlJSON::FromText(c.text);
    ASSERT_EQ(root->Count(), 1) << c.text;
    EXPECT_EQ(ValueOf(root->GetChildByIndex(0), c.member), c.expected) << c.text;
  }
}

TEST(JSON, NestedObjectsAndLines) {
  auto root = TtlJSON::FromText(
      L"Kind : { Name : \"value\" Name2 = 'value' Name3 : { Inner : \"i\" } }\r\n"
      L"Second : { X : \"1\" }\r\n"
      L"Third :\r\n{ Y : \"2\" }");
  ASSERT_EQ(root->Count(), 3);
  auto kind = root->GetChild(L"Kind");
  ASSERT_EQ(kind->Count(), 3);
  EXPECT_EQ(kind->GetChild(L"Name3")->GetType(), ltjtObject);
  EXPECT_EQ(ValueOf(kind->GetChild(L"Name3"), L"Inner"), L"i");
  EXPECT_EQ(root->GetChild(L"Second")->Line(), 2);
  EXPECT_EQ(root->GetChild(L"Third")->Line(), 4);
  EXPECT_EQ(root->Line(), 1);
}

TEST(JSON, ArraysOfValuesAndObjects) {
  // Commas between array items are optional, as in `["p" "q"]`, and bare words may be items.
  auto root = TtlJSON::FromText(
      L"A : { List : [\"x\", \"y\", 'z'] Objects : [ {N : \"1\"}, {N : \"2\" M : [\"p\" \"q\"]} ] "
      L"Bare : [one, two three] Empty : [] Nested : [[\"a\"], [\"b\", \"c\"]] After : \"ok\" }");
  auto a = root->GetChild(L"A");
  auto list = a->GetChild(L"List");
  ASSERT_EQ(list->GetType(), ltjtArray);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->GetChildByIndex(1)->Value().ToString(), L"y");
  EXPECT_EQ(list->GetChildByIndex(2)->Value().ToString(), L"z");
  auto objects = a->GetChild(L"Objects");
  ASSERT_EQ(objects->Count(), 2);
  EXPECT_EQ(objects->GetChildByIndex(0)->GetType(), ltjtObject);
  EXPECT_EQ(ValueOf(objects->GetChildByIndex(1), L"N"), L"2");
  EXPECT_EQ(objects->GetChildByIndex(1)->GetChild(L"M")->Count(), 2);
  auto bare = a->GetChild(L"Bare");
  ASSERT_EQ(bare->Count(), 2);
  EXPECT_EQ(bare->GetChildByIndex(1)->Value().ToString(), L"two three");
  EXPECT_EQ(a->GetChild(L"Empty")->GetType(), ltjtArray);
  EXPECT_EQ(a->GetChild(L"Empty")->Count(), 0);
  auto nested = a->GetChild(L"Nested");
  ASSERT_EQ(nested->Count(), 2);
  EXPECT_EQ(nested->GetChildByIndex(1)->Count(), 2);
  EXPECT_EQ(ValueOf(a, L"After"), L"ok");

  // The writer quotes every value, even ones read with single quotes or none, and uses commas
  // without spaces.
  EXPECT_EQ(Built(root), L"A:{List:[\"x\",\"y\",\"z\"],Objects:[{N:\"1\"},{N:\"2\",M:[\"p\",\"q\"]}],"
                         L"Bare:[\"one\",\"two three\"],Empty:[],Nested:[[\"a\"],[\"b\",\"c\"]],After:\"ok\"}");
  // What is built reads back to the same tree.
  EXPECT_EQ(Built(TtlJSON::FromText(Built(root))), Built(root));
}

TEST(JSON, Writing) {
  EXPECT_EQ(Built(TtlJSON::FromText(L"A:{B:\"1\",C:\"2\"}")), L"A:{B:\"1\",C:\"2\"}");
  auto root = TtlJSON::Create();
  auto op = root->AddObject(L"Registry");
  // With true, a backslash, a quote and CRLF are stored escaped as `\\`, `\"` and `\n`, as the
  // next check shows; with false the value is kept as given.
  op->AddValue(L"Key", L"HKLM\\Soft \"x\"\r\n", true);
  op->AddValue(L"Plain", L"say \"hi\"", false);
  EXPECT_EQ(op->GetChild(L"Key")->Value().ToString(), L"HKLM\\\\Soft \\\"x\\\"\\n");
  std::wstring text = Built(root);
  // Quotes are doubled on writing, so that the text reads back to the same values.
  EXPECT_EQ(text, L"Registry:{Key:\"HKLM\\\\Soft \\\"\"x\\\"\"\\n\",Plain:\"say \"\"hi\"\"\"}");
  EXPECT_EQ(ValueOf(TtlJSON::FromText(text)->GetChild(L"Registry"), L"Key"), op->GetChild(L"Key")->Value().ToString());
  auto back = TtlJSON::FromText(text);
  EXPECT_EQ(ValueOf(back->GetChild(L"Registry"), L"Plain"), L"say \"hi\"");
  // AsStr writes `Registry: ` and the members without the braces. `Registry:{` is 10 characters,
  // and the last character of the text is the closing brace.
  EXPECT_EQ(op->AsStr(), L"Registry: " + text.substr(10, text.size() - 11));

  // An array built on its own, merged and cloned trees.
  auto list = TtlJSON::Create(L"L");
  // AddValue returns the node it was called on, so calls chain. Adding unnamed values makes the
  // node an array.
  list->AddValue(L"", L"1")->AddValue(L"", L"2");
  EXPECT_EQ(list->GetType(), ltjtArray);
  EXPECT_EQ(Built(list), L"[\"1\",\"2\"]");
  // A named member cannot go into an array.
  EXPECT_THROW(list->AddValue(L"named", L"x"), AssertionError);
  // The clone is deep: adding to it leaves the original with two members.
  auto copy = root->Clone();
  copy->GetChild(L"Registry")->AddValue(L"Extra", L"e");
  EXPECT_EQ(root->GetChild(L"Registry")->Count(), 2);
  EXPECT_EQ(copy->GetChild(L"Registry")->Count(), 3);
  root->Merge(TtlJSON::FromText(L"More:{M:\"m\"}"));
  EXPECT_EQ(root->Count(), 2);
  root->Insert(0, TtlJSON::CreateValue(L"v", L"First", false));
  EXPECT_EQ(root->GetChildByIndex(0)->Name(), L"First");
  // Index 9 is past the three children, so Insert throws.
  EXPECT_THROW(root->Insert(9, list), Error);
  auto textRoot = TtlJSON::FromText(L"T:{a:\"1\" b:\"2\"}");
  // Text joins a child's values, each quoted, with CRLF between them; an unknown name gives an
  // empty text.
  EXPECT_EQ(textRoot->Text(L"T"), L"\"1\"\r\n\"2\"");
  EXPECT_EQ(textRoot->Text(L"none"), L"");
}

TEST(JSON, ErrorsNameTheLineOfEachLevel) {
  try {
    TtlJSON::FromText(L"A : {\r\n B : {\r\n C : \"never closed }}");
    FAIL();
  } catch (const Error& e) {
    // Each enclosing level adds `JSON(n): ` with the line where it starts. The innermost message
    // names the line where the quote opened.
    EXPECT_EQ(e.Message(), L"JSON(1): JSON(1): JSON(2): The quoted text that starts on line 3 is not closed.");
  }
  try {
    // A named member after an unnamed value in the same object.
    TtlJSON::FromText(L"A : {\r\n\"\" : x\r\n}\r\nB : {C : {\"\" : y, D : \"1\"}}");
    FAIL();
  } catch (const Error& e) {
    // Only the prefix is compared, because the assertion text after it can vary.
    EXPECT_EQ(e.Message().rfind(L"JSON(1): JSON(4): JSON(4): Assertion failure (", 0), 0u) << e.what();
  }
  // 100000 opening brackets must be refused with an error instead of being followed down the
  // stack.
  std::wstring deep(100000, L'[');
  try {
    TtlJSON::FromText(deep);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.Message().find(L"Too many nested levels."), std::wstring::npos);
  }
}

TEST(JSON, AnyTextIsHandled) {
  // Random texts over the notation's own characters: a clear error or a tree, never a crash.
  const wchar_t alphabet[] = L"{}[]:=,'\"/* \r\nab\\";
  // A fixed seed makes the 3000 texts the same on every run; each text is 0 to 39 characters long.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text;
    size_t length = random() % 40;
    // The minus one keeps the terminating null out of the alphabet.
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
    try {
      auto root = TtlJSON::FromText(text);
      // Writing the tree as well means that any text that parses must also write without failing.
      root->Data();
    } catch (const Error&) {
    }
  }
}
