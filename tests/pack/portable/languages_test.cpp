// The project's languages as the builder compiles them: Ferry's translation of its own texts with the
// project's `.po` over it, stored as the package resource the setup reads; and the faults of a translation
// refused with their file, line and entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/registry.h"
#include "foundation/catalog.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "operations/operations.h"
#include "tools/pack/project.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;

std::string Project(const std::string& languages) {
  return "Project : {\n"
         "  Variables : { Product : \"Lingo\"  ProductID : \"{6E1B2C3D-4F50-4A61-8B72-9C83D4E5F601}\"\n"
         "                Major : \"1\"  Minor : \"0\"  Build : \"0\"  DisplayName : \"Lingo 1.0\" }\n"
         "  Languages : " + languages + "\n"
         "}\n"
         "Stages : { Stage : { Caption : \"Options\"  Instruction : \"Choose how $(Product) is set up.\" } }\n";
}

const char c_GermanTexts[] =
    "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
    "msgid \"Options\"\nmsgstr \"Optionen\"\n\n"
    "msgid \"Choose how $(Product) is set up.\"\nmsgstr \"Legen Sie fest, wie $(Product) eingerichtet wird.\"\n\n"
    // The project's word wins over Ferry's own translation.
    "msgid \"&Next >\"\nmsgstr \"&Vorwärts >\"\n";

class Languages : public ::testing::Test {
 protected:
  // The other suites of the program may have registered them.
  static void SetUpTestSuite() {
    if (!Operations().Find(L"install")) RegisterAllOperations();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  pack::TCompiledProject Compile(const std::string& languages, const std::string& po) {
    static std::mt19937 random{std::random_device{}()};
    root = fs::temp_directory_path() / ("ferry-languages-" + std::to_string(random()));
    fs::create_directories(root);
    std::ofstream(root / "setup.ferry", std::ios::binary) << Project(languages);
    std::ofstream(root / "de.po", std::ios::binary) << po;
    return pack::CompileProject(PathText(root / "setup.ferry"), {});
  }
  fs::path root;
};

TEST_F(Languages, FerrysTextsAndTheProjectsGoIntoThePackage) {
  pack::TCompiledProject project = Compile("{ de_DE : \"de.po\"  JA : \"\" }", c_GermanTexts);
  ItlStreamPtr table;
  for (const auto& [name, stream] : project.Resources)
    if (name == L"Languages") table = stream;
  ASSERT_TRUE(table);
  table->SetPos(0);
  std::vector<TtlCatalog> catalogs = LoadCatalogs(*table);
  ASSERT_EQ(catalogs.size(), 2u);
  const TtlCatalog& de = catalogs[0];
  // gettext's file names write the region after "_": the tag is written as the setup matches it.
  EXPECT_EQ(de.Language(), L"de-DE");
  EXPECT_EQ(de.Text(L"Options"), L"Optionen");
  EXPECT_EQ(de.Text(L"Choose how $(Product) is set up."), L"Legen Sie fest, wie $(Product) eingerichtet wird.");
  EXPECT_EQ(de.Text(L"&Next >"), L"&Vorw\u00e4rts >");
  EXPECT_EQ(de.Text(L"&Cancel"), L"&Abbrechen");
  EXPECT_EQ(de.Text(L"Target Path"), L"Zielordner");
  const TtlCatalog& ja = catalogs[1];
  EXPECT_EQ(ja.Language(), L"ja");
  EXPECT_EQ(ja.Text(L"&Cancel"), L"\u30ad\u30e3\u30f3\u30bb\u30eb(&C)");
  // The project's texts that the Japanese file does not have stay as the project wrote them.
  EXPECT_EQ(ja.Text(L"Options"), L"Options");
}

TEST_F(Languages, FaultsAreRefusedNamingWhereTheyAre) {
  struct Case {
    const char* languages;
    std::string po;
    std::vector<std::wstring> says;
  } cases[] = {
      {"{ de : \"de.po\" }", "msgid \"Options\"\nmsgstr \"Optionen\n", {L"de.po:2: ", L"not closed"}},
      {"{ de : \"de.po\" }", "msgid \"a\"\nmsgstr \"b\"\nmsgid \"a\"\nmsgstr \"c\"\n", {L"de.po:3: ", L"given twice"}},
      {"{ de : \"de.po\" }", "\n\nmsgid \"Copy %s\"\nmsgstr \"Kopiere %d\"\n",
       {L"de.po:3: ", L"\"Copy %s\"", L"the source has %s, the translation %d"}},
      {"{ de : \"de.po\" }", "msgid \"Choose how $(Product) is set up.\"\nmsgstr \"Legen Sie fest, wie es eingerichtet wird.\"\n",
       {L"de.po:1: ", L"\"Choose how $(Product) is set up.\"", L"$(product) is missing"}},
      {"{ xx : \"\" }", "", {L"setup.ferry:4:", L"Ferry has no translation into \"xx\""}},
      {"{ 1de : \"\" }", "", {L"setup.ferry:4:", L"\"1de\" is not a language tag"}},
      {"{ de : \"missing.po\" }", "", {L"setup.ferry:4:", L"does not exist"}},
      {"{ de : \"\"  DE : \"de.po\" }", "", {L"setup.ferry:4:", L"twice"}},
      {"\"de.po\"", "", {L"setup.ferry:4:", L"must be an object"}},
  };
  for (const Case& c : cases) {
    try {
      Compile(c.languages, c.po);
      ADD_FAILURE() << c.languages << " " << c.po;
    } catch (const Error& e) {
      for (const std::wstring& part : c.says)
        EXPECT_NE(e.Message().find(part), std::wstring::npos) << ToUtf8(e.Message()) << "\nwants " << ToUtf8(part);
    }
  }
}

}  // namespace
}  // namespace ferry::test
