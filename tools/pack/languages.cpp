#include "tools/pack/languages.h"

#include <algorithm>
#include <cwctype>

#include "foundation/text.h"

namespace ferry::pack {

namespace {

// Every translated entry of the file, checked; the fuzzy and empty ones are not used, so not checked.
TPoFile CheckedPo(std::string_view bytes, const std::wstring& fileName) {
  TPoFile file = ParsePo(bytes, fileName);
  for (const TPoEntry& entry : file.Entries) {
    if (entry.Fuzzy) continue;
    for (size_t i = 0; i < entry.Strings.size(); ++i) {
      if (entry.Strings[i].empty()) continue;
      // The first form answers to the singular source text, every other to the plural one.
      std::wstring_view source = i == 0 || entry.IdPlural.empty() ? entry.Id : entry.IdPlural;
      std::wstring mismatch = PlaceholderMismatch(source, entry.Strings[i]);
      // A language with one form uses it for 1 too: only the plural source's placeholders bind it.
      if (!mismatch.empty() && i == 0 && !entry.IdPlural.empty())
        mismatch = PlaceholderMismatch(entry.IdPlural, entry.Strings[i]).empty() ? L"" : mismatch;
      if (!mismatch.empty())
        throw PoError(fileName, entry.Line,
                      L"The translation of \"" + entry.Id + L"\" does not keep its placeholders: " + mismatch + L".");
    }
  }
  return file;
}

}  // namespace

std::optional<std::wstring> ShippedMatch(std::wstring_view tag) {
  std::vector<std::wstring> shipped;
  for (const TShippedLanguage& language : ShippedLanguages()) shipped.push_back(language.Tag);
  return MatchLanguage(tag, shipped);
}

bool IsLanguageTag(std::wstring_view tag) {
  if (tag.empty()) return false;
  for (const std::wstring& part : Split(ReplaceAll(tag, L"_", L"-"), L"-"))
    if (part.empty() || part.size() > 8 ||
        !std::all_of(part.begin(), part.end(), [](wchar_t c) { return c < 128 && std::iswalnum(c); }))
      return false;
  return std::iswalpha(tag[0]);
}

TtlCatalog CompileLanguage(const std::wstring& tag, std::string_view projectPo, const std::wstring& projectPoName) {
  TtlCatalog catalog(NormalTag(tag));
  // A regional tag takes Ferry's translation of its language (de-CH: de), as the setup would.
  if (std::optional<std::wstring> match = ShippedMatch(tag))
    for (const TShippedLanguage& shipped : ShippedLanguages())
      if (shipped.Tag == *match) catalog.Add(CheckedPo(shipped.Po, L"languages/" + *match + L".po"));
  if (!projectPo.empty()) catalog.Add(CheckedPo(projectPo, projectPoName));
  return catalog;
}

}  // namespace ferry::pack
