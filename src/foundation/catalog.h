#pragma once
// The texts the setup shows a person, in the person's language. The English texts written in the code are
// the keys (gettext's msgid) and the answer whenever a language has no entry, so a missing or partial
// translation never shows an empty text. Translations arrive as gettext `.po` files, which the builder
// reads and checks and stores as a compact table in the package.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/stream.h"

namespace ferry {

// A `.po` file that cannot be read; the message names the file and the line ("de.po:12: ...").
class PoError : public Error {
 public:
  PoError(const std::wstring& file, int line, const std::wstring& what);
  int Line;
};

struct TPoEntry {
  std::wstring Context;  // msgctxt, empty for none
  std::wstring Id, IdPlural;
  // msgstr, or msgstr[0], msgstr[1], ... of a plural entry.
  std::vector<std::wstring> Strings;
  bool Fuzzy = false;
  int Line = 0;  // of its msgid
};

struct TPoFile {
  std::vector<TPoEntry> Entries;  // the header (empty msgid) left out
  std::wstring PluralForms;       // the header's "Plural-Forms" value, empty when it has none
};

// Parses the UTF-8 text of a `.po` file. Obsolete entries (`#~`) are passed over; fuzzy ones are kept,
// marked, for the caller to leave out.
TPoFile ParsePo(std::string_view text, const std::wstring& fileName);

// A plural rule of the "Plural-Forms" header ("nplurals=2; plural=(n != 1);"): which form a count takes.
class TPluralRule {
 public:
  // English: two forms, the second for every count but 1.
  TPluralRule();
  // Raises Error naming what is wrong with the rule.
  static TPluralRule Parse(std::wstring_view pluralForms);
  int Count() const { return FCount; }
  // The form for `n`: from 0 to Count() - 1.
  int Index(uint64_t n) const;
  const std::wstring& Text() const { return FText; }
  // A node of the parsed expression.
  struct TNode;

 private:
  std::shared_ptr<const TNode> FRoot;
  int FCount = 2;
  std::wstring FText;
};

// Empty when the translation has the source's placeholders, else what differs: its `%s` and `%d` (in the
// same order, since they are filled in order) and its `$(Name)` references (in any order).
std::wstring PlaceholderMismatch(std::wstring_view source, std::wstring_view translation);

// One language's texts.
class TtlCatalog {
 public:
  TtlCatalog() = default;
  explicit TtlCatalog(std::wstring language) : FLanguage(std::move(language)) {}
  // The language tag ("de", "pt-BR"); empty for the source texts themselves.
  const std::wstring& Language() const { return FLanguage; }
  const TPluralRule& Plural() const { return FPlural; }
  void SetPlural(const TPluralRule& rule) { FPlural = rule; }
  // Adds the file's translated entries (fuzzy and untranslated ones left out), replacing entries of the
  // same key; the file's plural rule is taken when it has one.
  void Add(const TPoFile& file);
  void Add(const std::wstring& context, const std::wstring& id, std::vector<std::wstring> strings);
  size_t Size() const { return FEntries.size(); }
  // The translation of `id`, or `id` itself. An `id` with CR LF line breaks finds the entry written with LF,
  // and its translation comes back with CR LF.
  std::wstring Text(std::wstring_view id, std::wstring_view context = {}) const;
  // The form of the plural entry for `n`; the English forms when the entry is missing.
  std::wstring Plural(std::wstring_view id, std::wstring_view idPlural, uint64_t n) const;
  std::optional<std::wstring> Find(std::wstring_view id, std::wstring_view context = {}) const;

  void Save(ItlStream& stream) const;
  static TtlCatalog Load(ItlStream& stream);

 private:
  struct TEntry {
    std::wstring Key;
    std::vector<std::wstring> Strings;
  };
  const TEntry* Lookup(std::wstring_view id, std::wstring_view context) const;
  std::wstring FLanguage;
  TPluralRule FPlural;
  std::vector<TEntry> FEntries;  // sorted by key
};

// The languages a package carries, as the builder stores them (the package resource "Languages").
void SaveCatalogs(ItlStream& stream, const std::vector<TtlCatalog>& catalogs);
std::vector<TtlCatalog> LoadCatalogs(ItlStream& stream);

// A language tag in its usual form: subtags separated by "-", the language in lower case, a region in
// upper case, a script capitalised ("de-AT", "zh-Hans-CN"); "_" is read as "-".
std::wstring NormalTag(std::wstring_view tag);
// The tags tried for a wanted one, most particular first: "de-AT" -> "de-AT", "de".
std::vector<std::wstring> TagFallbacks(std::wstring_view tag);
// The available language that serves the wanted one: the tag itself or one of its fallbacks, else another
// region of the same language; none when the language is not available at all.
std::optional<std::wstring> MatchLanguage(std::wstring_view wanted, const std::vector<std::wstring>& available);

// The catalogue the program's texts are shown in; the source texts until one is installed.
void InstallCatalog(std::shared_ptr<const TtlCatalog> catalog);
std::shared_ptr<const TtlCatalog> CurrentCatalog();
// The text the person reads for the English `text`. Every text shown in a window or a message goes
// through here; log lines do not (support reads them).
std::wstring Tr(std::wstring_view text);
// A text with a context, for the same English word in two meanings.
std::wstring TrIn(std::wstring_view context, std::wstring_view text);
std::wstring TrPlural(std::wstring_view text, std::wstring_view plural, uint64_t n);
// Marks a text for the catalogue where it is stored (a table, a default) and translated later with Tr.
constexpr const wchar_t* N_(const wchar_t* text) { return text; }

}  // namespace ferry
