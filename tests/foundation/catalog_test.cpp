/*
 * Tests the gettext catalogue support: ParsePo turns PO text into entries, TtlCatalog looks texts
 * up with a fallback to the source text, catalogues are saved to and loaded from a stream, and
 * errors name the file and line. Plural rules, the placeholder comparison between source and
 * translation, and language tag matching are checked on their own. The last test covers the single
 * installed catalogue used by Tr, TrIn and TrPlural. The German sample is shared by the first and
 * last tests.
 */
#include <gtest/gtest.h>

#include "foundation/catalog.h"

using namespace ferry;

namespace {

// The sample holds a header, strings split over lines with escapes, fuzzy flags, contexts, an
// empty translation, a plural entry and an obsolete `#~` entry.
const char c_German[] = R"po(# A translator's comment
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

#: src/wizard/base_page.cpp:40
msgid "&Next >"
msgstr "&Weiter >"

msgid "Line one\n"
"line two"
msgstr "Zeile \"eins\"\n"
"Zeile zwei\t\\ \303\244\x41"

#, fuzzy
msgid "Cancel"
msgstr "Abbruch (ungeprüft)"

#, c-format, fuzzy
msgctxt "button"
msgid "Close"
msgstr "Schließen"

msgid "Untranslated"
msgstr ""

msgctxt "verb"
msgid "Open"
msgstr "Öffnen"

msgid "%d file"
msgid_plural "%d files"
msgstr[0] "%d Datei"
msgstr[1] "%d Dateien"

#~ msgid "Old"
#~ msgstr "Alt"
)po";

}  // namespace

TEST(Catalog, ParsesEntriesEscapesContextsAndPlurals) {
  TPoFile file = ParsePo(c_German, L"de.po");
  EXPECT_EQ(file.PluralForms, L"nplurals=2; plural=(n != 1);");
  // Seven entries: the header entry with an empty msgid and the obsolete entry are not counted.
  ASSERT_EQ(file.Entries.size(), 7u);
  EXPECT_EQ(file.Entries[0].Id, L"&Next >");
  EXPECT_EQ(file.Entries[0].Line, 8);
  // Continuation strings are joined with nothing between them.
  EXPECT_EQ(file.Entries[1].Id, L"Line one\nline two");
  EXPECT_EQ(file.Entries[1].Strings[0], L"Zeile \"eins\"\nZeile zwei\t\\ \u00e4A");
  EXPECT_TRUE(file.Entries[2].Fuzzy);
  // The fuzzy flag is found even when it follows another flag in the same comment.
  EXPECT_TRUE(file.Entries[3].Fuzzy);
  EXPECT_EQ(file.Entries[3].Context, L"button");
  // Entry 5 is the `Open` entry with context `verb`, which has no flags.
  EXPECT_FALSE(file.Entries[5].Fuzzy);

  TtlCatalog de(L"de");
  de.Add(file);
  EXPECT_EQ(de.Text(L"&Next >"), L"&Weiter >");
  // Fuzzy and empty translations are not used: the English text shows instead, never an empty one.
  EXPECT_EQ(de.Text(L"Cancel"), L"Cancel");
  // A fuzzy translation is skipped even when looked up under its own context.
  EXPECT_EQ(de.Text(L"Close", L"button"), L"Close");
  EXPECT_EQ(de.Text(L"Untranslated"), L"Untranslated");
  EXPECT_EQ(de.Text(L"Not in the file"), L"Not in the file");
  // The context is part of the key: without `verb` the entry is not found.
  EXPECT_EQ(de.Text(L"Open"), L"Open");
  EXPECT_EQ(de.Text(L"Open", L"verb"), L"\u00d6ffnen");
  // Obsolete entries are never loaded.
  EXPECT_EQ(de.Text(L"Old"), L"Old");
  // The lookup matches CRLF in the asked text against LF in the entry, and gives the translation
  // back with CRLF.
  EXPECT_EQ(de.Text(L"Line one\r\nline two"), L"Zeile \"eins\"\r\nZeile zwei\t\\ \u00e4A");
  // With no match the source text comes back unchanged, with its CRLF kept.
  EXPECT_EQ(de.Text(L"Line one\r\nline three"), L"Line one\r\nline three");
  // Plural-Forms `n != 1` picks the form: n = 1 gives 0, the singular; n = 0 gives 1, the plural.
  EXPECT_EQ(de.Plural(L"%d file", L"%d files", 1), L"%d Datei");
  EXPECT_EQ(de.Plural(L"%d file", L"%d files", 0), L"%d Dateien");
  // With no entry, n = 2 gives the source plural text.
  EXPECT_EQ(de.Plural(L"%d missing", L"%d missings", 2), L"%d missings");

  // The package's table gives back the same answers.
  ItlStreamPtr stream = TtlStream::Create();
  // An empty catalogue is saved too, and loading keeps the order: `de` first, then `ja`.
  SaveCatalogs(*stream, {de, TtlCatalog(L"ja")});
  stream->SetPos(0);
  std::vector<TtlCatalog> loaded = LoadCatalogs(*stream);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].Language(), L"de");
  EXPECT_EQ(loaded[0].Size(), de.Size());
  EXPECT_EQ(loaded[0].Text(L"Open", L"verb"), L"\u00d6ffnen");
  EXPECT_EQ(loaded[0].Plural(L"%d file", L"%d files", 5), L"%d Dateien");
  EXPECT_EQ(loaded[1].Text(L"Open"), L"Open");
}

TEST(Catalog, SyntaxErrorsNameTheLine) {
  struct Case {
    const char* text;
    int line;
    const wchar_t* says;
  } cases[] = {
      {"msgid \"a\"\nmsgstr \"b\n", 2, L"not closed"},
      {"msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"c\"\n", 1, L"has no msgstr"},
      {"msgid \"a\"\nmsgstr \"b\"\nmsgid \"a\"\nmsgstr \"c\"\n", 3, L"given twice"},
      {"msgid \"a\"\nmsgstr \"\\q\"\n", 2, L"Unknown escape"},
      {"msgid \"a\"\nmsgstr \"b\" x\n", 2, L"Stray"},
      {"msgid \"a\"\nmsgstr b\n", 2, L"quoted text"},
      {"\"dangling\"\n", 1, L"follows no keyword"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"b\"\n", 3, L"msgstr[0]"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"b\"\n", 3, L"out of order"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\n", 1, L"needs msgstr[0] and msgstr[1]"},
      {"msgid \"a\"\nmsgtxt \"b\"\n", 2, L"Unknown keyword"},
      {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n", 1, L"UTF-8"},
      {"msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=n >;\\n\"\n", 1, L"Plural-Forms"},
      {"msgid \"a\"\nmsgstr \"\\xff\"\n", 2, L"UTF-8"},
  };
  for (const Case& c : cases) {
    try {
      ParsePo(c.text, L"x.po");
      ADD_FAILURE() << c.text;
    } catch (const PoError& e) {
      EXPECT_EQ(e.Line, c.line) << c.text << "\n" << e.what();
      // Every message starts with `file:line: `, such as `x.po:2: `.
      EXPECT_NE(e.Message().find(L"x.po:" + std::to_wstring(c.line) + L": "), std::wstring::npos) << e.what();
      EXPECT_NE(e.Message().find(c.says), std::wstring::npos) << e.what();
    }
  }
}

TEST(Catalog, PluralRulesOfTheShippedLanguagesAndHarderOnes) {
  struct Case {
    const wchar_t* rule;
    // The forms match the counts in `counts` below, by position.
    std::vector<int> forms;  // for n = 0, 1, 2, 5, 11, 21, 22, 101
  } cases[] = {
      {L"nplurals=2; plural=(n != 1);", {1, 0, 1, 1, 1, 1, 1, 1}},
      {L"nplurals=2; plural=(n > 1);", {0, 0, 1, 1, 1, 1, 1, 1}},
      {L"nplurals=1; plural=0;", {0, 0, 0, 0, 0, 0, 0, 0}},
      // Russian: precedence, && over ||, nested choices.
      {L"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {2, 0, 1, 2, 2, 0, 1, 0}},
      // A rule that names a form beyond its count falls back to the first.
      {L"nplurals=2; plural=n;", {0, 1, 0, 0, 0, 0, 0, 0}},
  };
  const uint64_t counts[] = {0, 1, 2, 5, 11, 21, 22, 101};
  for (const Case& c : cases) {
    TPluralRule rule = TPluralRule::Parse(c.rule);
    for (size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(rule.Index(counts[i]), c.forms[i]) << c.rule << " n=" << counts[i];
  }
  // These lack plural or nplurals, allow no forms, leave a bracket open, have a `?` without `:`,
  // use an unknown variable, or have text after the rule.
  for (const wchar_t* bad : {L"nplurals=2;", L"plural=n;", L"nplurals=0; plural=0;", L"nplurals=2; plural=(n;",
                             L"nplurals=2; plural=n ? 1;", L"nplurals=2; plural=x;", L"nplurals=2; plural=n != 1; y=2"})
    EXPECT_THROW(TPluralRule::Parse(bad), Error) << bad;
  // A table read from a damaged package: deep nesting is refused, not followed down the stack.
  for (const wchar_t* piece : {L"(", L"!", L"n ? "}) {
    std::wstring deep = L"nplurals=2; plural=";
    // 100000 repetitions of each piece must end in an Error, not in a stack overflow.
    for (int i = 0; i < 100000; ++i) deep += piece;
    EXPECT_THROW(TPluralRule::Parse(deep), Error);
  }
}

TEST(Catalog, PlaceholdersMustMatchTheSource) {
  struct Case {
    const wchar_t* source;
    const wchar_t* translation;
    bool matches;
  } cases[] = {
      {L"At least %s on drive %s.", L"Mindestens %s auf Laufwerk %s.", true},
      {L"%d%% done", L"%d %% fertig", true},
      {L"Copy %s", L"Kopiere %d", false},
      {L"Copy %s to %s", L"Kopiere %s", false},
      {L"Install $(Product) $(Version)", L"$(Version) von $(product) installieren", true},
      {L"Install $(Product)", L"Installieren", false},
      {L"Install", L"$(Product) installieren", false},
      {L"Costs $$(Money)", L"Kostet", true},
      {L"$($(Docs)=True,yes,no)", L"$($(Docs)=True,ja,nein)", true},
  };
  // An empty result means the placeholders agree. The cases show that `%%` is ignored, `$(...)`
  // names may change order and case, `$$` is not a placeholder, and an extra placeholder in the
  // translation also counts as a mismatch.
  for (const Case& c : cases)
    EXPECT_EQ(PlaceholderMismatch(c.source, c.translation).empty(), c.matches) << c.source << " / " << c.translation;
  EXPECT_EQ(PlaceholderMismatch(L"Copy %s", L"Kopiere %d"), L"the source has %s, the translation %d");
  // The report gives the `$(...)` name in lower case.
  EXPECT_EQ(PlaceholderMismatch(L"Install $(Product)", L"Installieren"), L"$(product) is missing from the translation");
}

TEST(Catalog, LanguageMatching) {
  const std::vector<std::wstring> shipped = {L"de", L"fr", L"es", L"ja", L"zh-CN", L"pt-BR"};
  struct Case {
    const wchar_t* wanted;
    const wchar_t* chosen;  // empty: none, the source texts
  } cases[] = {
      {L"de", L"de"},         {L"de-AT", L"de"},      {L"DE_ch", L"de"},       {L"fr-CA", L"fr"},
      {L"ja-JP", L"ja"},      {L"zh-CN", L"zh-CN"},   {L"zh-Hans-CN", L"zh-CN"}, {L"zh-SG", L"zh-CN"},
      {L"zh-Hans", L"zh-CN"}, {L"pt-PT", L"pt-BR"},   {L"pt", L"pt-BR"},       {L"en-US", L""},
      {L"it", L""},           {L"", L""},             {L"xx-YY-zz", L""},
  };
  for (const Case& c : cases) {
    // nullopt means no shipped language fits, so the source texts are used.
    std::optional<std::wstring> chosen = MatchLanguage(c.wanted, shipped);
    EXPECT_EQ(chosen.value_or(L""), c.chosen) << c.wanted;
  }
  EXPECT_EQ(TagFallbacks(L"de-AT"), (std::vector<std::wstring>{L"de-AT", L"de"}));
  // Tags are put into canonical case, with the script title-cased and the region upper-cased. The
  // script is dropped before the region, so `zh-CN` comes before `zh`.
  EXPECT_EQ(TagFallbacks(L"zh-hans-cn"), (std::vector<std::wstring>{L"zh-Hans-CN", L"zh-Hans", L"zh-CN", L"zh"}));
}

TEST(Catalog, TrUsesTheInstalledCatalogue) {
  // With no catalogue installed, Tr gives back its source text.
  EXPECT_EQ(Tr(L"&Next >"), L"&Next >");
  auto de = std::make_shared<TtlCatalog>(L"de");
  de->Add(ParsePo(c_German, L"de.po"));
  InstallCatalog(de);
  EXPECT_EQ(Tr(L"&Next >"), L"&Weiter >");
  EXPECT_EQ(TrIn(L"verb", L"Open"), L"\u00d6ffnen");
  EXPECT_EQ(TrPlural(L"%d file", L"%d files", 3), L"%d Dateien");
  // An empty text stays empty, even though the PO header entry has an empty msgid.
  EXPECT_EQ(Tr(L""), L"");
  // Uninstalls again, so that the global catalogue does not reach other tests.
  InstallCatalog(nullptr);
  EXPECT_EQ(Tr(L"&Next >"), L"&Next >");
}
