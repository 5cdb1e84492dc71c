/*
 * Turns a project file's bytes into wide text, then reads that text with a strict parser before
 * handing it to the relaxed node-tree reader. DecodeProjectText picks UTF-16 when a byte order
 * mark says so, and otherwise checks the UTF-8 sequence by sequence, reporting the line and column
 * of the first bad byte. ReadProjectText runs TStrictReader to get a tree of TMember values with
 * their positions. It writes that tree back out as relaxed text, with each member on its original
 * line, and parses it with TtlJSON::FromText. MapPositions then walks both trees in step to record
 * where each node came from.
 */
#include "tools/pack/project_text.h"

#include <vector>

#include "foundation/text.h"

namespace ferry::pack {

namespace {

// The position of byte or character `index` of a text, counting line breaks before it.
template <class Text>
TTextPosition PositionAt(const Text& text, size_t index) {
  TTextPosition at{1, 1};
  for (size_t i = 0; i < index && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++at.Line;
      at.Column = 1;
    } else if (text[i] != '\r') {
      ++at.Column;
    }
  }
  return at;
}

// The length of the UTF-8 sequence starting at `p`, or 0 when it is not a valid one (overlong forms,
// surrogates and code points above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view bytes, size_t p) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char c = b(p);
  if (c < 0x80) return 1;
  // Leads 0x80 to 0xC1 give 0: these are the continuation bytes and the overlong two-byte leads C0
  // and C1.
  size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  // A lead above F4 would encode a value beyond U+10FFFF. A sequence cut short by the end of the
  // bytes is refused too.
  if (length == 0 || c > 0xF4 || p + length > bytes.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((b(p + i) & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && b(p + 1) < 0xA0) return 0;  // overlong
  if (c == 0xED && b(p + 1) >= 0xA0) return 0;  // a surrogate
  if (c == 0xF0 && b(p + 1) < 0x90) return 0;  // overlong
  if (c == 0xF4 && b(p + 1) >= 0x90) return 0;  // above U+10FFFF
  return length;
}

std::wstring DecodeUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0)
    throw ProjectTextError(TTextPosition{1, 1}, L"The UTF-16 text ends in the middle of a character.");
  std::wstring text;
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The byte order decides which byte is high. In little-endian, the bytes 41 00 give the unit
    // 0x0041.
    auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    unsigned unit = (hi << 8) | lo;
    if constexpr (sizeof(wchar_t) == 4) {
      // Pairs of surrogates become one character where wide characters hold every code point.
      if (unit >= 0xDC00 && unit < 0xE000 && !text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) {
        unsigned high = static_cast<unsigned>(text.back());
        text.back() = static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
    }
    text += static_cast<wchar_t>(unit);
  }
  return text;
}

std::wstring HexByte(unsigned char b) {
  const wchar_t* digits = L"0123456789ABCDEF";
  // The high nibble comes first, so 0xC3 gives "C3".
  return {digits[b >> 4], digits[b & 15]};
}

std::wstring Shown(wchar_t c) {
  if (c == L'\t') return L"a tab";
  // Control characters are named by number so that an invisible byte still shows in the message;
  // other characters are quoted.
  if (c < 32) return Format(L"the control character %d", {static_cast<int>(c)});
  return L"\"" + std::wstring(1, c) + L"\"";
}

// One member as written, with where its name starts.
struct TMember {
  std::wstring Name;
  TTextPosition At;
  // Chooses whether Value or Members carries the content; the other stays empty.
  bool IsObject = false;
  std::wstring Value;
  std::vector<TMember> Members;
};

// Holds a reference to the text, so the text must outlive the reader. FPos and FAt move together
// only through Advance.
class TStrictReader {
 public:
  explicit TStrictReader(const std::wstring& text) : FText(text) {}

  std::vector<TMember> ReadAll() {
    std::vector<TMember> members = ReadMembers(nullptr);
    return members;
  }

 private:
  bool AtEnd() const { return FPos >= FText.size(); }
  // Callers check AtEnd first; Peek itself does no bounds check.
  wchar_t Peek() const { return FText[FPos]; }
  TTextPosition Here() const { return FAt; }

  // Counts the same way as PositionAt, so positions from either agree.
  void Advance() {
    if (FText[FPos] == L'\n') {
      ++FAt.Line;
      FAt.Column = 1;
    } else if (FText[FPos] != L'\r') {
      ++FAt.Column;
    }
    ++FPos;
  }

  [[noreturn]] void Fail(TTextPosition at, const std::wstring& message) { throw ProjectTextError(at, message); }

  // Blanks, line breaks and comments.
  void SkipSpace() {
    while (!AtEnd()) {
      wchar_t c = Peek();
      if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
        Advance();
      } else if (c == L'/' && FPos + 1 < FText.size() && FText[FPos + 1] == L'*') {
        TTextPosition start = Here();
        Advance();
        Advance();
        while (!AtEnd() && !(Peek() == L'*' && FPos + 1 < FText.size() && FText[FPos + 1] == L'/')) Advance();
        if (AtEnd()) Fail(start, L"The comment that starts here is not closed with */.");
        Advance();
        Advance();
      } else {
        return;
      }
    }
  }

  // Members up to the closing brace of the object opened at `open`, or up to the end of the text.
  std::vector<TMember> ReadMembers(const TTextPosition* open) {
    // A null `open` means the top level, where only the end of the text ends the list.
    std::vector<TMember> members;
    for (;;) {
      SkipSpace();
      if (AtEnd()) {
        if (open) Fail(*open, L"The { opened here is not closed with }.");
        return members;
      }
      wchar_t c = Peek();
      if (c == L'}') {
        if (!open) Fail(Here(), L"Unexpected }: there is no open { for it to close.");
        Advance();
        return members;
      }
      // A comma is a separator only after a first member, so a leading comma falls through to
      // ReadMember and fails there. Commas are optional between members.
      if (c == L',' && !members.empty()) {
        Advance();
        SkipSpace();
        // A trailing comma before } or the end is allowed, as in a:'1',} . Two commas in a row are
        // refused.
        if (AtEnd() || Peek() == L'}' || Peek() == L',') {
          if (!AtEnd() && Peek() == L',') Fail(Here(), L"Two commas in a row.");
          continue;
        }
      }
      members.push_back(ReadMember());
    }
  }

  TMember ReadMember() {
    TMember member;
    member.At = Here();
    while (!AtEnd() && IsNameChar(Peek())) {
      member.Name += Peek();
      Advance();
    }
    if (member.Name.empty()) {
      if (Peek() == L'"' || Peek() == L'\'')
        Fail(Here(), L"A quoted text where a name was expected; names are written without quotes.");
      Fail(Here(), L"Expected a name, found " + Shown(Peek()) + L".");
    }
    SkipSpace();
    // The fault is placed at the name when the text ends, since there is no character to point at.
    if (AtEnd() || (Peek() != L':' && Peek() != L'=')) {
      std::wstring found = AtEnd() ? std::wstring(L"the end of the text") : Shown(Peek());
      Fail(AtEnd() ? member.At : Here(),
           Format(L"Expected \":\" after \"%s\", found %s.", {member.Name, found}));
    }
    Advance();
    SkipSpace();
    if (AtEnd()) Fail(member.At, Format(L"\"%s\" has no value.", {member.Name}));
    wchar_t c = Peek();
    if (c == L'"' || c == L'\'') {
      member.Value = ReadQuoted();
    } else if (c == L'{') {
      TTextPosition open = Here();
      Advance();
      member.IsObject = true;
      member.Members = ReadMembers(&open);
    } else {
      Fail(Here(), Format(L"The value of \"%s\" must be a quoted text or { ... }, not %s.", {member.Name, Shown(c)}));
    }
    return member;
  }

  std::wstring ReadQuoted() {
    TTextPosition start = Here();
    wchar_t quote = Peek();
    Advance();
    std::wstring value;
    for (;;) {
      // Values cannot span lines. This keeps Emit's line numbers exact, because no value carries a
      // line break.
      if (AtEnd() || Peek() == L'\r' || Peek() == L'\n')
        Fail(start, L"The quoted text that starts here is not closed on its line.");
      wchar_t c = Peek();
      Advance();
      // A doubled quote stands for one, so 'it''s' reads as it's.
      if (c == quote) {
        if (AtEnd() || Peek() != quote) break;
        Advance();  // a doubled quote stands for one
      }
      value += c;
    }
    // Text glued to the closing quote, as in "a"b, is refused. Blanks, commas, braces and comments
    // may follow.
    if (!AtEnd() && IsNameChar(Peek()))
      Fail(Here(), L"Expected a blank, a comma or } after the quoted text, found " + Shown(Peek()) + L".");
    return value;
  }

  const std::wstring& FText;
  size_t FPos = 0;
  TTextPosition FAt{1, 1};
};

// The members again in the relaxed notation, each on the line where it was written, so that the
// node tree read from it carries the project's line numbers.
void Emit(const std::vector<TMember>& members, std::wstring& out, int& line) {
  for (const TMember& m : members) {
    // Pads with line breaks up to the member's line. Members written on one line stay on one line.
    while (line < m.At.Line) {
      out += L'\n';
      ++line;
    }
    out += m.Name;
    out += L':';
    if (m.IsObject) {
      out += L'{';
      Emit(m.Members, out, line);
      out += L'}';
    } else {
      // Every value is rewritten with double quotes, with inner double quotes doubled, whatever
      // quote it was written with.
      out += L'"';
      for (wchar_t c : m.Value) {
        if (c == L'"') out += L'"';
        out += c;
      }
      out += L'"';
      // The blank keeps a value apart from a following name on the same line.
      out += L' ';
    }
  }
}

void MapPositions(const std::vector<TMember>& members, const ItlJSONPtr& node, TProjectText& result) {
  // Relies on the relaxed reader giving one node per member, in the same order; the assertions
  // check this. The map keys are node pointers, valid while Root lives.
  std::vector<ItlJSONPtr>& items = node->List();
  FERRY_ASSERT(items.size() == members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    FERRY_ASSERT(items[i]->Name() == members[i].Name);
    result.Positions[items[i].get()] = members[i].At;
    if (members[i].IsObject) MapPositions(members[i].Members, items[i], result);
  }
}

}  // namespace

// Any character from 0x80 up counts except U+FEFF, so a stray byte order mark inside the text
// fails as a name.
bool IsNameChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
         c == L'.' || c == L'-' || (c >= 0x80 && c != 0xFEFF);
}

std::wstring DecodeProjectText(const std::string& bytes) {
  std::string_view view(bytes);
  // UTF-16 is recognised only by its byte order mark; without one, the text is taken as UTF-8.
  if (view.size() >= 2 && view.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(view.substr(2), false);
  if (view.size() >= 2 && view.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(view.substr(2), true);
  // The UTF-8 mark is dropped before checking, so positions count from the first character after
  // it.
  if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  for (size_t p = 0; p < view.size();) {
    size_t length = Utf8SequenceLength(view, p);
    // Needed because NUL is a valid one-byte sequence, which the length check would let through.
    if (view[p] == '\0')
      throw ProjectTextError(PositionAt(view, p), L"The text holds a NUL byte: UTF-16 text needs its byte order mark.");
    if (length == 0)
      throw ProjectTextError(
          PositionAt(view, p),
          Format(L"The text is not valid UTF-8 (byte 0x%s); save the file as UTF-8 or UTF-16 with a byte order mark.",
                 {HexByte(static_cast<unsigned char>(view[p]))}));
    p += length;
  }
  return FromUtf8(view);
}

TProjectText ReadProjectText(const std::wstring& text) {
  std::vector<TMember> members = TStrictReader(text).ReadAll();
  std::wstring relaxed;
  // Starts at 1 to match the line numbering of TTextPosition.
  int line = 1;
  Emit(members, relaxed, line);
  TProjectText result;
  result.Root = TtlJSON::FromText(relaxed);
  MapPositions(members, result.Root, result);
  return result;
}

}  // namespace ferry::pack
