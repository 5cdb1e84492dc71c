/*
 * Turns gettext .po text into translation catalogues and serves them to the program. TPoReader
 * parses the text line by line into entries and a header, TPluralParser compiles the Plural-Forms
 * expression into a tree that TPluralRule evaluates, and TtlCatalog keeps non-fuzzy, fully
 * translated entries sorted by their context-and-id key for binary search. Catalogues are saved
 * and loaded as one binary table, a wanted language tag is matched through a fallback chain, and
 * one installed catalogue, shared under a mutex, answers Tr, TrIn and TrPlural.
 */
#include "foundation/catalog.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>

#include "foundation/text.h"

namespace ferry {

// The message reads `file:line: what`, and Line keeps the number apart for callers.
PoError::PoError(const std::wstring& file, int line, const std::wstring& what)
    : Error(file + L":" + std::to_wstring(line) + L": " + what), Line(line) {}

namespace {

// gettext joins a context and an id with EOT in its compiled catalogues; so do we, as a key.
constexpr wchar_t c_ContextGlue = L'\x04';

// Without a context the key is the id alone, so entries are told apart by context only when one is
// given.
std::wstring KeyOf(std::wstring_view context, std::wstring_view id) {
  if (context.empty()) return std::wstring(id);
  std::wstring key(context);
  key += c_ContextGlue;
  key += id;
  return key;
}

// ---- the .po text ----

class TPoReader {
 public:
  // The reader holds only a view of the text, so the caller's buffer must outlive Read.
  TPoReader(std::string_view text, const std::wstring& file) : FText(text), FFile(file) {
    if (FText.substr(0, 3) == "\xEF\xBB\xBF") FText.remove_prefix(3);
  }

  // Works as a small state machine: each keyword moves `stage` forward and points `target` at the
  // field it fills, and `finish` closes the entry whenever a msgctxt, an unpaired msgid, a fuzzy
  // flag or the end of the text starts something new.
  TPoFile Read() {
    TPoFile result;
    TPoEntry entry;
    bool fuzzyMark = false;
    // What the last keyword filled: continuation lines append to it.
    std::wstring* target = nullptr;
    // 0 nothing yet, 1 msgctxt, 2 msgid, 3 msgid_plural, 4 msgstr.
    int stage = 0;
    std::map<std::wstring, int> seen;
    // Checks and stores the open entry, then resets the state; an entry with neither id nor
    // context is the header, read for its settings and not kept as an entry. A repeated key fails,
    // naming the line of the first.
    auto finish = [&] {
      if (stage == 0) return;
      if (stage < 4) Fail(entry.Line, L"The entry \"" + entry.Id + L"\" has no msgstr.");
      if (!entry.IdPlural.empty() && entry.Strings.size() < 2)
        Fail(entry.Line, L"The plural entry \"" + entry.Id + L"\" needs msgstr[0] and msgstr[1].");
      std::wstring key = KeyOf(entry.Context, entry.Id);
      auto [at, added] = seen.emplace(key, entry.Line);
      if (!added)
        Fail(entry.Line, L"The entry \"" + entry.Id + L"\" is given twice (first on line " + std::to_wstring(at->second) +
                             L").");
      if (entry.Id.empty() && entry.Context.empty()) {
        ReadHeader(entry, result);
      } else {
        result.Entries.push_back(std::move(entry));
      }
      entry = TPoEntry();
      stage = 0;
      target = nullptr;
    };
    // Lines end at \n and a trailing \r is dropped, so CRLF files read the same; blank lines are
    // skipped without closing the open entry.
    while (FPos < FText.size()) {
      ++FLine;
      size_t end = FText.find('\n', FPos);
      if (end == std::string_view::npos) end = FText.size();
      std::string_view line = FText.substr(FPos, end - FPos);
      FPos = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos) continue;
      line.remove_prefix(first);
      // Comments other than a fuzzy flag are ignored, including `#,` lines that carry only other
      // flags.
      if (line[0] == '#') {
        if (line.substr(0, 2) == "#~") continue;  // obsolete
        if (line.substr(0, 2) == "#," && line.find("fuzzy") != std::string_view::npos) {
          // The flag belongs to the entry that follows.
          finish();
          fuzzyMark = true;
        }
        continue;
      }
      // A bare quoted line continues the last keyword's text: msgstr "" followed by "Hello" gives
      // Hello.
      if (line[0] == '"') {
        if (!target) Fail(FLine, L"A continued text follows no keyword.");
        *target += Quoted(line);
        continue;
      }
      // The keyword ends at a space, tab or quote, so `msgid"x"` with no space still splits into
      // msgid and its text.
      size_t space = line.find_first_of(" \t\"");
      std::string keyword(line.substr(0, space));
      std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
      size_t quote = rest.find_first_not_of(" \t");
      if (quote == std::string_view::npos || rest[quote] != '"')
        Fail(FLine, L"\"" + FromUtf8(keyword) + L"\" must be followed by a quoted text.");
      rest.remove_prefix(quote);
      if (keyword == "msgctxt") {
        finish();
        stage = 1;
        entry.Line = FLine;
        target = &entry.Context;
      } else if (keyword == "msgid") {
        // A msgid directly after msgctxt belongs to the same entry; any other msgid starts a new
        // one.
        if (stage != 1) finish();
        stage = 2;
        entry.Line = FLine;
        target = &entry.Id;
      } else if (keyword == "msgid_plural") {
        if (stage != 2) Fail(FLine, L"msgid_plural must follow a msgid.");
        stage = 3;
        target = &entry.IdPlural;
      } else if (keyword == "msgstr") {
        // A plain msgstr is rejected after msgid_plural and after another msgstr, since stage is
        // already 4 then.
        if (stage != 2) Fail(FLine, stage == 3 ? L"A plural entry takes msgstr[0], msgstr[1], ..."
                                               : L"msgstr must follow a msgid.");
        stage = 4;
        entry.Strings.emplace_back();
        target = &entry.Strings.back();
      } else if (keyword.rfind("msgstr[", 0) == 0 && keyword.back() == ']') {
        if (stage != 3 && stage != 4) Fail(FLine, L"msgstr[n] must follow a msgid_plural.");
        // A plain msgstr leaves stage 4 without a plural id, so msgstr[n] may not follow it.
        if (stage == 4 && entry.IdPlural.empty()) Fail(FLine, L"msgstr[n] must follow a msgid_plural.");
        // Indices must run 0, 1, 2 in order with at most two digits: after msgstr[0] only
        // msgstr[1] is accepted. The short-circuit keeps stoi from seeing anything but digits.
        std::string digits = keyword.substr(7, keyword.size() - 8);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 2 ||
            std::stoi(digits) != int(entry.Strings.size()))
          Fail(FLine, L"\"" + FromUtf8(keyword) + L"\" is out of order: msgstr[" +
                          std::to_wstring(entry.Strings.size()) + L"] was expected.");
        stage = 4;
        entry.Strings.emplace_back();
        target = &entry.Strings.back();
      } else {
        Fail(FLine, L"Unknown keyword \"" + FromUtf8(keyword) + L"\".");
      }
      // A pending fuzzy flag attaches at the entry's first keyword, msgctxt or msgid; since the
      // flag line closed the previous entry first, it never lands on that one.
      if (fuzzyMark && stage <= 2) {
        entry.Fuzzy = true;
        fuzzyMark = false;
      }
      *target += Quoted(rest);
    }
    finish();
    return result;
  }

 private:
  [[noreturn]] void Fail(int line, const std::wstring& what) const { throw PoError(FFile, line, what); }

  // The header's msgstr holds `Name: value` lines; only Plural-Forms and Content-Type are checked,
  // and a Plural-Forms that does not parse fails here with the header's line rather than later
  // when a catalogue is built.
  void ReadHeader(const TPoEntry& header, TPoFile& result) {
    for (const std::wstring& line : Split(header.Strings.empty() ? L"" : header.Strings[0], L"\n")) {
      std::wstring name, value;
      if (!Split(line, L":", name, value)) continue;
      name = Trim(name);
      value = Trim(value);
      if (SameText(name, L"Plural-Forms")) {
        result.PluralForms = value;
        try {
          TPluralRule::Parse(value);
        } catch (const Error& e) {
          Fail(header.Line, L"Plural-Forms: " + e.Message());
        }
      } else if (SameText(name, L"Content-Type")) {
        // The charset is compared lower-cased, so `UTF-8` and `utf-8` both pass.
        std::wstring lower = LowerCase(value);
        size_t at = lower.find(L"charset=");
        if (at != std::wstring::npos) {
          std::wstring charset = Trim(lower.substr(at + 8));
          if (charset != L"utf-8" && charset != L"charset")
            Fail(header.Line, L"The file must be UTF-8, not \"" + charset + L"\".");
        }
      }
    }
  }

  // The text of a quoted string (the line holds it and nothing else after it), its escapes resolved.
  std::wstring Quoted(std::string_view s) {
    std::string out;
    // Index 0 is the opening quote the caller already checked; the loop stops at the first
    // unescaped quote.
    size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
      char c = s[i];
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves i at the end, which the unclosed-text check below
      // reports.
      if (++i >= s.size()) break;
      switch (char e = s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': case '"': case '\'': case '?': out += e; break;
        // At most two hex digits are read, so \x41B gives the byte 0x41 followed by B; h | 0x20
        // folds A to F onto a to f before the letter's value is taken.
        case 'x': {
          int value = 0, digits = 0;
          while (i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) && digits < 2) {
            char h = s[++i];
            value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            ++digits;
          }
          if (!digits) Fail(FLine, L"\\x needs hexadecimal digits.");
          out += char(value);
          break;
        }
        default:
          // Octal takes one to three digits: \101 gives 65, and \0 a zero byte.
          if (e >= '0' && e <= '7') {
            int value = e - '0', digits = 1;
            while (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && digits < 3) value = value * 8 + (s[++i] - '0'), ++digits;
            out += char(value);
            break;
          }
          Fail(FLine, L"Unknown escape \"\\" + std::wstring(1, wchar_t(static_cast<unsigned char>(e))) + L"\".");
      }
    }
    if (i >= s.size()) Fail(FLine, L"The text is not closed by a quote on its line.");
    if (s.substr(i + 1).find_first_not_of(" \t") != std::string_view::npos)
      Fail(FLine, L"Stray characters after the closing quote.");
    // Escapes build raw bytes, so the result is decoded and re-encoded; text whose re-encoding
    // differs from those bytes is rejected.
    std::wstring wide = FromUtf8(out);
    if (ToUtf8(wide) != out) Fail(FLine, L"The text is not valid UTF-8.");
    return wide;
  }

  std::string_view FText;
  std::wstring FFile;
  size_t FPos = 0;
  int FLine = 0;
};

}  // namespace

// Each call parses with a fresh reader, so no position or line count carries over between files.
TPoFile ParsePo(std::string_view text, const std::wstring& fileName) { return TPoReader(text, fileName).Read(); }

// ---- plural rules: the C expression of gettext's header, over the one variable n ----

struct TPluralRule::TNode {
  // A number, the variable n, `!`, a binary operator named in Op, or `?:` with A, B and C as
  // condition and branches.
  enum TKind { kNumber, kN, kNot, kBinary, kChoice } Kind = kNumber;
  uint64_t Value = 0;
  std::wstring Op;
  std::shared_ptr<const TNode> A, B, C;

  // All arithmetic is unsigned 64-bit, like n; || and && evaluate B only when needed, and division
  // or remainder by zero gives 0.
  uint64_t Eval(uint64_t n) const {
    switch (Kind) {
      case kNumber: return Value;
      case kN: return n;
      case kNot: return !A->Eval(n);
      case kChoice: return A->Eval(n) ? B->Eval(n) : C->Eval(n);
      case kBinary: break;
    }
    uint64_t a = A->Eval(n);
    if (Op == L"||") return a || B->Eval(n);
    if (Op == L"&&") return a && B->Eval(n);
    uint64_t b = B->Eval(n);
    if (Op == L"==") return a == b;
    if (Op == L"!=") return a != b;
    if (Op == L"<") return a < b;
    if (Op == L">") return a > b;
    if (Op == L"<=") return a <= b;
    if (Op == L">=") return a >= b;
    if (Op == L"+") return a + b;
    if (Op == L"-") return a - b;
    if (Op == L"*") return a * b;
    if (Op == L"/") return b ? a / b : 0;
    if (Op == L"%") return b ? a % b : 0;
    return 0;
  }
};

namespace {

// Recursive descent over the C subset of plural rules: Choice handles ?:, Level walks the six
// binary precedence levels from || down to * / %, and Unary takes !, parentheses, n and decimal
// numbers.
class TPluralParser {
 public:
  using TNodePtr = std::shared_ptr<const TPluralRule::TNode>;
  explicit TPluralParser(std::wstring_view text) : FText(text) {}

  // The whole text must be consumed: `n != 1)` fails on the trailing `)`.
  TNodePtr Parse() {
    TNodePtr root = Choice();
    Skip();
    if (FPos != FText.size()) Fail(L"unexpected \"" + std::wstring(FText.substr(FPos, 1)) + L"\"");
    return root;
  }

 private:
  using TNode = TPluralRule::TNode;
  [[noreturn]] void Fail(const std::wstring& what) { throw Error(L"the plural expression: " + what + L"."); }
  void Skip() {
    while (FPos < FText.size() && std::iswspace(FText[FPos])) ++FPos;
  }
  // Spaces are skipped first, so operators may be spaced freely; a match advances past the
  // operator, a miss leaves the position after the spaces.
  bool Take(std::wstring_view op) {
    Skip();
    if (FText.substr(FPos, op.size()) != op) return false;
    // "<" must not take the first half of "<=", nor "!" that of "!=".
    if (op.size() == 1 && FPos + 1 < FText.size() && FText[FPos + 1] == L'=' && std::wstring_view(L"<>!=").find(op[0]) != std::wstring_view::npos)
      return false;
    FPos += op.size();
    return true;
  }
  TNodePtr Binary(TNodePtr a, std::wstring op, TNodePtr b) {
    auto node = std::make_shared<TNode>();
    node->Kind = TNode::kBinary;
    node->Op = std::move(op);
    node->A = std::move(a);
    node->B = std::move(b);
    return node;
  }
  // Real plural rules nest a few levels; a damaged or hostile table must not exhaust the stack.
  static constexpr int c_MostNesting = 64;
  // Counts depth on entry to Choice and Unary and undoes it on scope exit, also when an exception
  // unwinds; the 65th level fails.
  struct TNesting {
    TPluralParser& parser;
    explicit TNesting(TPluralParser& p) : parser(p) {
      if (++parser.FNesting > c_MostNesting) parser.Fail(L"it nests too deeply");
    }
    ~TNesting() { --parser.FNesting; }
  };

  // Both branches recurse into Choice, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
  TNodePtr Choice() {
    TNesting nesting(*this);
    TNodePtr condition = Level(0);
    if (!Take(L"?")) return condition;
    TNodePtr yes = Choice();
    if (!Take(L":")) Fail(L"\"?\" without \":\"");
    TNodePtr no = Choice();
    auto node = std::make_shared<TNode>();
    node->Kind = TNode::kChoice;
    node->A = condition;
    node->B = yes;
    node->C = no;
    return node;
  }
  // Binary operators by precedence, lowest first.
  TNodePtr Level(size_t level) {
    // Within a level the two-character forms come first, and Take refuses `<` before `=`, so `<=`
    // is never split.
    static const std::vector<std::vector<std::wstring_view>> c_Levels = {
        {L"||"}, {L"&&"}, {L"==", L"!="}, {L"<=", L">=", L"<", L">"}, {L"+", L"-"}, {L"*", L"/", L"%"}};
    if (level == c_Levels.size()) return Unary();
    // Each level loops, so operators of equal precedence associate left: 10 - 3 - 2 builds (10 -
    // 3) - 2 and gives 5.
    TNodePtr left = Level(level + 1);
    for (;;) {
      bool found = false;
      for (std::wstring_view op : c_Levels[level])
        if (Take(op)) {
          left = Binary(left, std::wstring(op), Level(level + 1));
          found = true;
          break;
        }
      if (!found) return left;
    }
  }
  // `!` applies to the next unary term only, so !n == 0 parses as (!n) == 0.
  TNodePtr Unary() {
    TNesting nesting(*this);
    if (Take(L"!")) {
      auto node = std::make_shared<TNode>();
      node->Kind = TNode::kNot;
      node->A = Unary();
      return node;
    }
    if (Take(L"(")) {
      TNodePtr inner = Choice();
      if (!Take(L")")) Fail(L"\"(\" is not closed");
      return inner;
    }
    Skip();
    auto node = std::make_shared<TNode>();
    if (FPos < FText.size() && FText[FPos] == L'n') {
      ++FPos;
      node->Kind = TNode::kN;
      return node;
    }
    // At most nine digits are read per number, keeping the value below 10^9; a tenth digit is left
    // unread and the parse then fails on it.
    size_t start = FPos;
    while (FPos < FText.size() && std::iswdigit(FText[FPos]) && FPos - start < 9) node->Value = node->Value * 10 + (FText[FPos++] - L'0');
    if (FPos == start) Fail(FPos < FText.size() ? L"unexpected \"" + std::wstring(1, FText[FPos]) + L"\"" : L"it ends early");
    return node;
  }

  std::wstring_view FText;
  size_t FPos = 0;
  int FNesting = 0;
};

}  // namespace

// The default rule has index 0 for n == 1 and index 1 otherwise.
TPluralRule::TPluralRule() : FRoot(TPluralParser(L"n != 1").Parse()), FText(L"nplurals=2; plural=(n != 1);") {}

// Reads the `;`-separated `nplurals=` and `plural=` parts; empty parts are skipped, any other name
// fails, and a repeated name overwrites the earlier value. The rule keeps the given text for Save.
TPluralRule TPluralRule::Parse(std::wstring_view pluralForms) {
  TPluralRule rule;
  std::wstring count, expression;
  for (const std::wstring& part : Split(pluralForms, L";")) {
    std::wstring name, value;
    if (!Split(part, L"=", name, value)) {
      if (!Trim(part).empty()) throw Error(L"\"" + Trim(part) + L"\" is neither nplurals= nor plural=.");
      continue;
    }
    name = Trim(name);
    if (name == L"nplurals") count = Trim(value);
    else if (name == L"plural") expression = Trim(value);
    else throw Error(L"\"" + name + L"\" is neither nplurals= nor plural=.");
  }
  int64_t n = 0;
  // nplurals must be 1 to 6, the same bound Load puts on an entry's string count.
  if (!TryToInt64(count, n) || n < 1 || n > 6) throw Error(L"nplurals must be a number from 1 to 6.");
  if (expression.empty()) throw Error(L"plural= is missing.");
  rule.FCount = int(n);
  rule.FRoot = TPluralParser(expression).Parse();
  rule.FText = std::wstring(pluralForms);
  return rule;
}

// An index outside 0 to nplurals-1 falls back to form 0: nplurals=2 with a result of 5 gives 0.
int TPluralRule::Index(uint64_t n) const {
  uint64_t index = FRoot->Eval(n);
  return index < uint64_t(FCount) ? int(index) : 0;
}

// ---- placeholders ----

namespace {

// Collects the character after each % in order, skipping %% (so %s%d gives "sd"), and the
// lower-cased $(name) references, sorted; $$ is skipped, and `$(` with no name characters is
// ignored.
void Placeholders(std::wstring_view text, std::wstring& formats, std::vector<std::wstring>& names) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'%' && i + 1 < text.size()) {
      if (text[i + 1] != L'%') formats += text[i + 1];
      ++i;
    } else if (text[i] == L'$' && i + 1 < text.size() && text[i + 1] == L'$') {
      ++i;
    } else if (text[i] == L'$' && i + 1 < text.size() && text[i + 1] == L'(') {
      size_t end = i + 2;
      while (end < text.size() && (std::iswalnum(text[end]) || text[end] == L'_' || text[end] == L'.')) ++end;
      if (end > i + 2) names.push_back(LowerCase(text.substr(i + 2, end - i - 2)));
    }
  }
  std::sort(names.begin(), names.end());
}

// Shows the letters as `%s %d`, or `none` when there are none.
std::wstring Listed(const std::wstring& formats) {
  std::wstring out;
  for (wchar_t c : formats) out += (out.empty() ? L"%" : L" %") + std::wstring(1, c);
  return out.empty() ? L"none" : out;
}

}  // namespace

// Formats must match in count and order, since they are positional; named references only as a
// set, so `$(a) $(b)` may become `$(b) $(a)`. Returns an empty string when they agree, else the
// first difference found.
std::wstring PlaceholderMismatch(std::wstring_view source, std::wstring_view translation) {
  std::wstring sourceFormats, translatedFormats;
  std::vector<std::wstring> sourceNames, translatedNames;
  Placeholders(source, sourceFormats, sourceNames);
  Placeholders(translation, translatedFormats, translatedNames);
  if (sourceFormats != translatedFormats)
    return L"the source has " + Listed(sourceFormats) + L", the translation " + Listed(translatedFormats);
  for (const std::wstring& name : sourceNames)
    if (!std::binary_search(translatedNames.begin(), translatedNames.end(), name))
      return L"$(" + name + L") is missing from the translation";
  for (const std::wstring& name : translatedNames)
    if (!std::binary_search(sourceNames.begin(), sourceNames.end(), name))
      return L"the translation adds $(" + name + L")";
  return L"";
}

// ---- the catalogue ----

void TtlCatalog::Add(const TPoFile& file) {
  // A file with Plural-Forms replaces the catalogue's rule, and its entries overwrite earlier ones
  // with the same key.
  if (!file.PluralForms.empty()) FPlural = TPluralRule::Parse(file.PluralForms);
  for (const TPoEntry& entry : file.Entries) {
    // Fuzzy entries and entries with any empty msgstr are left out, so lookups fall back to the
    // source text for them.
    if (entry.Fuzzy) continue;
    if (std::any_of(entry.Strings.begin(), entry.Strings.end(), [](const std::wstring& s) { return s.empty(); }))
      continue;
    Add(entry.Context, entry.Id, entry.Strings);
  }
}

// Keeps FEntries sorted by key through lower_bound insertion, which Lookup's binary search and
// Save's order rely on; an existing key gets the new strings.
void TtlCatalog::Add(const std::wstring& context, const std::wstring& id, std::vector<std::wstring> strings) {
  std::wstring key = KeyOf(context, id);
  auto at = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                             [](const TEntry& e, const std::wstring& k) { return e.Key < k; });
  if (at != FEntries.end() && at->Key == key) at->Strings = std::move(strings);
  else FEntries.insert(at, TEntry{std::move(key), std::move(strings)});
}

// An empty context finds only entries stored without msgctxt.
const TtlCatalog::TEntry* TtlCatalog::Lookup(std::wstring_view id, std::wstring_view context) const {
  std::wstring key = KeyOf(context, id);
  auto at = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                             [](const TEntry& e, const std::wstring& k) { return e.Key < k; });
  return at != FEntries.end() && at->Key == key ? &*at : nullptr;
}

std::optional<std::wstring> TtlCatalog::Find(std::wstring_view id, std::wstring_view context) const {
  const TEntry* entry = Lookup(id, context);
  if (!entry || entry->Strings.empty()) return std::nullopt;
  // The singular form: msgstr or msgstr[0].
  return entry->Strings[0];
}

std::wstring TtlCatalog::Text(std::wstring_view id, std::wstring_view context) const {
  if (id.empty()) return L"";
  // Catalogues break lines with \n, as gettext's tools expect; the windows and messages want \r\n.
  if (id.find(L"\r\n") != std::wstring_view::npos) {
    std::optional<std::wstring> found = Find(ReplaceAll(id, L"\r\n", L"\n"), context);
    // A miss returns the id with its \r\n intact.
    return found ? ReplaceAll(*found, L"\n", L"\r\n") : std::wstring(id);
  }
  return Find(id, context).value_or(std::wstring(id));
}

// Looks only at entries without context; the rule picks the form, and when the entry is absent or
// lacks that index the source is chosen by n == 1, so n = 0 gives the plural source.
std::wstring TtlCatalog::Plural(std::wstring_view id, std::wstring_view idPlural, uint64_t n) const {
  const TEntry* entry = Lookup(id, {});
  if (entry) {
    size_t index = size_t(FPlural.Index(n));
    if (index < entry->Strings.size()) return entry->Strings[index];
  }
  return std::wstring(n == 1 ? id : idPlural);
}

// Writes language, plural text, entry count, then each key with its strings in sorted order; Load
// reads the same layout back.
void TtlCatalog::Save(ItlStream& stream) const {
  stream.WriteWideStr(FLanguage);
  stream.WriteWideStr(FPlural.Text());
  stream.WriteInt(int32_t(FEntries.size()));
  for (const TEntry& entry : FEntries) {
    stream.WriteWideStr(entry.Key);
    stream.WriteInt(int32_t(entry.Strings.size()));
    for (const std::wstring& s : entry.Strings) stream.WriteWideStr(s);
  }
}

TtlCatalog TtlCatalog::Load(ItlStream& stream) {
  TtlCatalog catalog(stream.ReadWideStr());
  catalog.FPlural = TPluralRule::Parse(stream.ReadWideStr());
  int32_t count = stream.ReadInt();
  // The count may not exceed what RemainSize reports, which bounds the reserve below on a damaged
  // count.
  if (count < 0 || count > stream.RemainSize()) throw DamagedDataError(L"The language table is damaged.");
  catalog.FEntries.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    TEntry entry;
    entry.Key = stream.ReadWideStr();
    int32_t strings = stream.ReadInt();
    if (strings < 1 || strings > 6) throw DamagedDataError(L"The language table is damaged.");
    for (int32_t s = 0; s < strings; ++s) entry.Strings.push_back(stream.ReadWideStr());
    // Sorted as written; a table out of order would answer wrongly, so it counts as damaged.
    if (!catalog.FEntries.empty() && !(catalog.FEntries.back().Key < entry.Key))
      throw DamagedDataError(L"The language table is damaged.");
    // The strict comparison above also rejects a repeated key.
    catalog.FEntries.push_back(std::move(entry));
  }
  return catalog;
}

void SaveCatalogs(ItlStream& stream, const std::vector<TtlCatalog>& catalogs) {
  stream.WriteInt(int32_t(catalogs.size()));
  for (const TtlCatalog& catalog : catalogs) catalog.Save(stream);
}

std::vector<TtlCatalog> LoadCatalogs(ItlStream& stream) {
  int32_t count = stream.ReadInt();
  // More than 1000 catalogues is taken as damage before any is read.
  if (count < 0 || count > 1000) throw DamagedDataError(L"The language table is damaged.");
  std::vector<TtlCatalog> catalogs;
  for (int32_t i = 0; i < count; ++i) catalogs.push_back(TtlCatalog::Load(stream));
  return catalogs;
}

// ---- language tags ----

std::wstring NormalTag(std::wstring_view tag) {
  // Underscores become hyphens; the first subtag is lower-cased, later two-letter ones upper-cased
  // and four-letter ones title-cased: ` zh_hans_cn ` gives `zh-Hans-CN`.
  std::vector<std::wstring> parts = Split(ReplaceAll(Trim(tag), L"_", L"-"), L"-");
  std::wstring out;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::wstring part = LowerCase(parts[i]);
    if (i > 0 && part.size() == 2) part = UpperCase(part);
    else if (i > 0 && part.size() == 4 && !part.empty()) part[0] = wchar_t(std::towupper(part[0]));
    out += (i ? L"-" : L"") + part;
  }
  return out;
}

// Builds the chain by cutting the last subtag: `de-CH-1996` gives de-CH-1996, de-CH, de. Each tag
// is then followed by its Chinese alias unless the chain already holds it.
std::vector<std::wstring> TagFallbacks(std::wstring_view tag) {
  std::vector<std::wstring> chain;
  std::wstring t = NormalTag(tag);
  while (!t.empty()) {
    chain.push_back(t);
    size_t dash = t.rfind(L'-');
    t = dash == std::wstring::npos ? L"" : t.substr(0, dash);
  }
  // Windows names Chinese by region, translators often by script: the two meet here.
  static const std::pair<const wchar_t*, const wchar_t*> c_Aliases[] = {
      {L"zh-Hans", L"zh-CN"}, {L"zh-CN", L"zh-Hans"}, {L"zh-SG", L"zh-CN"},   {L"zh-Hant", L"zh-TW"},
      {L"zh-TW", L"zh-Hant"}, {L"zh-HK", L"zh-TW"},   {L"zh-MO", L"zh-TW"}};
  std::vector<std::wstring> out;
  for (const std::wstring& t2 : chain) {
    out.push_back(t2);
    for (auto [from, to] : c_Aliases)
      if (t2 == from && std::find(chain.begin(), chain.end(), to) == chain.end()) out.push_back(to);
  }
  // The bare language last: "zh-Hans-CN" tries "zh-Hans-CN", "zh-Hans", "zh-CN" and only then "zh".
  std::stable_partition(out.begin(), out.end(), [](const std::wstring& t2) { return t2.find(L'-') != std::wstring::npos; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Tries each fallback against the available tags, compared normalized but returned as given;
// failing that, the first available tag of the same language wins, so wanting `pt-BR` with only
// `pt-PT` available gives `pt-PT`.
std::optional<std::wstring> MatchLanguage(std::wstring_view wanted, const std::vector<std::wstring>& available) {
  auto find = [&](const std::wstring& tag) -> std::optional<std::wstring> {
    for (const std::wstring& a : available)
      if (NormalTag(a) == tag) return a;
    return std::nullopt;
  };
  std::vector<std::wstring> chain = TagFallbacks(wanted);
  for (const std::wstring& tag : chain)
    if (auto found = find(tag)) return found;
  if (chain.empty()) return std::nullopt;
  // Another region of the same language reads better than the source texts.
  std::wstring language = chain.back();
  for (const std::wstring& a : available) {
    std::wstring normal = NormalTag(a);
    if (normal.rfind(language + L"-", 0) == 0) return a;
  }
  return std::nullopt;
}

// ---- the installed catalogue ----

namespace {
std::mutex g_CatalogLock;
std::shared_ptr<const TtlCatalog> g_Catalog;
}  // namespace

// Replacing the catalogue does not disturb translations in progress: each holds its own shared_ptr
// copy for the call.
void InstallCatalog(std::shared_ptr<const TtlCatalog> catalog) {
  std::lock_guard lock(g_CatalogLock);
  g_Catalog = std::move(catalog);
}

std::shared_ptr<const TtlCatalog> CurrentCatalog() {
  std::lock_guard lock(g_CatalogLock);
  return g_Catalog;
}

std::wstring Tr(std::wstring_view text) {
  auto catalog = CurrentCatalog();
  return catalog ? catalog->Text(text) : std::wstring(text);
}

std::wstring TrIn(std::wstring_view context, std::wstring_view text) {
  auto catalog = CurrentCatalog();
  return catalog ? catalog->Text(text, context) : std::wstring(text);
}

// Without a catalogue the singular is used only for n == 1.
std::wstring TrPlural(std::wstring_view text, std::wstring_view plural, uint64_t n) {
  auto catalog = CurrentCatalog();
  return catalog ? catalog->Plural(text, plural, n) : std::wstring(n == 1 ? text : plural);
}

}  // namespace ferry
