#pragma once
// The languages a package's wizard can speak: Ferry's own translations, which the builder carries, and the
// project's `.po` files for its own texts, checked and compiled into the table the setup reads.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/catalog.h"

namespace ferry::pack {

struct TShippedLanguage {
  const wchar_t* Tag;
  std::string_view Po;  // the `.po` file's bytes
};

// Ferry's translations of its own texts (languages/*.po), built into the builder.
const std::vector<TShippedLanguage>& ShippedLanguages();

// The tag of Ferry's own translation that serves `tag`; none when Ferry ships none for its language.
std::optional<std::wstring> ShippedMatch(std::wstring_view tag);

// The catalogue of one language: Ferry's translation of that language (when it ships one), then the
// project's entries over it. A translation whose placeholders differ from its source text's is refused,
// naming the file, the line and the entry. `projectPo` may be empty (Ferry's texts only).
TtlCatalog CompileLanguage(const std::wstring& tag, std::string_view projectPo, const std::wstring& projectPoName);

// A tag the setup can match: letters and digits in subtags of up to 8, separated by "-" (or gettext's "_").
bool IsLanguageTag(std::wstring_view tag);

}  // namespace ferry::pack
