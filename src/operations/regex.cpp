/*
 * Wraps PCRE2's 16-bit API. The constructor converts the pattern to UTF-16, compiles it, and
 * creates a single match context carrying the step, depth and heap limits; TImpl owns both and
 * frees them. Group and Replace convert the subject the same way and match through TImpl::Match,
 * which turns engine failures into errors naming the pattern. Replace walks every match, keeping
 * the text between them and expanding the template for each one through Substitute.
 */
#include "operations/regex.h"

// Must come before the header: it selects the 16-bit PCRE2 functions and types used throughout.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <vector>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/utf16.h"

namespace ferry {

namespace {

// Limits for one match: far above what a sensible pattern needs on a setup's texts, far below a hang.
constexpr uint32_t c_MatchLimit = 5'000'000;
constexpr uint32_t c_DepthLimit = 100'000;
// The heap limit is counted in kibibytes, so this allows 64 MiB.
constexpr uint32_t c_HeapLimitKiB = 64 * 1024;

std::wstring EngineMessage(int code) {
  PCRE2_UCHAR buffer[256];
  // The size is given in code units, not bytes; a negative length, for an unknown code or a
  // message that did not fit, falls back to the bare number.
  int length = pcre2_get_error_message(code, buffer, sizeof(buffer) / sizeof(buffer[0]));
  if (length < 0) return L"error " + std::to_wstring(code);
  return FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length)));
}

PCRE2_SPTR Units(const std::u16string& text) { return reinterpret_cast<PCRE2_SPTR>(text.c_str()); }

struct TMatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using TMatchData = std::unique_ptr<pcre2_match_data, TMatchDataFree>;

}  // namespace

struct TRegex::TImpl {
  std::wstring Pattern;
  pcre2_code* Code = nullptr;
  pcre2_match_context* Context = nullptr;
  uint32_t Groups = 0;

  ~TImpl() {
    pcre2_match_context_free(Context);
    pcre2_code_free(Code);
  }

  TMatchData NewMatchData() const {
    TMatchData data(pcre2_match_data_create_from_pattern(Code, nullptr));
    if (!data) throw Error(L"Out of memory for a regular-expression match.");
    return data;
  }

  // True on a match at or after `start`.
  bool Match(const std::u16string& subject, size_t start, pcre2_match_data* data) const {
    int rc = pcre2_match(Code, Units(subject), subject.size(), start, 0, data, Context);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
      throw Error(Format(L"The regular expression \"%s\" needs too many steps on this text (%s); "
                         L"write it so that it backtracks less.",
                         {Pattern, EngineMessage(rc)}));
    if (rc < 0) throw Error(Format(L"The regular expression \"%s\" failed: %s", {Pattern, EngineMessage(rc)}));
    return true;
  }

  void CheckGroup(int index) const {
    // Index 0 is the whole match, so Groups itself is the last valid index; e.g. with two
    // capturing groups, 0 to 2 pass and 3 fails.
    if (index < 0 || static_cast<uint32_t>(index) > Groups)
      throw Error(Format(L"The regular expression \"%s\" has no group %d.", {Pattern, index}));
  }

  std::u16string GroupText(const std::u16string& subject, const PCRE2_SIZE* ovector, int index) const {
    PCRE2_SIZE from = ovector[2 * index], to = ovector[2 * index + 1];
    if (from == PCRE2_UNSET || to < from) return {};
    return subject.substr(from, to - from);
  }

  // The replacement template with its group references filled from one match.
  std::u16string Substitute(const std::u16string& subject, const std::u16string& replacement,
                            const PCRE2_SIZE* ovector) const {
    std::u16string out;
    for (size_t i = 0; i < replacement.size(); ++i) {
      char16_t c = replacement[i];
      // Any character other than a dollar, and a dollar at the very end, is copied as it is.
      if (c != u'$' || i + 1 == replacement.size()) {
        out += c;
        continue;
      }
      char16_t next = replacement[i + 1];
      if (next == u'$') {
        out += u'$';
        ++i;
      } else if (next >= u'0' && next <= u'9') {
        size_t end = i + 1;
        int group = 0;
        // The digit loop stops once the number reaches 100000, so at most six digits are taken and
        // the int cannot overflow. E.g. "$12x" with two groups reads group 12, and CheckGroup then
        // fails.
        while (end < replacement.size() && replacement[end] >= u'0' && replacement[end] <= u'9' && group < 100000)
          group = group * 10 + (replacement[end++] - u'0');
        CheckGroup(group);
        out += GroupText(subject, ovector, group);
        i = end - 1;
      } else if (next == u'{') {
        size_t close = replacement.find(u'}', i + 2);
        if (close == std::u16string::npos) {
          // An unclosed brace leaves the dollar as literal text; the brace and what follows are
          // copied by the next iterations.
          out += c;
          continue;
        }
        std::u16string name = replacement.substr(i + 2, close - i - 2);
        int group = -1;
        // Up to five digits form a group number, so "${2}" means group 2; anything longer or not
        // numeric, such as "${year}", is looked up as a group name.
        if (!name.empty() && name.find_first_not_of(u"0123456789") == std::u16string::npos && name.size() < 6) {
          group = 0;
          for (char16_t d : name) group = group * 10 + (d - u'0');
        } else {
          group = pcre2_substring_number_from_name(Code, Units(name));
          if (group < 0)
            throw Error(Format(L"The regular expression \"%s\" has no group named \"%s\".",
                               {Pattern, FromUtf16(name)}));
        }
        CheckGroup(group);
        out += GroupText(subject, ovector, group);
        i = close;
      } else {
        out += c;
      }
    }
    return out;
  }
};

TRegex::TRegex(const std::wstring& pattern) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Pattern = pattern;
  std::u16string units = ToUtf16(pattern);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_UTF makes a surrogate pair match as one character; PCRE2_MATCH_INVALID_UTF lets a
  // subject with unpaired surrogates be searched instead of rejected.
  FImpl->Code = pcre2_compile(Units(units), units.size(), PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                              nullptr);
  if (!FImpl->Code)
    throw Error(Format(L"Invalid regular expression \"%s\" at position %d: %s",
                       {pattern, static_cast<long long>(offset) + 1, EngineMessage(error)}));
  pcre2_pattern_info(FImpl->Code, PCRE2_INFO_CAPTURECOUNT, &FImpl->Groups);
  FImpl->Context = pcre2_match_context_create(nullptr);
  if (!FImpl->Context) throw Error(L"Out of memory for a regular-expression match.");
  pcre2_set_match_limit(FImpl->Context, c_MatchLimit);
  pcre2_set_depth_limit(FImpl->Context, c_DepthLimit);
  pcre2_set_heap_limit(FImpl->Context, c_HeapLimitKiB);
}

TRegex::~TRegex() = default;

std::optional<std::wstring> TRegex::Group(const std::wstring& text, int index) const {
  FImpl->CheckGroup(index);
  std::u16string subject = ToUtf16(text);
  TMatchData data = FImpl->NewMatchData();
  if (!FImpl->Match(subject, 0, data.get())) return std::nullopt;
  return FromUtf16(FImpl->GroupText(subject, pcre2_get_ovector_pointer(data.get()), index));
}

std::wstring TRegex::Replace(const std::wstring& text, const std::wstring& replacement, int index) const {
  FImpl->CheckGroup(index);
  std::u16string subject = ToUtf16(text), templ = ToUtf16(replacement), out;
  TMatchData data = FImpl->NewMatchData();
  size_t start = 0, copied = 0;
  // start may equal the subject's size, so an empty match at the very end is still found.
  while (start <= subject.size() && FImpl->Match(subject, start, data.get())) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    PCRE2_SIZE from = ovector[2 * index], to = ovector[2 * index + 1];
    // A group that took no part in this match, or lies before what is already written, replaces nothing.
    if (from != PCRE2_UNSET && from >= copied && to >= from) {
      out.append(subject, copied, from - copied);
      out += FImpl->Substitute(subject, templ, ovector);
      copied = to;
    }
    // Matching moves on by the whole match, not by the replaced group, so matches never overlap.
    PCRE2_SIZE matchEnd = ovector[1];
    if (matchEnd > ovector[0]) {
      start = matchEnd;
    } else {
      // An empty match: go on after the next character (both units of a surrogate pair).
      if (matchEnd >= subject.size()) break;
      start = matchEnd + 1;
      // A high surrogate followed by a low one is one character, so start skips both units.
      if (start < subject.size() && subject[start - 1] >= 0xD800 && subject[start - 1] < 0xDC00 &&
          subject[start] >= 0xDC00 && subject[start] < 0xE000)
        ++start;
    }
  }
  // Copies the tail after the last replaced group, or the whole subject when nothing was replaced.
  if (copied < subject.size()) out.append(subject, copied, std::u16string::npos);
  return FromUtf16(out);
}

}  // namespace ferry
