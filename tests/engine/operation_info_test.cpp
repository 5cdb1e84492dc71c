#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/operation_info.h"
#include "foundation/errors.h"
#include "foundation/json.h"

namespace ferry {
namespace {

// A chain root -> List -> File built from one text, with the project variables on the root.
struct Chain {
  std::shared_ptr<TOperationInfo> Root = TOperationInfo::Create(nullptr, nullptr);
  ItlJSONPtr Tree;
  IOperationInfoPtr List, File;

  explicit Chain(const std::wstring& text) {
    Tree = TtlJSON::FromText(text);
    List = TOperationInfo::Create(Tree->GetChildByIndex(0), Root);
    File = TOperationInfo::Create(List->Item()->GetChild(L"File"), List);
  }
};

std::wstring Text(const Variant& v) { return v.ToString(); }

TEST(OperationInfo, PropertiesFallThroughTheChain) {
  Chain c(L"List : { Target : \"C:\\x\" Sub : { A : 1 } File : { Action : \"Install\" Sub : { B : 2 } } }");
  c.Root->SetValue(L"Target", Variant(L"D:\\project"));
  c.Root->SetValue(L"Only", Variant(L"root"));

  EXPECT_EQ(Text(c.File->GetValue(L"Action")), L"Install");
  EXPECT_EQ(Text(c.File->GetValue(L"Target")), L"C:\\x");            // from the enclosing record
  EXPECT_EQ(Text(c.File->GetValue(L"Only")), L"root");                // from the project variables
  EXPECT_EQ(Text(c.File->GetValueDef(L"Target", Variant(L"def"), true, true)), L"D:\\project");
  EXPECT_EQ(Text(c.File->GetValueDef(L"Nothing", Variant(L"def"), true, true)), L"def");
  // An object node is no value: the lookup goes on upwards, and ends at the default.
  EXPECT_EQ(Text(c.File->GetValueDef(L"Sub", Variant(L"none"), true, false)), L"none");
  try {
    c.File->GetValue(L"Missing");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"\"Missing\" not defined.");
  }
}

TEST(OperationInfo, ExpansionAtReadTime) {
  Chain c(L"List : { File : { Target : \"$(InstallPath)\\bin\" Loop : \"$(Loop)\" } }");
  c.Root->SetValue(L"InstallPath", Variant(L"C:\\app"));
  EXPECT_EQ(Text(c.File->GetValueDef(L"Target", Variant(L""), true, false)), L"C:\\app\\bin");
  EXPECT_EQ(Text(c.File->GetValueDef(L"Target", Variant(L""), false, false)), L"$(InstallPath)\\bin");
  EXPECT_EQ(c.File->Expand(L"[$(Target)]"), L"[C:\\app\\bin]");
  // A property that refers to itself ends with an error, not with a crash.
  EXPECT_THROW(c.File->GetValue(L"Loop"), Error);
}

TEST(OperationInfo, WritesLandInTheRoot) {
  Chain c(L"List : { Shadow : \"list\" File : { } }");
  c.File->SetValue(L"NewVar", Variant(L"v"));
  c.File->SetValue(L"Shadow", Variant(L"root"));
  EXPECT_EQ(Text(c.Root->GetValue(L"NewVar")), L"v");
  EXPECT_EQ(Text(c.List->GetValue(L"NewVar")), L"v");
  EXPECT_EQ(Text(c.List->GetValue(L"Shadow")), L"list");  // its own property shadows the variable
  EXPECT_EQ(Text(c.Root->GetValue(L"Shadow")), L"root");
  EXPECT_EQ(c.File->Root().get(), c.Root.get());
}

TEST(OperationInfo, EnumValues) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;  // nullptr: fails
  } cases[] = {
      {L"File : { Action : \"uninstall\" }", L"uninstall"},
      {L"File : { }", L"Install"},
      {L"File : { Action : \"UnInstall\" }", L"UnInstall"},
      {L"File : { Action : \"Delete\" }", nullptr},
      {L"File : { Action : \"\" }", nullptr},
  };
  for (const Case& k : cases) {
    auto tree = TtlJSON::FromText(k.text);
    auto root = TOperationInfo::Create(nullptr, nullptr);
    auto file = TOperationInfo::Create(tree->GetChildByIndex(0), root);
    if (k.expected) {
      EXPECT_EQ(Text(file->GetEnumValue(L"Action", {Variant(L"Install"), Variant(L"UnInstall")})), k.expected);
    } else {
      try {
        file->GetEnumValue(L"Action", {Variant(L"Install"), Variant(L"UnInstall")});
        ADD_FAILURE() << k.text;
      } catch (const Error& e) {
        std::wstring value = Text(file->GetValueDef(L"Action", Variant(L""), true, false));
        EXPECT_EQ(e.Message(),
                  L"Invalid enum value \"" + value + L"\" of property \"Action\". Valid items: [Install, UnInstall]");
      }
    }
  }
}

TEST(OperationInfo, NamePathAndFind) {
  Chain c(L"List : { File : { Inner : { Deep : { } } } Other : { } Value : 1 }");
  EXPECT_EQ(c.Root->NamePath(), L"");
  EXPECT_EQ(c.List->NamePath(), L"List");
  EXPECT_EQ(c.File->NamePath(), L"List - File");

  EXPECT_EQ(c.List->Find(L"list", true).get(), c.List.get());
  auto other = c.List->Find(L"OTHER", true);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Parent().get(), c.List.get());
  EXPECT_FALSE(c.List->Find(L"Inner", true));  // two levels down: only without AOnlyRoot
  auto deep = c.List->Find(L"Deep", false);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->NamePath(), L"List - File - Inner - Deep");
  EXPECT_FALSE(c.List->Find(L"Value", false));  // a value node is no record
}

TEST(OperationInfo, Paths) {
  auto root = TOperationInfo::Create(nullptr, nullptr);
  root->SetValue(L"SuiteSource", Variant(L"D:\\setup"));
  EXPECT_EQ(root->Path(L"bin\\x.dll", false), L"D:\\setup\\bin\\x.dll");
  EXPECT_EQ(root->Path(L"C:\\y\\z", false), L"C:\\y\\z");
  EXPECT_EQ(root->Path(L"\\\\server\\share\\a", false), L"\\\\server\\share\\a");
  EXPECT_THROW(root->Path(L"bad|name", false), Error);

  std::filesystem::path dir = std::filesystem::temp_directory_path() / "ferry_engine_paths";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "f.txt") << "x";
  std::wstring folder = dir.wstring();
  EXPECT_EQ(root->Path(folder, true), folder);
  EXPECT_EQ(root->Path(folder + L"\\f.txt", true), folder + L"\\f.txt");
  EXPECT_EQ(root->Path(folder + L"\\*.txt", true), folder + L"\\*.txt");
  try {
    root->Path(folder + L"\\missing.txt", true);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Path \"" + folder + L"\\missing.txt\" does not exist.");
  }
  EXPECT_THROW(root->Path(folder + L"\\nope\\*.txt", true), Error);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferry
